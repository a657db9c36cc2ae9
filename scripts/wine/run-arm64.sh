#!/usr/bin/env bash
# Runs one ARM64 Windows program under Debian's arm64 Wine in the project's
# arm64 prefix, quietly, in the caller's folder: CMake's cross-compiling
# emulator of the ARM64 build. Inside scripts/wine/with-arm64.sh it starts
# the program at once; outside, that wrapper sets the environment up for
# this one program.
# Usage: scripts/wine/run-arm64.sh PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
if [ "${KELVO_ARM64_WINE:-}" != ready ]; then
  exec bash "$here/with-arm64.sh" --program "$@"
fi
source "$here/arm64-env.sh"
arm64_wine "$@"
