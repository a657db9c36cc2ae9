#!/usr/bin/env bash
# A real JVM understands the Class-Path that the Java launcher writes.
#
# A Java launcher copy runs under Wine with a class path over its limit, so
# that it writes a jar manifest file; the recorder, as its jar tool, keeps a
# copy. Linux's own jar tool then makes a real jar from that manifest, in the
# folder where the launcher put its classpath jar, and Linux's java runs a
# main class that lives in one class path entry and uses classes from the
# other two: one in a sibling folder of the launcher's folder, one whose path
# has a space and one whose path has characters outside ASCII. A second copy
# runs a main class from a classes directory, once with its class path on
# the command line and once through the classpath jar, whose entry for the
# directory must end in "/" for the JVM to look into it; a third runs a main
# class from a directory named relative to the current directory; a fourth
# finds no class in the current directory unless it is named. Wine's
# drive Z: is the Linux root, so the relative entries resolve the same on
# both.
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
classes="$work/out/classes"
mkdir -p "$work/out/bin" "$work/jdk" "$sibling" "$spaced" "$unicode" \
  "$classes" "$work/src"

# Main lives only in the sibling folder's jar; the helpers in the others.
# DirMain lives in the classes directory, not in a jar.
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
cat >"$work/src/DirMain.java" <<'EOF'
public class DirMain {
  public static void main(String[] args) { System.out.println("directory"); }
}
EOF
for class in SpaceHelper UnicodeHelper Main; do
  mkdir -p "$work/classes/$class"
done
javac -d "$work/classes/SpaceHelper" "$work/src/SpaceHelper.java"
javac -d "$work/classes/UnicodeHelper" "$work/src/UnicodeHelper.java"
javac -cp "$work/classes/SpaceHelper:$work/classes/UnicodeHelper" \
  -d "$work/classes/Main" "$work/src/Main.java"
javac -d "$classes" "$work/src/DirMain.java"
jar cf "$sibling/main.jar" -C "$work/classes/Main" .
jar cf "$spaced/space.jar" -C "$work/classes/SpaceHelper" .
jar cf "$unicode/unicode.jar" -C "$work/classes/UnicodeHelper" .

cp "$bin/recorder.exe" "$work/jdk/java.exe"
cp "$bin/recorder.exe" "$work/jdk/jar.exe"

# Writes the launcher copy bin/NAME.exe for a main class and a class path.
make_copy() {
  "$wine_run" "$bin/make_launcher.exe" "$(winpath "$bin/launcher.exe")" \
    "$(winpath "$work/out/bin/$1.exe")" \
    binary_type=Java workspace_name=ws symlink_runfiles_enabled=0 \
    "java_bin_path=$(winpath "$work/jdk/java.exe")" "java_start_class=$2" \
    "classpath=$3" jvm_flags= \
    "jar_bin_path=$(winpath "$work/jdk/jar.exe")" ||
    fail "make_launcher could not write the launcher copy $1"
}

# Runs bin/NAME.exe under Wine with launcher flags, the recorder being its
# JVM and its jar tool, and then Linux's java with the class path that the
# JVM got; sets `output` to what java printed. A classpath jar, which the
# launcher has removed again, is made anew from the jar manifest file that
# the recorder kept, by Linux's jar tool in the folder of the launcher. With
# a fourth argument "absent", java must not find the main class.
run_for_real() {
  local name=$1 main=$2 flags=$3 expect=${4:-}
  local tag=${flags//[\/ ]/_}
  local records="$work/$name$tag.txt" kept="$work/$name$tag.mf"
  KELVO_RECORDER_OUT=$(winpath "$records") \
    KELVO_RECORDER_KEEP_MANIFEST=$(winpath "$kept") \
    "$wine_run" "$(winpath "$work/out/bin/$name.exe")" $flags ||
    fail "the launcher copy $name failed (exit code $?)"
  local classpath
  classpath=$(grep -A1 -x 'arg=-classpath' "$records" | tail -n 1 |
    sed -e 's/^arg=//' -e 's/\\\\/\\/g')
  if [[ $flags == *--classpath_limit=* ]]; then
    case "$classpath" in
      Z:\\*-classpath.jar) ;;
      *) fail "$name got no classpath jar: $classpath" ;;
    esac
  fi
  classpath=${classpath//Z:/}
  classpath=${classpath//\\//}
  if [[ $flags == *--classpath_limit=* ]]; then
    [ "$(dirname "$classpath")" = "$work/out/bin" ] ||
      fail "the classpath jar is not beside the launcher: $classpath"
    [ ! -e "$classpath" ] || fail "the launcher left its classpath jar behind"
    [ -s "$kept" ] || fail "no jar manifest file was kept"
    echo "jar manifest file of $name:"
    cat "$kept"
    (cd "$work/out/bin" && jar cfm "$classpath" "$kept")
  else
    classpath=${classpath//;/:}
  fi
  if [ "$expect" = absent ]; then
    ! output=$(java -cp "$classpath" "$main" 2>&1) ||
      fail "java found $main through the class path $classpath"
    echo "java found no $main through $classpath, as it should not"
    return
  fi
  output=$(java -cp "$classpath" "$main") ||
    fail "java could not run $main from $classpath"
  echo "java printed for $name $flags: $output"
}

make_copy app Main "$(winpath "$sibling/main.jar");$(winpath "$spaced/space.jar");$(winpath "$unicode/unicode.jar")"
run_for_real app Main --classpath_limit=0
[ "$output" = "main space unicode" ] || fail "unexpected output: $output"

make_copy dir DirMain "$(winpath "$classes")"
for flags in "" --classpath_limit=0; do
  run_for_real dir DirMain "$flags"
  [ "$output" = "directory" ] || fail "unexpected output: $output"
done

# A relative class path entry (from --main_advice_classpath) names a
# directory under the current directory, on the command line and through the
# classpath jar alike, however it is spelled.
cat >"$work/src/RelMain.java" <<'EOF'
public class RelMain {
  public static void main(String[] args) { System.out.println("relative"); }
}
EOF
mkdir -p "$work/cwd/relcls" "$work/cwd/sub/relcls"
javac -d "$work/cwd/relcls" "$work/src/RelMain.java"
javac -d "$work/cwd/sub/relcls" "$work/src/RelMain.java"
make_copy rel RelMain "$(winpath "$sibling/main.jar")"
for entry in relcls relcls/ sub/relcls/; do
  for flags in "" --classpath_limit=0; do
    (cd "$work/cwd" &&
      run_for_real rel RelMain "$flags --main_advice_classpath=$entry" &&
      [ "$output" = "relative" ]) ||
      fail "the relative entry $entry did not reach java ($flags)"
  done
done

# The class path ends without a separator: java does not look into the
# current directory, where a stale or planted class may lie, unless it is
# named (as "--main_advice_classpath=." does).
cat >"$work/src/Planted.java" <<'EOF'
public class Planted {
  public static void main(String[] args) { System.out.println("planted"); }
}
EOF
mkdir -p "$work/plant"
javac -d "$work/plant" "$work/src/Planted.java"
make_copy plant Planted "$(winpath "$sibling/main.jar")"
for flags in "" --classpath_limit=0; do
  (cd "$work/plant" && run_for_real plant Planted "$flags" absent) ||
    fail "a class in the current directory was found ($flags)"
  (cd "$work/plant" &&
    run_for_real plant Planted "$flags --main_advice_classpath=." &&
    [ "$output" = "planted" ]) ||
    fail "--main_advice_classpath=. did not put the current directory back ($flags)"
done
