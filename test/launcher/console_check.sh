#!/usr/bin/env bash
# Runs a test binary that needs a console which Ctrl-C reaches. Under Wine a
# process gets such a console only on a terminal, so the binary runs under a
# pseudo-terminal (script). Exit code 77 (a skip) when no pseudo-terminal can
# be had or when the binary found no console event to send and skipped.
# Usage: console_check.sh WINE_RUN TEST_EXE
set -uo pipefail
if ! command -v script >/dev/null; then
  echo "skipped: script(1) is missing, no pseudo-terminal for a console"
  exit 77
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
script -qec "$(printf '%q ' "$@")" /dev/null </dev/null >"$log" 2>&1
code=$?
# The console's cursor and colour sequences are dropped for the log.
sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$log"
if [ "$code" -eq 0 ] && grep -q '^\[  SKIPPED \]' "$log"; then exit 77; fi
exit "$code"
