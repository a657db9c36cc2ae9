#!/usr/bin/env bash
# make_launcher built with the build host's own compiler (tools/host) and
# its tests: the in-process ones, and a round trip whose copy runs under Wine.
# Usage: scripts/host-test.sh [WINDOWS_BIN]
# WINDOWS_BIN is a Windows build's bin folder with launcher.exe and the
# recorder fixture (default build/mingw/bin); under CI=true warnings are
# errors.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
windows_bin=$(realpath -m "${1:-build/mingw/bin}")
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S tools/host -B build/host -DKELVO_WERROR=$werror \
  -DKELVO_WINDOWS_BIN="$windows_bin" >/dev/null
cmake --build build/host -j "$(nproc)"
bash scripts/wine/with-x64.sh \
  ctest --test-dir build/host -j "$(nproc)" --output-on-failure
