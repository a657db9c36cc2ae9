#!/usr/bin/env bash
# Runs a command with ARM64 Windows programs runnable: Debian's arm64 Wine
# (in the arm64 root that scripts/arm64-root.sh makes) under qemu-user, with
# the project's arm64 Wine prefix ready and one arm64 wineserver kept alive
# for the command's whole length. Inside, scripts/wine/run-arm64.sh runs one
# program; with --program, this runs the one program given itself.
#
# Everything happens in a private user+mount namespace with a binfmt_misc of
# its own (Linux 6.7 or later), so nothing is registered system-wide and x64
# Wine is untouched. Where the kernel gives no such binfmt_misc (or
# KELVO_ARM64_SYSTEM_BINFMT=1 asks for it), it says so and registers a
# system-wide aarch64 entry of the run's own instead, removed at its end.
# Usage: scripts/wine/with-arm64.sh CMD...
#        scripts/wine/with-arm64.sh --program PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$here/arm64-env.sh"
# Already inside: one environment serves nested calls.
if [ "${KELVO_ARM64_WINE:-}" = ready ]; then
  if [ "${1:-}" = --program ]; then shift; arm64_wine "$@"; exit; fi
  exec "$@"
fi

# The aarch64 entry, with the flags that let a program run from the root:
# open the binary early (O), keep argv[0] (P: the interpreter's name ends in
# -binfmt-P) and the interpreter loaded at registration (F), so it may live
# in the build tree. NAME is the entry's name.
entry() {
  echo ":$1:M::\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$ARM64_QEMU:OPF"
}
binfmt=/proc/sys/fs/binfmt_misc

case ${1:-} in
  --inside)
    # In the new mount namespace: the aarch64 entry, the root's system
    # folders, and the host folders that tests use at the same paths inside
    # (Wine's Z: is the root, so Linux and Windows paths agree).
    shift
    mode=$1; shift
    if [ "$mode" = namespace ]; then
      mount -t binfmt_misc binfmt_misc "$binfmt"
      entry qemu-aarch64 >"$binfmt/register"
    fi
    for d in proc sys dev; do mount --rbind "/$d" "$ARM64_ROOT/$d"; done
    for d in /tmp "$repo"; do
      mkdir -p "$ARM64_ROOT$d"
      mount --bind "$d" "$ARM64_ROOT$d"
    done
    export KELVO_ARM64_WINE=ready
    source "$here/server-env.sh"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # The prefix once (about 20 s), under a lock: emulator calls of a
    # parallel build may each come here first.
    (
      flock 9
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Creating the arm64 Wine prefix $WINEPREFIX (once)..." >&2
        arm64_wine wineboot --init >/dev/null 2>&1 || true
        arm64_wineserver -w
      fi
    ) 9>"$WINEPREFIX.lock"
    wine_hold_server arm64_wine arm64_wineserver
    trap wine_release_server EXIT
    if [ "${1:-}" = --program ]; then
      shift
      arm64_wine "$@" {wine_hold_fd}>&- {wine_runs_fd}>&-
    else
      "$@" {wine_hold_fd}>&- {wine_runs_fd}>&-
    fi
    exit
    ;;
esac

[ -x "$ARM64_ROOT/usr/lib/wine/wine64" ] && [ -x "$ARM64_QEMU" ] || {
  echo "no arm64 root at $ARM64_ROOT or no emulator at $ARM64_QEMU:" \
    "run scripts/bootstrap.sh --arm64" >&2
  exit 1
}
if [ "${KELVO_ARM64_SYSTEM_BINFMT:-}" != 1 ] &&
   unshare --map-root-user --mount \
     sh -c "mount -t binfmt_misc binfmt_misc $binfmt" 2>/dev/null; then
  exec unshare --map-root-user --mount \
    --propagation private bash "$0" --inside namespace "$@"
fi

# The system-wide fallback (KELVO_ARM64_SYSTEM_BINFMT=1 takes it on any
# kernel). Each run registers an entry of its own name and removes only
# that one, so overlapping runs keep theirs; binfmt_misc is mounted by the
# first run that finds it missing and unmounted by the last one out, which
# a marker and a lock around each change keep count of.
if [ "${KELVO_ARM64_SYSTEM_BINFMT:-}" = 1 ]; then
  reason="KELVO_ARM64_SYSTEM_BINFMT=1"
else
  reason="This kernel ($(uname -r)) gives a user namespace no binfmt_misc of its own (Linux 6.7 or later does)"
fi
echo "$reason: registering a system-wide aarch64 entry for this run, removed afterwards." >&2
name=kelvo-aarch64-$$
lock=/tmp/kelvo-arm64-binfmt.lock
mounted_marker=/tmp/kelvo-arm64-binfmt.mounted
cleanup() {
  (
    flock 9
    if [ -e "$binfmt/$name" ]; then echo -1 >"$binfmt/$name" || true; fi
    if [ -e "$mounted_marker" ] &&
       ! compgen -G "$binfmt/kelvo-aarch64-*" >/dev/null; then
      umount "$binfmt" || true
      rm -f "$mounted_marker"
    fi
  ) 9>"$lock"
}
trap cleanup EXIT
(
  flock 9
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    touch "$mounted_marker"
  fi
  entry "$name" >"$binfmt/register"
) 9>"$lock"
unshare --mount --propagation private bash "$0" --inside system "$@"
