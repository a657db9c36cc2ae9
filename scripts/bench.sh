#!/usr/bin/env bash
# The benchmark command: builds the release launcher.exe (the binary that
# ships), the recorder fixture and the benchmark programs in a Release build
# of their own (build/bench), runs the benchmarks under Wine, prints the
# machine and the figures, and draws them in BENCHMARKS.svg.
# Usage: scripts/bench.sh [--only=size|launch|manifest] [--runs=N]
#          [--manifest-runs=N] [--baseline-launcher=WINDOWS_PATH_OF_EXE]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
bash scripts/with-wineserver.sh bash -c '
  set -euo pipefail
  build=build/bench
  jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" >/dev/null
  cmake --preset mingw -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DKELVO_TESTED_LAUNCHER="$PWD/build/release/bin/launcher.exe" >/dev/null
  cmake --build "$build" -j "$jobs" --target launcher_bench >/dev/null
  echo "== Machine"
  echo "  cpu:      $(grep -m1 "model name" /proc/cpuinfo | cut -d: -f2- | sed "s/^ *//"), $(nproc) logical processors"
  echo "  wine:     $(wine --version 2>/dev/null)"
  echo "  compiler: $(x86_64-w64-mingw32-g++-win32 --version | head -n1) (launcher.exe)"
  echo "  load:     $(cut -d" " -f1-3 /proc/loadavg) (1, 5, 15 min; other work on the machine widens the spread)"
  echo
  windows_path() { local p="Z:$PWD/$1"; echo "${p//\//\\}"; }
  cmake/wine-run.sh "$build/bin/launcher_bench.exe" \
    "--map=$(windows_path build/release/bin/launcher.exe.map)" \
    "--chart=$(windows_path BENCHMARKS.svg)" "$@"
' bench "$@"
