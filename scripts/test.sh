#!/usr/bin/env bash
# The test command: installs what is missing, builds everything for Windows
# and runs every test under Wine. Fails when a build step or a test fails.
# Usage: scripts/test.sh [PRESET] [extra ctest arguments...]
# PRESET defaults to "shipped" (the tests against the launcher.exe that
# ships: the release preset's, in build/release, which this builds first),
# or to "ci" (the same, warnings are errors) when CI=true. The clang presets
# test their own launcher.exe; clang-arm64 and ci-clang-arm64 run the suite
# under arm64 Wine in emulation (scripts/wine/with-arm64.sh).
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
in_wine() { bash "$wine_env" "$@"; }
jobs=$(nproc)
# Tests start many Wine processes each. Under a full parallel load (seen
# with 15 jobs) Wine now and then fails a process start with an internal
# error, so CTest runs at most eight tests at a time.
test_jobs=$(( jobs < 8 ? jobs : 8 ))
tree=build/$preset
start=$(date +%s)

cmake --preset "$preset" >/dev/null
# A tree that tests the release tree's launcher.exe gets it built first,
# with the same warnings setting.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }
if [ "$(cached KELVO_TESTED_LAUNCHER)" = "$PWD/build/release/bin/launcher.exe" ]; then
  werror=$(cached KELVO_WERROR)
  cmake --preset release -DKELVO_WERROR="${werror:-OFF}" >/dev/null
  cmake --build --preset release -j "$jobs"
fi
in_wine cmake --build --preset "$preset" -j "$jobs"

# Under load Wine now and then fails a process start with an internal
# error (1359) although nothing is wrong: a test binary that it fails to
# start ends at once without any output, and a start that a launcher copy
# or a test makes shows the code in the test's output: the launcher's
# "(error: 1359)" or "(0x0000054f)", the exit code "Which is: 1359", the
# support's "start error 1359". A test that failed so, and only such a
# test, runs once more; every other failure fails the run at once.
status=0
in_wine ctest --preset "$preset" -j "$test_jobs" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  log=$tree/Testing/Temporary
  if [ -f "$log/LastTestsFailed.log" ]; then
    # Each failed test ("N:NAME") whose output in LastTest.log is empty or
    # shows the failed start, once, and only if every failed run of it (a
    # test has a run for each repeat that --repeat asks for) failed so.
    start_failures=$(awk '
      FNR == NR { failed[substr($0, index($0, ":") + 1)] = $0; next }
      # The output ends with "<end of output>", on a line of its own or
      # after the last line when that has no line end.
      output {
        last = sub(/<end of output>$/, "")
        if (!last || $0 != "") {
          lines++
          if (/\(error: 1359\)|Which is: 1359$|start error 1359|\(0x0000054[fF]\)/) internal = 1
        }
        if (last) { output = 0; wine_start = lines == 0 || internal }
        next }
      /^[0-9]+\/[0-9]+ Test: / {
        name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); wine_start = 0; next }
      $0 == "Output:" { getline; output = 1; lines = 0; internal = 0; next }
      # The result of the run, after its output: "Test Passed.", "Test
      # Failed.", "Test Pass Reason:" or "Test Fail Reason:".
      /^Test [A-Z]/ {
        if (/^Test Pass/) next
        if (wine_start) start[name] = 1; else other[name] = 1
        next }
      END { for (name in failed) if (name in start && !(name in other)) print failed[name] }
    ' "$log/LastTestsFailed.log" "$log/LastTest.log")
    failed=$(wc -l <"$log/LastTestsFailed.log")
    started=$(( failed - $(printf '%s' "$start_failures" | grep -c . || true) ))
    if [ -n "$start_failures" ] && [ "$started" -eq 0 ]; then
      echo "Run once more, failed on a process start that Wine failed:"
      sed 's/^/  /' <<<"$start_failures"
      printf '%s\n' "$start_failures" >"$log/LastTestsFailed.log"
      status=0
      in_wine ctest --preset "$preset" -j "$test_jobs" --rerun-failed "$@" || status=$?
    fi
  fi
fi
echo "test run took $(( $(date +%s) - start )) s"
exit "$status"
