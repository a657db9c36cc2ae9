#!/usr/bin/env bash
# The main job's steps with programs already built: makes a launcher copy for
# the example Python program with a runfiles manifest (make_launcher), runs
# it with awkward arguments through run_child, which shows the child's full
# 32-bit exit code, and shows what the interpreter received (the recorder,
# under the name python.exe). Fails unless the interpreter got exactly those
# arguments and the exit code came through. scripts/main-job.sh runs it for
# the launcher that ships; CTest runs it in every suite (MainJobSteps), so
# the ARM64 suite runs it with the ARM64 programs under arm64 Wine.
# Usage: scripts/main-job-steps.sh LAUNCHER_EXE TOOLS_DIR WORK_DIR WINE_RUN
#   TOOLS_DIR holds make_launcher.exe, recorder.exe and run_child.exe;
#   WINE_RUN runs one Windows program (scripts/wine/run-x64.sh or
#   scripts/wine/run-arm64.sh).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
launcher=$(realpath "$1")
tools=$(realpath "$2")
example=$(realpath -m "$3")
wine_run=$4

# Wine's drive Z: is the Linux root.
win() { local path; path="Z:$(realpath -m "$1")"; echo "${path//\//\\}"; }

rm -rf "$example"
mkdir -p "$example/bin" "$example/tools"
cp "$repo/examples/hello/hello.py" "$example/bin/hello"  # the program: the launcher's name without .exe
cp "$tools/recorder.exe" "$example/tools/python.exe"    # the stand-in interpreter
# The runfiles manifest: logical path, one space, real path.
printf '%s %s\n' \
  "example/tools/python.exe" "$(win "$example/tools/python.exe")" \
  "example/hello" "$(win "$example/bin/hello")" \
  > "$example/bin/hello.exe.runfiles_manifest"

"$wine_run" "$tools/make_launcher.exe" "$(win "$launcher")" "$(win "$example/bin/hello.exe")" \
  binary_type=Python workspace_name=example symlink_runfiles_enabled=0 \
  python_bin_path=example/tools/python.exe use_zip_file=0

echo "== launch data of $example/bin/hello.exe"
"$wine_run" "$tools/make_launcher.exe" --show "$(win "$example/bin/hello.exe")"
echo
args=('two words' 'say "hi"' '' 'naïve')
echo "== running: hello.exe 'two words' 'say \"hi\"' '' 'naïve'"
set +e
KELVO_RECORDER_OUT="$(win "$example/record.txt")" KELVO_RECORDER_EXIT_CODE=3 \
  "$wine_run" "$tools/run_child.exe" "$(win "$example/bin/hello.exe")" "${args[@]}"
code=$?
set -e
echo
echo "== what the interpreter received (recorded by the stand-in)"
# The record escapes backslashes and line ends; shown here as received,
# without the record's own lines (its frame, the process id, the end mark).
sed -e '/^run$/d' -e '/^end$/d' -e '/^pid=/d' -e '/^ended=/d' -e 's/\\\\/\\/g' "$example/record.txt"
echo
echo "== the launcher's exit code as seen from Linux: $code"
# The program, then the arguments exactly as given.
expected=$(printf 'arg=%s\n' "$(win "$example/bin/hello")" "${args[@]}" | sed 's/\\/\\\\/g')
received=$(grep '^arg=' "$example/record.txt" | tail -n +2)
if [ "$received" != "$expected" ]; then
  echo "FAILED: the interpreter did not receive the arguments as given; expected:"
  echo "$expected"
  exit 1
fi
[ "$code" -eq 3 ] || { echo "FAILED: exit code $code, expected 3"; exit 1; }
