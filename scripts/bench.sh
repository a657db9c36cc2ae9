#!/usr/bin/env bash
# The benchmark command: builds launcher.exe, the recorder fixture and the
# benchmark program in a Release build of their own (build/bench), runs the
# benchmarks under Wine and prints the machine and the figures.
# Usage: scripts/bench.sh [--only=size|launch|manifest] [--runs=N] [--manifest-runs=N]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
bash scripts/with-wineserver.sh bash -c '
  set -euo pipefail
  build=build/bench
  cmake --preset mingw -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target launcher recorder launcher_bench >/dev/null
  echo "== Machine"
  echo "  cpu:      $(grep -m1 "model name" /proc/cpuinfo | cut -d: -f2- | sed "s/^ *//"), $(nproc) logical processors"
  echo "  wine:     $(wine --version 2>/dev/null)"
  echo "  compiler: $(x86_64-w64-mingw32-g++-posix --version | head -n1)"
  echo "  load:     $(cut -d" " -f1-3 /proc/loadavg) (1, 5, 15 min; other work on the machine widens the spread)"
  echo
  cmake/wine-run.sh "$build/bin/launcher_bench.exe" "$@"
' bench "$@"
