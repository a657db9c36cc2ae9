#!/usr/bin/env bash
# Runs one ARM64 Windows program under Debian's arm64 Wine in the project's
# arm64 prefix, quietly, in the caller's folder: CMake's cross-compiling
# emulator of the ARM64 build. Outside scripts/with-arm64-wine.sh it enters
# that environment for this one program.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "${KELVO_ARM64_WINE:-}" != ready ]; then
  exec bash "$here/../scripts/with-arm64-wine.sh" "$0" "$@"
fi
source "$here/../scripts/arm64-env.sh"
exec unshare --root="$ARM64_ROOT" --wd="$PWD" /usr/lib/wine/wine64 "$@"
