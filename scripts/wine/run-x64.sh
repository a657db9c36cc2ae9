#!/usr/bin/env bash
# Runs one Windows program under x64 Wine in the project's own prefix,
# quietly: CMake's cross-compiling emulator of the x64 builds, and what the
# scripts run a single program with.
# Usage: scripts/wine/run-x64.sh PROGRAM.exe [ARGS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x64-env.sh"
exec "${wine_fixed_layout[@]}" wine "$@"
