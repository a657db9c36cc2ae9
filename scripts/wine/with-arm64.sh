#!/usr/bin/env bash
# Runs a command with ARM64 Windows programs runnable: Debian's arm64 Wine
# (in the arm64 root that scripts/arm64-root.sh makes) under qemu-user, with
# the project's arm64 Wine prefix ready and one arm64 wineserver kept alive
# for the command's whole length. Inside, scripts/wine/run-arm64.sh runs one
# program; with --program, this runs the one program given itself.
#
# Everything happens in a private user+mount namespace with a binfmt_misc of
# its own (Linux 6.7 or later), so nothing is registered system-wide and x64
# Wine is untouched. Where the kernel gives no such binfmt_misc, it says so
# and registers a system-wide aarch64 entry instead, which it removes at the
# end (only one that it registered itself).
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

# Debian's aarch64 entry (qemu-user-static), with the flags that let a
# program run from the root: open the binary early (O), keep argv[0] (P),
# and the interpreter loaded at registration (F).
entry=':qemu-aarch64:M::\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/libexec/qemu-binfmt/aarch64-binfmt-P:OPF'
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
      echo "$entry" >"$binfmt/register"
    fi
    for d in proc sys dev; do mount --rbind "/$d" "$ARM64_ROOT/$d"; done
    for d in /tmp "$repo"; do
      mkdir -p "$ARM64_ROOT$d"
      mount --bind "$d" "$ARM64_ROOT$d"
    done
    export KELVO_ARM64_WINE=ready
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
    arm64_wineserver -f -p >/dev/null 2>&1 &
    server=$!
    trap 'arm64_wineserver -k >/dev/null 2>&1 || true; wait $server 2>/dev/null || true' EXIT
    sleep 0.5
    # Wine's background processes start here, on /dev/null, so that they
    # hold no pipe of a later program open (as scripts/wine/with-x64.sh).
    arm64_wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    if [ "${1:-}" = --program ]; then shift; arm64_wine "$@"; else "$@"; fi
    exit
    ;;
esac

[ -x "$ARM64_ROOT/usr/lib/wine/wine64" ] || {
  echo "no arm64 root at $ARM64_ROOT: run scripts/bootstrap.sh --arm64" >&2
  exit 1
}
if unshare --map-root-user --mount \
    sh -c "mount -t binfmt_misc binfmt_misc $binfmt" 2>/dev/null; then
  exec unshare --map-root-user --mount \
    --propagation private bash "$0" --inside namespace "$@"
fi

echo "This kernel ($(uname -r)) gives a user namespace no binfmt_misc of its own" \
  "(Linux 6.7 or later does): registering a system-wide aarch64 entry for" \
  "this run, removed afterwards." >&2
mounted=false registered=false
cleanup() {
  if $registered; then echo -1 >"$binfmt/qemu-aarch64" || true; fi
  if $mounted; then umount "$binfmt" || true; fi
}
trap cleanup EXIT
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
  mounted=true
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  echo "$entry" >"$binfmt/register"
  registered=true
fi
unshare --mount --propagation private bash "$0" --inside system "$@"
