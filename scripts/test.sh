#!/usr/bin/env bash
# The test command: installs what is missing, builds everything for Windows
# and runs every test under Wine. Fails when a build step or a test fails.
# Usage: scripts/test.sh [PRESET] [extra ctest arguments...]
# PRESET defaults to "mingw", or to "ci" (warnings are errors) when CI=true.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
default_preset=mingw
[ "${CI:-}" = true ] && default_preset=ci
preset=${1:-$default_preset}
shift || true

bash scripts/bootstrap.sh
jobs=$(nproc)
start=$(date +%s)
bash scripts/with-wineserver.sh bash -c "
  set -euo pipefail
  cmake --preset '$preset' >/dev/null
  cmake --build --preset '$preset' -j $jobs
  ctest --preset '$preset' -j $jobs $*
"
echo "test run took $(( $(date +%s) - start )) s"
