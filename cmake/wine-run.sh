#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's own prefix, quietly.
# Used as CMake's cross-compiling emulator and by the scripts in scripts/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/wine-env.sh"
exec wine "$@"
