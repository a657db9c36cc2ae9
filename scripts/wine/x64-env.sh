# Sourced (not run): the x64 Wine settings shared by the build, the tests and
# the main job. The prefix lives in the build tree, is created on first use
# and is reused.
_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX="${KELVO_WINEPREFIX:-$_repo/build/wineprefix}"
export WINEDEBUG=-all
# Keeps the prefix's creation from asking for the Mono and Gecko add-ons.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
unset _repo

# A Wine process maps the shared user data at a fixed address early in its
# start; with the address space laid out at random, now and then another
# mapping lies there already and the start fails ("failed to map the shared
# user data": from Linux an exit code 1 without a word, from a Windows
# parent error 1359). Wine's processes therefore run with the layout fixed
# (setarch -R, which their children inherit), where the system allows it:
# the words to put before a command for that, or none.
wine_fixed_layout=()
if setarch -R true 2>/dev/null; then wine_fixed_layout=(setarch -R); fi
