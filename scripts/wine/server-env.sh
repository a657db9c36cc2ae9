# Sourced (not run): keeping a prefix's wineserver up for the length of a
# run, so that runs which overlap on one prefix (two wrapper runs, a
# parallel build's emulator calls) cannot end each other's programs. A run
# holds the server with one idle Windows program of its own, which waits on
# a pipe that only the run's shell keeps open; the server lives while any
# run holds it. Each run also holds a shared lock on PREFIX.runs for its
# length; the last run out (the one that then gets the lock alone) stops
# the server, which ends what finished runs left behind (a process that
# outlived its test) and no program of a run still going. A run that dies
# closes its pipe and its lock with it.

# wine_hold_server RUN SERVER: RUN is the command that starts one Windows
# program in the prefix (wine, or arm64_wine), SERVER the prefix's
# wineserver command. Starts the hold, then one program on /dev/null, which
# brings the prefix's background processes up detached from any later
# program's pipes (a background process that inherited a pipe would keep
# every reader of it waiting). The caller runs its own commands with both
# descriptors closed, `"$@" {wine_hold_fd}>&- {wine_runs_fd}>&-`: a process
# that kept one (a background process started by the command) would keep
# the hold, and so the server, up, or the lock taken, for ever.
wine_hold_server() {
  wine_server=$2
  exec {wine_runs_fd}>"$WINEPREFIX.runs"
  flock -s "$wine_runs_fd"
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/kelvo-wine-hold.XXXXXX")
  mkfifo "$fifo"
  # `set /p` reads one line: it returns when the pipe is closed.
  "$1" cmd.exe /c "set /p _=" <"$fifo" >/dev/null 2>&1 {wine_runs_fd}>&- &
  wine_hold_pid=$!
  exec {wine_hold_fd}>"$fifo"
  rm -f "$fifo"
  "$1" cmd.exe /c exit </dev/null >/dev/null 2>&1 \
    {wine_hold_fd}>&- {wine_runs_fd}>&- || true
}

# Ends this run's hold, waits (at most 20 s) for its program to go, and
# stops the server when no other run holds it.
wine_release_server() {
  [ -n "${wine_hold_fd:-}" ] || return 0
  exec {wine_hold_fd}>&-
  unset wine_hold_fd
  local tenths
  for ((tenths = 0; tenths < 200; tenths++)); do
    kill -0 "$wine_hold_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$wine_hold_pid" 2>/dev/null; then
    echo "note: the wineserver hold (process $wine_hold_pid) did not end:" \
      "a process of the run kept its pipe open" >&2
  else
    wait "$wine_hold_pid" || true
  fi
  if flock -x -n "$wine_runs_fd"; then
    "$wine_server" -k >/dev/null 2>&1 || true
  fi
  exec {wine_runs_fd}>&-
}
