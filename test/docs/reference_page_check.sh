#!/usr/bin/env bash
# Keeps docs/reference.md honest: every launch-data key of the one key table
# (as make_launcher --help lists it), every key and every environment
# variable that the launcher's sources read or set is named on the page, in
# backticks; and every key the sources read is in the table.
# Usage: reference_page_check.sh PAGE SOURCE_ROOT MAKE_LAUNCHER_COMMAND...
set -uo pipefail
page=$1 root=$2
shift 2

# The launcher's environment reads and writes: a call of a function whose
# name holds "Environment" with a wide literal first, as in
# ReadEnvironmentVariable(L"PATH", &path). This pattern is the one place to
# change when those functions are renamed.
env_call_pattern='[A-Za-z_]*Environment[A-Za-z_]*\(\s*L"[A-Za-z_][A-Za-z0-9_]*"'
# Likewise the launch-data lookups, as in LookupLaunchInfo("classpath"),
# launch_info.find("binary_type") or, where a kind names the paths it will
# look up, WantPath(launch_info, "jar_bin_path".
key_call_pattern='((LaunchInfo|FindInterpreter|launch_info\.find)\(|Want(Path|Interpreter)\(launch_info,)\s*"[a-z_]+"'
sources=("$root/launcher" "$root/src/main")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The names that a pattern's calls give as their first argument.
scan() {
  grep -rhoP --include='*.cc' --include='*.h' "$1" "${sources[@]}" |
    sed 's/.*"\(.*\)"$/\1/' | sort -u
}
keys=$("$@" --help | tr -d '\r' | sed -n 's/^  \([a-z_]*\) (.*/\1/p')
read_keys=$(scan "$key_call_pattern")
variables=$(scan "$env_call_pattern")
# A scan that finds nothing proves nothing: these are read for certain.
grep -qx binary_type <<<"$keys" || fail "make_launcher --help lists no keys"
grep -qx jar_bin_path <<<"$read_keys" ||
  fail "the key scan did not find jar_bin_path: is its pattern out of date?"
grep -qx RUNFILES_DIR <<<"$variables" ||
  fail "the variable scan did not find RUNFILES_DIR: is its pattern out of date?"
for key in $read_keys; do
  grep -qx "$key" <<<"$keys" ||
    fail "the launcher reads $key, which the key table does not list"
done
for name in $keys $read_keys $variables; do
  grep -qF "\`$name\`" "$page" || fail "$page does not name \`$name\`"
done
[ "$failures" = 0 ] || exit 1
echo "$page names all $(wc -w <<<"$keys") keys and $(wc -w <<<"$variables") variables"
