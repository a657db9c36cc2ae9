#!/usr/bin/env bash
# The main job: installs what is missing, builds launcher.exe and its tools,
# makes a launcher copy for the example Python program (with a runfiles
# manifest) and runs it under Wine, showing what the child received and the
# exit code.
#
# No Windows Python is available here, so the example's interpreter is the
# project's own recording program (test/fixtures/recorder.cc) under the name
# python.exe: it writes down exactly what it was started with.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$(pwd)

bash scripts/bootstrap.sh
bash scripts/with-wineserver.sh bash -s <<'INNER'
set -euo pipefail
source scripts/wine-env.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target launcher make_launcher recorder run_child >/dev/null
bin=build/mingw/bin
example=build/example
rm -rf "$example"
mkdir -p "$example/bin" "$example/tools"
cp examples/hello/hello.py "$example/bin/hello"            # the program: the launcher's name without .exe
cp "$bin/recorder.exe" "$example/tools/python.exe"          # the stand-in interpreter

win() { winepath -w "$1" 2>/dev/null; }
# The runfiles manifest: logical path, one space, real path.
printf '%s %s\n' \
  "example/tools/python.exe" "$(win "$example/tools/python.exe")" \
  "example/hello" "$(win "$example/bin/hello")" \
  > "$example/bin/hello.exe.runfiles_manifest"

wine "$bin/make_launcher.exe" "$(win "$bin/launcher.exe")" "$(win "$example/bin/hello.exe")" \
  binary_type=Python workspace_name=example symlink_runfiles_enabled=0 \
  python_bin_path=example/tools/python.exe use_zip_file=0

echo "== launch data of $example/bin/hello.exe"
wine "$bin/make_launcher.exe" --show "$(win "$example/bin/hello.exe")"
echo
echo "== running: hello.exe 'two words' 'say \"hi\"' '' 'naïve'"
record=$(win "$example/record.txt")
rm -f "$example/record.txt"
set +e
KELVO_RECORDER_OUT="$record" KELVO_RECORDER_EXIT_CODE=3 \
  wine "$bin/run_child.exe" "$(win "$example/bin/hello.exe")" 'two words' 'say "hi"' '' 'naïve'
code=$?
set -e
echo
echo "== what the interpreter received (recorded by the stand-in)"
# The record escapes backslashes and line ends; shown here as received.
sed -e '/^run$/d' -e '/^end$/d' -e 's/\\\\/\\/g' "$example/record.txt"
echo
echo "== the launcher's exit code as seen from Linux: $code"
[ "$code" -eq 3 ]
INNER
