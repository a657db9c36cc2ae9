#!/usr/bin/env bash
# A real JVM understands the Class-Path that the Java launcher writes.
#
# A Java launcher copy runs under Wine with a class path over its limit, so
# that it writes a jar manifest file; the recorder, as its jar tool, keeps a
# copy. Linux's own jar tool then makes a real jar from that manifest, in the
# folder where the launcher put its classpath jar, and Linux's java runs a
# main class that lives in one class path entry and uses classes from the
# other two: one in a sibling folder of the launcher's folder, one whose path
# has a space and one whose path has characters outside ASCII. Wine's drive
# Z: is the Linux root, so the relative entries resolve the same on both.
#
# Usage: real_jvm_check.sh BIN_DIR WINE_RUN
# Exit codes: 0 passed, 1 failed, 77 skipped (no JDK).
set -euo pipefail

bin=$1
wine_run=$2

for tool in java javac jar; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool on this machine"
    exit 77
  fi
done

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The Windows name of a Linux path under Wine.
winpath() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

work=$(mktemp -d /tmp/kelvo-real-jvm.XXXXXX)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

sibling="$work/out/lib"
spaced="$work/with space"
unicode="$work/out/Ünï ζ"
mkdir -p "$work/out/bin" "$work/jdk" "$sibling" "$spaced" "$unicode" "$work/src"

# Main lives only in the sibling folder's jar; the helpers in the others.
cat >"$work/src/SpaceHelper.java" <<'EOF'
public class SpaceHelper { public static String text() { return "space"; } }
EOF
cat >"$work/src/UnicodeHelper.java" <<'EOF'
public class UnicodeHelper { public static String text() { return "unicode"; } }
EOF
cat >"$work/src/Main.java" <<'EOF'
public class Main {
  public static void main(String[] args) {
    System.out.println("main " + SpaceHelper.text() + " " + UnicodeHelper.text());
  }
}
EOF
for class in SpaceHelper UnicodeHelper Main; do
  mkdir -p "$work/classes/$class"
done
javac -d "$work/classes/SpaceHelper" "$work/src/SpaceHelper.java"
javac -d "$work/classes/UnicodeHelper" "$work/src/UnicodeHelper.java"
javac -cp "$work/classes/SpaceHelper:$work/classes/UnicodeHelper" \
  -d "$work/classes/Main" "$work/src/Main.java"
jar cf "$sibling/main.jar" -C "$work/classes/Main" .
jar cf "$spaced/space.jar" -C "$work/classes/SpaceHelper" .
jar cf "$unicode/unicode.jar" -C "$work/classes/UnicodeHelper" .

cp "$bin/recorder.exe" "$work/jdk/java.exe"
cp "$bin/recorder.exe" "$work/jdk/jar.exe"
launcher=$(winpath "$work/out/bin/app.exe")
classpath="$(winpath "$sibling/main.jar");$(winpath "$spaced/space.jar");$(winpath "$unicode/unicode.jar")"
"$wine_run" "$bin/make_launcher.exe" "$(winpath "$bin/launcher.exe")" "$launcher" \
  binary_type=Java workspace_name=ws symlink_runfiles_enabled=0 \
  "java_bin_path=$(winpath "$work/jdk/java.exe")" java_start_class=Main \
  "classpath=$classpath" jvm_flags= \
  "jar_bin_path=$(winpath "$work/jdk/jar.exe")" ||
  fail "make_launcher could not write the launcher copy"

KELVO_RECORDER_OUT=$(winpath "$work/records.txt") \
  KELVO_RECORDER_KEEP_MANIFEST=$(winpath "$work/kept.mf") \
  "$wine_run" "$launcher" --classpath_limit=0 ||
  fail "the launcher copy failed"
[ -s "$work/kept.mf" ] || fail "no jar manifest file was kept"

# The JVM's class path argument names the classpath jar, which the launcher
# has removed again; a real jar of that name takes its place.
jar_windows=$(grep -A1 -x 'arg=-classpath' "$work/records.txt" | tail -n 1 |
  sed -e 's/^arg=//' -e 's/\\\\/\\/g')
case "$jar_windows" in
  Z:\\*-classpath.jar) ;;
  *) fail "the JVM got no classpath jar: $jar_windows" ;;
esac
jar_linux=${jar_windows#Z:}
jar_linux=${jar_linux//\\//}
[ "$(dirname "$jar_linux")" = "$work/out/bin" ] ||
  fail "the classpath jar is not beside the launcher: $jar_linux"
[ ! -e "$jar_linux" ] || fail "the launcher left its classpath jar behind"

echo "jar manifest file:"
cat "$work/kept.mf"
(cd "$work/out/bin" && jar cfm "$jar_linux" "$work/kept.mf")
output=$(java -cp "$jar_linux" Main) || fail "java could not run Main from $jar_linux"
[ "$output" = "main space unicode" ] || fail "unexpected output: $output"
echo "java printed: $output"
