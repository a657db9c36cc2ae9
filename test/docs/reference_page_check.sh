#!/usr/bin/env bash
# Keeps docs/reference.md honest: every launch-data key of the one key table
# (as make_launcher --help lists it) and every environment variable that the
# launcher's sources read or set is named on the page, in backticks.
# Usage: reference_page_check.sh PAGE SOURCE_ROOT MAKE_LAUNCHER_COMMAND...
set -uo pipefail
page=$1 root=$2
shift 2

# The launcher's environment reads and writes: a call of a function whose
# name holds "Environment" with a wide literal first, as in
# ReadEnvironmentVariable(L"PATH", &path). This pattern is the one place to
# change when those functions are renamed.
env_call_pattern='[A-Za-z_]*Environment[A-Za-z_]*\(\s*L"[A-Za-z_][A-Za-z0-9_]*"'
env_sources=("$root/launcher" "$root/src/main")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

keys=$("$@" --help | tr -d '\r' | sed -n 's/^  \([a-z_]*\) (.*/\1/p')
variables=$(grep -rhoP --include='*.cc' --include='*.h' "$env_call_pattern" \
              "${env_sources[@]}" | sed 's/.*L"\(.*\)"$/\1/' | sort -u)
# A scan that finds nothing proves nothing: these two are read for certain.
for must in binary_type RUNFILES_DIR; do
  grep -qx "$must" <<<"$keys"$'\n'"$variables" ||
    fail "the scan did not find $must: is the pattern out of date?"
done
for name in $keys $variables; do
  grep -qF "\`$name\`" "$page" || fail "$page does not name \`$name\`"
done
[ "$failures" = 0 ] || exit 1
echo "$page names all $(wc -w <<<"$keys") keys and $(wc -w <<<"$variables") variables"
