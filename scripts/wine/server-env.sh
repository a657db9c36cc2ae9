# Sourced (not run): keeping a prefix's wineserver up for the length of a
# run without ever stopping it, so that runs which overlap on one prefix
# (two wrapper runs, a parallel build's emulator calls) cannot end each
# other's programs. A run holds the server with one idle Windows program of
# its own, which waits on a pipe that only the run's shell keeps open; the
# server lives while any run holds it and ends by itself once the last hold
# ends. A run that dies, however, closes its pipe with it, so no hold, and
# no server, outlives it.

# wine_hold_server RUN: RUN is the command that starts one Windows program
# in the prefix (wine, or arm64_wine). Starts the hold, then one program on
# /dev/null, which brings the prefix's background processes up detached from
# any later program's pipes (a background process that inherited a pipe
# would keep every reader of it waiting). The caller runs its own commands
# with `wine_hold_fd` closed, `"$@" {wine_hold_fd}>&-`: a process that kept
# it (a background process started by the command) would keep the hold,
# and so the server, up for ever.
wine_hold_server() {
  local fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/kelvo-wine-hold.XXXXXX")
  mkfifo "$fifo"
  # `set /p` reads one line: it returns when the pipe is closed.
  "$1" cmd.exe /c "set /p _=" <"$fifo" >/dev/null 2>&1 &
  wine_hold_pid=$!
  exec {wine_hold_fd}>"$fifo"
  rm -f "$fifo"
  "$1" cmd.exe /c exit </dev/null >/dev/null 2>&1 {wine_hold_fd}>&- || true
}

# Ends this run's hold and waits (at most 20 s) for its program to go.
wine_release_server() {
  [ -n "${wine_hold_fd:-}" ] || return 0
  exec {wine_hold_fd}>&-
  unset wine_hold_fd
  local tenths
  for ((tenths = 0; tenths < 200; tenths++)); do
    kill -0 "$wine_hold_pid" 2>/dev/null || { wait "$wine_hold_pid" || true; return 0; }
    sleep 0.1
  done
  echo "note: the wineserver hold (process $wine_hold_pid) did not end:" \
    "a process of the run kept its pipe open" >&2
}
