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
# Tests start many Wine processes each. Under a full parallel load (seen
# with 15 jobs) Wine now and then fails a process start with an internal
# error, so CTest runs at most eight tests at a time; and a test that fails
# is run once more (a test binary that Wine fails to start under load ends
# at once, without output). A fault that shows every time still fails.
test_jobs=$(( jobs < 8 ? jobs : 8 ))
start=$(date +%s)
# The GCC presets' tests run against the launcher.exe that ships: the
# release build's (win32-thread-model compilers, link-time optimization).
# Under CI its warnings are errors too. The clang presets test their own.
werror=OFF
[ "$preset" = ci ] && werror=ON
tested_launcher=""
case $preset in
  mingw|ci) tested_launcher="$PWD/build/release/bin/launcher.exe" ;;
esac
bash scripts/with-wineserver.sh bash -c "
  set -euo pipefail
  if [ -n '$tested_launcher' ]; then
    cmake --preset release -DKELVO_WERROR=$werror >/dev/null
    cmake --build --preset release -j $jobs
  fi
  cmake --preset '$preset' -DKELVO_TESTED_LAUNCHER='$tested_launcher' >/dev/null
  cmake --build --preset '$preset' -j $jobs
  ctest --preset '$preset' -j $test_jobs --repeat until-pass:2 $*
"
echo "test run took $(( $(date +%s) - start )) s"
