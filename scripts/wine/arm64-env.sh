# Sourced (not run): where the ARM64 test set-up lives (scripts/arm64-root.sh
# makes the root; the prefix is created on first use), the emulator, the
# arm64 wineserver,
# and how one ARM64 program is started in the root. Both functions work only
# inside the environment that scripts/wine/with-arm64.sh sets up.
_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ARM64_ROOT="${KELVO_ARM64_ROOT:-$_repo/build/arm64-root}"
export WINEPREFIX="${KELVO_ARM64_WINEPREFIX:-$_repo/build/arm64-wineprefix}"
# qemu's aarch64 emulator, unpacked from Debian's package into the build
# tree by scripts/bootstrap.sh --arm64 (the package itself is not installed:
# it would register its interpreters system-wide at boot).
_qemu_dir="${KELVO_ARM64_QEMU_DIR:-$_repo/build/qemu-user}"
export ARM64_QEMU="$_qemu_dir/usr/libexec/qemu-binfmt/aarch64-binfmt-P"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
# The arm64 wineserver itself: the wineserver beside it is a shell wrapper,
# and the root has no shell.
export WINESERVER=/usr/lib/wine/wineserver64
unset _repo _qemu_dir
arm64_wineserver() { unshare --root="$ARM64_ROOT" "$WINESERVER" "$@"; }
# One ARM64 program under the root's Wine, in the caller's folder.
arm64_wine() { unshare --root="$ARM64_ROOT" --wd="$PWD" /usr/lib/wine/wine64 "$@"; }
