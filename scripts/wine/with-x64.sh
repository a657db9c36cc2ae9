#!/usr/bin/env bash
# Runs a command with the project's Wine prefix ready and one wineserver kept
# alive for its whole length, so that the many short Wine processes of a build
# or a test run do not each start and stop a server. Stops only the server that
# it started itself.
# Usage: scripts/wine/with-x64.sh CMD...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/x64-env.sh"

mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX (once)..."
  wine wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi

started=""
wineserver -f -p >/dev/null 2>&1 &
server_pid=$!
sleep 0.2
if kill -0 "$server_pid" 2>/dev/null; then
  started=$server_pid
fi
stop_server() {
  if [ -n "$started" ] && kill -0 "$started" 2>/dev/null; then
    wineserver -k >/dev/null 2>&1 || true
    wait "$started" 2>/dev/null || true
  fi
}
trap stop_server EXIT
# Wine's own background processes (services, explorer) start with the first
# program and inherit its standard streams. Starting them here, on /dev/null,
# keeps them from holding the pipes of later programs open (which would make
# every caller that reads a program's output to its end wait forever).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
"$@"
