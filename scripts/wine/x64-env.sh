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
