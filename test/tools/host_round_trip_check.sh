#!/usr/bin/env bash
# make_launcher as built for the build host: its refusals (a table of bad
# inputs with their messages and exit codes, each leaving nothing behind),
# and a round trip: the host tool makes a copy of a Windows launcher.exe,
# shows its records, and the copy runs under Wine with the recorder as its
# interpreter.
# Usage: host_round_trip_check.sh TOOL WINDOWS_BIN WINE_RUN WORK_DIR
# Exit code 77 (skipped) when WINDOWS_BIN has no launcher.exe and recorder.exe.
set -uo pipefail
tool=$1 windows_bin=${2:-} wine_run=$3 work=$4

if [ ! -f "$windows_bin/launcher.exe" ] || [ ! -f "$windows_bin/recorder.exe" ]; then
  echo "skipped: no launcher.exe and recorder.exe in '$windows_bin'"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Wine's name for a Linux path: the root is drive Z.
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

rm -rf "$work"
mkdir -p "$work/bin" "$work/folder.exe"
launcher=$windows_bin/launcher.exe
printf 'twelve bytes' > "$work/text.exe"
good=(binary_type=Python workspace_name=ws symlink_runfiles_enabled=0
      python_bin_path=python use_zip_file=0)
"$tool" "$launcher" "$work/old_copy.exe" "${good[@]}" || fail "cannot make old_copy.exe"

# Each row: exit code, the first line of the error output (a glob pattern),
# and the arguments after the tool.
rows=(
  "2|make_launcher: unknown key \"binary_typ\" (did you mean binary_type?)|$launcher $work/out.exe binary_typ=Python"
  "2|make_launcher: binary_type=python: the value must be one of Python, Bash, Java|$launcher $work/out.exe binary_type=python"
  "2|make_launcher: a Bash launcher needs bash_bin_path|$launcher $work/out.exe binary_type=Bash workspace_name=ws symlink_runfiles_enabled=0"
  "2|make_launcher: record 2 is not valid Unicode text|$launcher $work/out.exe binary_type=Bash workspace_name=caf"$'\xe9'
  "2|make_launcher: use_zip_file=yes: the value must be one of 0, 1|$launcher $work/out.exe ${good[*]:0:4} use_zip_file=yes"
  "2|make_launcher: use_zip_file=\\\\x1b\\[2J1: the value must be one of 0, 1|$launcher $work/out.exe ${good[*]:0:4} use_zip_file="$'\e[2J1'
  "2|make_launcher: python_bin_path=/usr/bin/python3: Unix-style paths are unsupported when the launcher runs*|$launcher $work/out.exe ${good[*]:0:3} python_bin_path=/usr/bin/python3 use_zip_file=0"
  "2|make_launcher: $work/text.exe is not a Windows executable (no MZ and PE headers)|$work/text.exe $work/out.exe ${good[*]}"
  "2|make_launcher: $work/old_copy.exe is a launcher copy: it carries launch data already.*|$work/old_copy.exe $work/out.exe ${good[*]}"
  "2|make_launcher: the output is the launcher itself|$launcher $launcher ${good[*]}"
  "1|make_launcher: cannot open $work/none.exe: No such file or directory|$work/none.exe $work/out.exe ${good[*]}"
  "1|make_launcher: cannot create $work/no/out.exe.??????.tmp: No such file or directory|$launcher $work/no/out.exe ${good[*]}"
  "1|make_launcher: cannot rename the new copy to $work/folder.exe: Is a directory|$launcher $work/folder.exe ${good[*]}"
  "1|make_launcher: $launcher carries no launch data|--show $launcher"
)
before=$(ls -A "$work")
for row in "${rows[@]}"; do
  IFS='|' read -r code pattern arguments <<<"$row"
  # shellcheck disable=SC2086  # the arguments hold no spaces of their own
  message=$("$tool" $arguments 2>&1 >/dev/null | head -n 1)
  # shellcheck disable=SC2086
  "$tool" $arguments >/dev/null 2>&1
  got=$?
  [ "$got" = "$code" ] || fail "exit code $got, not $code: $arguments"
  # The pattern's "*" are meant (a "?" in it matches itself too).
  # shellcheck disable=SC2053
  [[ $message == $pattern ]] || fail "message '$message', not '$pattern'"
  [ "$(ls -A "$work")" = "$before" ] || fail "files left behind: $arguments"
done

help=$("$tool" --help) || fail "--help did not exit with 0"
[[ $help == *"binary_type (every kind; required): Python|Bash|Java"* ]] ||
  fail "--help does not list binary_type"

# The temporary file: beside an output name of 244 characters (255 is
# Linux's limit for a name), over a file left by a killed run of the old
# naming, and replacing a symbolic link by a regular file, its target kept.
long=$work/$(printf 'x%.0s' $(seq 240)).exe
touch "$work/out.exe.make_launcher-1.tmp"
"$tool" "$launcher" "$long" "${good[@]}" || fail "no copy with a 244-character name"
"$tool" "$launcher" "$work/out.exe" "${good[@]}" || fail "a leftover file stopped the copy"
printf 'target' > "$work/target.exe"
ln -s target.exe "$work/link.exe"
"$tool" "$launcher" "$work/link.exe" "${good[@]}" || fail "cannot replace link.exe"
[ -L "$work/link.exe" ] && fail "link.exe is still a link"
[ "$(cat "$work/target.exe")" = target ] || fail "the link's target changed"
# A copy replaced in place (the bare launcher is refused above).
"$tool" --replace "$work/out.exe" "$work/out.exe" "${good[@]:0:3}" \
  python_bin_path=again.exe use_zip_file=0 || fail "cannot replace out.exe in place"
"$tool" --show "$work/out.exe" | grep -qxF python_bin_path=again.exe ||
  fail "out.exe was not replaced in place"
rm -f "$long" "$work"/out.exe* "$work/link.exe" "$work/target.exe"
[ "$(ls -A "$work")" = "$before" ] || fail "temporary files left: $(ls -A "$work")"

# The round trip: the copy's interpreter is the recorder, by absolute path.
records=(binary_type=Python workspace_name=ws symlink_runfiles_enabled=0
         "python_bin_path=$(winpath "$windows_bin/recorder.exe")" use_zip_file=0)
"$tool" "$launcher" "$work/bin/prog.exe" "${records[@]}" ||
  fail "could not make bin/prog.exe"
# A second run replaces the copy.
"$tool" "$launcher" "$work/bin/prog.exe" "${records[@]}" ||
  fail "could not replace bin/prog.exe"
[ "$(ls -A "$work/bin")" = "prog.exe" ] || fail "bin holds more than prog.exe"
shown=$("$tool" --show "$work/bin/prog.exe") || fail "--show failed"
# The version line first, that of --version (its last word).
version=$("$tool" --version) || fail "--version did not exit with 0"
[ "$shown" = "$(printf '%s\n' "# launcher version ${version##* }" "${records[@]}")" ] ||
  fail "--show gave: $shown"

KELVO_RECORDER_OUT=$(winpath "$work/record.txt") KELVO_RECORDER_EXIT_CODE=3 \
  "$wine_run" "$work/bin/prog.exe" 'two words' >/dev/null 2>"$work/stderr.txt"
code=$?
[ "$code" = 3 ] || fail "the copy exited with $code, not 3: $(cat "$work/stderr.txt")"
program=$(winpath "$work/bin/prog")
grep -qixF "arg=${program//\\/\\\\}" "$work/record.txt" 2>/dev/null ||
  fail "the interpreter did not get the program path $program"
grep -qxF "arg=two words" "$work/record.txt" 2>/dev/null ||
  fail "the interpreter did not get the argument 'two words'"

[ "$failures" = 0 ] || exit 1
echo "host make_launcher: ${#rows[@]} refusals and the round trip passed"
