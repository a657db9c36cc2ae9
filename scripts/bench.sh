#!/usr/bin/env bash
# The benchmark command: builds the release launcher.exe (the binary that
# ships), the recorder fixture and the benchmark programs in a Release build
# of their own (build/bench), runs the benchmarks under Wine, prints the
# machine and the figures, and draws them in BENCHMARKS.svg. The clang
# builds' launcher.exe (build/ci-clang-x64 or build/clang-x64, and
# build/clang-arm64 or build/ci-clang-arm64) are sized beside it when one of
# those trees is configured; they are brought up to date first.
# Usage: scripts/bench.sh [--only=size|launch|manifest] [--runs=N]
#          [--manifest-runs=N] [--baseline-launcher=WINDOWS_PATH_OF_EXE]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
bash scripts/wine/with-x64.sh bash -c '
  set -euo pipefail
  build=build/bench
  jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" >/dev/null
  cmake --preset mingw -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DKELVO_TESTED_LAUNCHER="$PWD/build/release/bin/launcher.exe" >/dev/null
  cmake --build "$build" -j "$jobs" --target launcher_bench >/dev/null
  windows_path() { local p="Z:$PWD/$1"; echo "${p//\//\\}"; }
  # The first configured tree of each build; one that does not build is
  # left out with a word, so that no stale size is shown.
  other_builds=()
  for entry in "x64, clang:ci-clang-x64 clang-x64" \
               "ARM64, clang:clang-arm64 ci-clang-arm64"; do
    name=${entry%%:*}
    for tree in ${entry#*:}; do
      [ -f "build/$tree/CMakeCache.txt" ] || continue
      if cmake --build "build/$tree" -j "$jobs" --target launcher >/dev/null 2>&1 &&
         [ -f "build/$tree/bin/launcher.exe" ]; then
        other_builds+=("--size-of=$name ($tree)=$(windows_path "build/$tree/bin/launcher.exe")")
      else
        echo "note: build/$tree does not build; its launcher.exe is not sized" >&2
      fi
      break
    done
  done
  echo "== Machine"
  echo "  cpu:      $(grep -m1 "model name" /proc/cpuinfo | cut -d: -f2- | sed "s/^ *//"), $(nproc) logical processors"
  echo "  wine:     $(wine --version 2>/dev/null)"
  echo "  compiler: $(x86_64-w64-mingw32-g++-win32 --version | head -n1) (launcher.exe)"
  echo "  load:     $(cut -d" " -f1-3 /proc/loadavg) (1, 5, 15 min; other work on the machine widens the spread)"
  echo
  status=0
  scripts/wine/run-x64.sh "$build/bin/launcher_bench.exe" \
    "--map=$(windows_path build/release/bin/launcher.exe.map)" \
    "${other_builds[@]}" \
    "--chart=$(windows_path BENCHMARKS.svg)" "$@" || status=$?
  echo "load at the end: $(cut -d" " -f1-3 /proc/loadavg) (1, 5, 15 min)"
  exit "$status"
' bench "$@"
