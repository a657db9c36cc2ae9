#!/usr/bin/env bash
# The release checked as a user would use it (scripts/release.py check):
# the checksums, then each Windows archive and the host archive unpacked
# into empty folders outside the build tree, copies made with the bundled
# make_launcher tools and run under Wine (x64 Wine; ARM64 under the arm64
# Wine in emulation, scripts/wine/with-arm64.sh), with the recorder of
# that architecture's test build as their interpreter.
# Usage: scripts/check-release.sh DIST_DIR X64_TEST_BIN ARM64_TEST_BIN
# (X64_TEST_BIN and ARM64_TEST_BIN: bin folders holding recorder.exe, for
# example build/ci/bin and build/ci-clang-arm64/bin)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ $# = 3 ] || { echo "usage: $0 DIST_DIR X64_TEST_BIN ARM64_TEST_BIN" >&2; exit 2; }
dist=$(realpath "$1")
bash scripts/bootstrap.sh --arm64
bash scripts/wine/with-x64.sh \
  python3 scripts/release.py check "$dist" --arch x64 --recorder "$2/recorder.exe"
bash scripts/wine/with-arm64.sh \
  python3 scripts/release.py check "$dist" --arch arm64 --recorder "$3/recorder.exe"
