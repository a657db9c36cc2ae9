#!/usr/bin/env bash
# Runs a command with the project's Wine prefix ready and its wineserver kept
# up for the command's whole length, so that the many short Wine processes
# of a build or a test run do not each start and stop a server. Only the
# last run out stops the server (server-env.sh), so runs that overlap on
# the prefix keep each other's programs alive.
# Usage: scripts/wine/with-x64.sh CMD...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/x64-env.sh"
# The whole run with the address space's layout fixed (x64-env.sh): every
# Wine process it starts inherits that.
if [ ${#wine_fixed_layout[@]} -gt 0 ] &&
   ! (( 0x$(</proc/self/personality) & 0x0040000 )); then
  exec "${wine_fixed_layout[@]}" bash "$here/with-x64.sh" "$@"
fi
source "$here/server-env.sh"

mkdir -p "$(dirname "$WINEPREFIX")"
# The prefix once, under a lock: two first runs may start together.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX (once)..."
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"

wine_hold_server wine wineserver
trap wine_release_server EXIT
"$@" {wine_hold_fd}>&- {wine_runs_fd}>&-
