#!/usr/bin/env bash
# Hands the Bash launcher's command strings to a real bash. A Windows test run
# under Wine writes, for each case, the command string (undone from its outer
# escaping) and the words that the script must receive; here bash splits each
# string into words, and they must be those words, byte for byte. The run
# happens in a folder with files in it, so that a glob left unquoted shows.
# Usage: bash_words_check.sh WINE_RUN TEST_EXE WORK_DIR
set -euo pipefail
wine_run=$1
test_exe=$2
work=$3

rm -rf "$work"
mkdir -p "$work/out" "$work/glob"
touch "$work/glob/globbed-1" "$work/glob/globbed-2"

# Wine's drive Z: is the Linux root.
win_out="Z:${work//\//\\}\\out"
if ! KELVO_BASH_WORDS_DIR="$win_out" "$wine_run" "$test_exe" \
    --gtest_filter='BashLauncherTest.ArgumentsAreLiteralWordsOfTheCommand' \
    >"$work/test.log" 2>&1; then
  cat "$work/test.log"
  echo "the Windows side of the check failed"
  exit 1
fi

shopt -s nullglob
inner_files=("$work"/out/*.inner)
if (( ${#inner_files[@]} == 0 )); then
  cat "$work/test.log"
  echo "no command strings were written"
  exit 1
fi

show() { tr '\0' '\n' <"$1" | sed 's/^/    [/; s/$/]/'; }

failed=0
for inner_file in "${inner_files[@]}"; do
  case_base=${inner_file%.inner}
  inner=$(<"$inner_file")
  (cd "$work/glob" &&
    bash -c 'eval "set -- $1" && printf "%s\0" "$@"' check "$inner") \
    >"$case_base.actual" || true
  if cmp -s "$case_base.words" "$case_base.actual"; then
    echo "ok: case $(basename "$case_base")"
  else
    failed=1
    echo "words differ in case $(basename "$case_base"); command string:"
    echo "    $inner"
    echo "  expected:"
    show "$case_base.words"
    echo "  bash gave:"
    show "$case_base.actual"
  fi
done
exit "$failed"
