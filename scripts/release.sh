#!/usr/bin/env bash
# The release command: builds the shipped binaries from clean build trees
# and writes the release archives (scripts/release.py) into one folder:
#   kelvo-launcher-VERSION-windows-x64.zip     the release preset (mingw-w64 GCC)
#   kelvo-launcher-VERSION-windows-arm64.zip   the release-arm64 preset (zig's clang)
#   kelvo-make_launcher-VERSION-linux-x86_64-glibc.tar.gz   tools/host
#   SHA256SUMS
# Two runs from the same commit give the same bytes.
# Usage: scripts/release.sh [OUT_DIR]
# OUT_DIR must be empty or absent; the default, build/dist, is replaced.
set -euo pipefail
out=${1:+$(realpath -m "$1")}
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ -z "$out" ]; then
  out=build/dist
  rm -rf "$out"
fi
bash scripts/bootstrap.sh
jobs=$(nproc)
for preset in release release-arm64; do
  rm -rf "build/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
rm -rf build/release-host
cmake -S tools/host -B build/release-host >/dev/null
cmake --build build/release-host -j "$jobs" --target make_launcher >/dev/null
python3 scripts/release.py pack --x64 build/release \
  --arm64 build/release-arm64 --host build/release-host "$out"
