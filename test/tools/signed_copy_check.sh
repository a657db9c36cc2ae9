#!/usr/bin/env bash
# Signed launcher copies, signed here with a throwaway certificate made for
# the run: a copy of each kind signed after its launch data were written
# verifies, shows its records and runs; changing one byte of its data breaks
# the signature; a signed bare launcher says it has no launch data; a signed
# launcher given to make_launcher loses its signature, and its copy can be
# signed; a copy whose signature was removed again runs, and --replace takes
# a signed copy.
# Usage: signed_copy_check.sh BIN_DIR WINE_RUN WORK_DIR
# BIN_DIR holds launcher.exe, make_launcher.exe and recorder.exe of one
# build (KELVO_TEST_LAUNCHER names another bare launcher there to sign and
# copy: launcher_gui.exe); WINE_RUN runs one of them. Exit code 77
# (skipped) without osslsigncode or openssl.
set -uo pipefail
bin=$1 wine_run=$2 work=$3
launcher=$bin/${KELVO_TEST_LAUNCHER:-launcher.exe}

for tool in osslsigncode openssl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool on this machine"
    exit 77
  fi
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Wine's name for a Linux path: the root is drive Z.
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
tool() { "$wine_run" "$bin/make_launcher.exe" "$@"; }

rm -rf "$work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=launcher test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 ||
  { echo "FAIL: cannot make a certificate"; exit 1; }
sign() {
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" \
    -in "$1" -out "$2" >/dev/null 2>&1 || fail "cannot sign $1"
}
verifies() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1
}
# Runs a copy with the recorder as its interpreter; it must exit with 3 and
# the recorder must have run.
runs() {
  rm -f "$work/record.txt"
  KELVO_RECORDER_OUT=$(winpath "$work/record.txt") KELVO_RECORDER_EXIT_CODE=3 \
    "$wine_run" "$1" arg >"$work/stdout.txt" 2>"$work/stderr.txt"
  local code=$?
  [ "$code" = 3 ] && [ -s "$work/record.txt" ] ||
    fail "$1 exited with $code, not 3: $(head -c 300 "$work/stderr.txt")"
}
# Whether two copies differ at most in the header's checksum, which
# make_launcher clears when it leaves a signature out.
same_but_checksum() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] &&
    ! cmp -l "$1" "$2" | awk -v lo=$((pe + 89)) -v hi=$((pe + 92)) \
        '$1 < lo || $1 > hi { found = 1 } END { exit !found }'
}

recorder=$(winpath "$bin/recorder.exe")
common=(workspace_name=ws symlink_runfiles_enabled=0)
declare -A kinds=(
  [Python]="python_bin_path=$recorder use_zip_file=0"
  [Bash]="bash_bin_path=$recorder"
  [Java]="java_bin_path=$recorder java_start_class=Main classpath=lib/app.jar jvm_flags="
)
for kind in Python Bash Java; do
  # shellcheck disable=SC2206  # the values hold no blanks
  records=(binary_type=$kind "${common[@]}" ${kinds[$kind]})
  copy=$work/$kind.exe
  tool "$(winpath "$launcher")" "$(winpath "$copy")" "${records[@]}" ||
    fail "cannot make $kind.exe"
  [ $(($(stat -c %s "$copy") % 8)) = 0 ] || fail "$kind.exe: size not a multiple of 8"
  sign "$copy" "$work/signed-$kind.exe"
  verifies "$work/signed-$kind.exe" || fail "signed-$kind.exe does not verify"
  runs "$work/signed-$kind.exe"
  shown=$(tool --show "$(winpath "$work/signed-$kind.exe")" | tr -d '\r')
  [ "$(printf '%s\n' "$shown" | tail -n +2)" = "$(printf '%s\n' "${records[@]}")" ] ||
    fail "--show of signed-$kind.exe gave: $shown"
done

# The signature covers the launch data: one byte of a record changed.
cp "$work/signed-Bash.exe" "$work/tampered.exe"
offset=$(grep -boa 'binary_type=Bash' "$work/tampered.exe" | tail -n 1 | cut -d: -f1)
printf 'B' | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
verifies "$work/tampered.exe" && fail "a changed record still verifies"

# A signed bare launcher has no launch data.
sign "$launcher" "$work/signed-launcher.exe"
verifies "$work/signed-launcher.exe" || fail "signed-launcher.exe does not verify"
"$wine_run" "$work/signed-launcher.exe" >/dev/null 2>"$work/stderr.txt"
code=$?
first=$(head -n 1 "$work/stderr.txt" | tr -d '\r')
[ "$code" = 1 ] && [ "$first" = "LAUNCHER ERROR: No data appended, cannot launch anything!" ] ||
  fail "signed-launcher.exe: exit code $code, '$first'"
shown=$(tool --show "$(winpath "$work/signed-launcher.exe")" 2>&1 | tr -d '\r')
[[ $shown == *"carries no launch data" ]] || fail "--show of signed-launcher.exe: $shown"

# A signed launcher as make_launcher's input: the copy carries no signature,
# runs, and can be signed.
records=(binary_type=Bash "${common[@]}" "bash_bin_path=$recorder")
tool "$(winpath "$work/signed-launcher.exe")" "$(winpath "$work/from-signed.exe")" \
  "${records[@]}" || fail "cannot make a copy of signed-launcher.exe"
same_but_checksum "$work/from-signed.exe" "$work/Bash.exe" ||
  fail "the copy of the signed launcher is not the copy of the bare one"
runs "$work/from-signed.exe"
sign "$work/from-signed.exe" "$work/from-signed-signed.exe"
verifies "$work/from-signed-signed.exe" || fail "from-signed-signed.exe does not verify"
runs "$work/from-signed-signed.exe"

# The signature removed again, and --replace of a signed copy.
osslsigncode remove-signature -in "$work/signed-Python.exe" \
  -out "$work/removed.exe" >/dev/null 2>&1 || fail "cannot remove the signature"
runs "$work/removed.exe"
tool --replace "$(winpath "$work/signed-Java.exe")" "$(winpath "$work/replaced.exe")" \
  "${records[@]}" || fail "cannot replace the data of signed-Java.exe"
same_but_checksum "$work/replaced.exe" "$work/Bash.exe" ||
  fail "--replace of a signed copy is not the copy of the bare launcher"

[ "$failures" = 0 ] || exit 1
echo "signed copies: each kind signed, verified, shown and run; signed inputs and removed signatures handled"
