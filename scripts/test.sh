#!/usr/bin/env bash
# The test command: installs what is missing, builds everything for Windows
# and runs every test under Wine. Fails when a build step or a test fails.
# Usage: scripts/test.sh [PRESET] [extra ctest arguments...]
# PRESET defaults to "shipped" (the tests against the launcher.exe that
# ships, which the build makes with the release preset), or to "ci" (the
# same, warnings are errors) when CI=true. The clang presets test their own
# launcher.exe; clang-arm64 and ci-clang-arm64 run the suite under arm64
# Wine in emulation (scripts/wine/with-arm64.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
default_preset=shipped
[ "${CI:-}" = true ] && default_preset=ci
preset=${1:-$default_preset}
shift || true

wine_env=scripts/wine/with-x64.sh
case $preset in
  *arm64*) bash scripts/bootstrap.sh --arm64; wine_env=scripts/wine/with-arm64.sh ;;
  *) bash scripts/bootstrap.sh ;;
esac
jobs=$(nproc)
# Tests start many Wine processes each. Under a full parallel load (seen
# with 15 jobs) Wine now and then fails a process start with an internal
# error, so CTest runs at most eight tests at a time; and a test that fails
# is run once more (a test binary that Wine fails to start under load ends
# at once, without output). A fault that shows every time still fails.
test_jobs=$(( jobs < 8 ? jobs : 8 ))
start=$(date +%s)
bash "$wine_env" bash -c "
  set -euo pipefail
  cmake --preset '$preset' >/dev/null
  cmake --build --preset '$preset' -j $jobs
  ctest --preset '$preset' -j $test_jobs --repeat until-pass:2 $*
"
echo "test run took $(( $(date +%s) - start )) s"
