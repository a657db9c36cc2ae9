#!/usr/bin/env bash
# The main job: installs what is missing, builds the launcher.exe that ships
# (the release preset's) and the tools, makes a launcher copy for the example
# Python program (with a runfiles manifest) and runs it under Wine, showing
# what the child received and the exit code (scripts/main-job-steps.sh).
#
# No Windows Python is available here, so the example's interpreter is the
# project's own recording program (test/fixtures/recorder.cc) under the name
# python.exe: it writes down exactly what it was started with.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
bash scripts/wine/with-x64.sh bash -s <<'INNER'
set -euo pipefail
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
# The tools and fixtures (make_launcher, the recorder, run_child) from the
# test build; the launcher is the one that ships.
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs" --target make_launcher recorder run_child >/dev/null
bash scripts/main-job-steps.sh build/release/bin/launcher.exe build/mingw/bin \
  build/example scripts/wine/run-x64.sh
INNER
