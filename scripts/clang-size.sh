#!/usr/bin/env bash
# The size breakdown of a clang build's launcher.exe: links it once more with
# a linker map (zig's driver passes no map option to its linker, so the link
# is repeated with zig's lld-link and -MAP), writes the map beside the
# binary (launcher.exe.map) and prints the bytes of each part: our code, the
# standard library (libc++, libc++abi, libunwind), start-up and C runtime
# (the mingw-w64 objects, compiler-rt), and the rest by section (unwind
# tables, import tables, resources). Our code's share of the library's
# templates (strings, hash tables) is shown apart. Needs a built tree.
# Usage: scripts/clang-size.sh PRESET   (clang-x64, clang-arm64, ci-...)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
preset=${1:?usage: $0 PRESET}
tree=$PWD/build/$preset
exe=$tree/bin/launcher.exe
map=$exe.map
source cmake/zig/zig-env.sh
link_dir=$tree/launcher
[ -f "$link_dir/CMakeFiles/launcher.dir/link.txt" ] || {
  echo "no built tree at $tree" >&2; exit 1; }

# The link as CMake runs it, with zig's linker command shown, into a
# scratch file; then that linker command again with a map.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
link=$(sed -e "s|\.\./bin/launcher\.exe|$scratch/launcher.exe|" \
  -e 's|-Wl,--out-implib,[^ ]*||' "$link_dir/CMakeFiles/launcher.dir/link.txt")
(cd "$link_dir" && ZIG_VERBOSE_LINK=1 eval "$link") >"$scratch/link.log" 2>&1
lld_args=$(sed -n 's/^lld-link //p' "$scratch/link.log")
(cd "$link_dir" && "$zig" lld-link $lld_args "-MAP:$map")

# The map lists the section contributions (one line for neighbouring input
# sections of one name) and the public and static symbols. The bytes from
# each symbol to the next, within a contribution, belong to the symbol's
# object; those before a contribution's first symbol (constants without a
# name, such as string literals) are counted by the section's name.
hex='function hex(s, i, n) { n = 0; s = tolower(s)
  for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  return n }'
awk "$hex"'
  /Start +Length +Name/ { part = 1; next }
  /Publics by Value/ || /Static symbols/ { part = 2; next }
  /^ entry point/ { part = 0; next }
  part == 1 && $1 ~ /^[0-9a-f]+:[0-9a-f]+$/ && $2 ~ /H$/ {
    split($1, a, ":"); n = $2; sub(/H$/, "", n)
    printf "%s %s 0 %d %s\n", a[1], a[2], hex(n), $3 }
  part == 2 && $1 ~ /^[0-9a-f]+:[0-9a-f]+$/ && $1 !~ /^0000:/ {
    split($1, a, ":"); printf "%s %s 1 %s %s\n", a[1], a[2], $NF, $2 }
' "$map" | sort -k1,1 -k2,2 -k3,3n | awk "$hex"'
  function group(object, lib) {
    lib = object; sub(/:.*/, "", lib)
    # With link-time optimization our objects come out of one made by lld.
    if (lib == "objects" || lib ~ /^libkelvo_/ || lib ~ /\.lto\.obj$/) return "our code"
    if (lib == "c++") return "libc++"
    if (lib == "c++abi") return "libc++abi"
    if (lib == "unwind") return "libunwind"
    if (lib ~ /^(crt2\.obj|mingw32|mingwex|msvcrt-os|compiler_rt)$/) return "start-up and C runtime"
    # The map names the object made of the resources "internal .obj file
    # created from .res files".
    if (lib == "files") return "resources (manifest, version)"
    return "imports (" lib ")"
  }
  function close_piece(to) {
    if (open && to > piece) bytes[owner] += to - piece
    piece = to
  }
  # Zero-filled data (.bss) takes no bytes of the file.
  $3 == 0 { close_piece(end_); open = 0
            if ($4 > 0 && $5 !~ /^\.bss/) { open = 1; sec = $1; start = hex($2)
              end_ = start + $4; piece = start; full = $5; name = full
              sub(/\$.*/, "", name); owner = "(" name ")" }
            next }
  $3 == 1 && open && $1 == sec && hex($2) < end_ {
    close_piece(hex($2))
    owner = group($4)
    # Templates of the standard library, made in our objects (the symbol,
    # or the .text$ or .rdata$ section, carries the name).
    if (owner == "our code" && ($5 ~ /^_ZN?K?St3__1/ || full ~ /\$_ZN?K?St3__1/))
      owner = "libc++ templates made in our code" }
  END { close_piece(end_); for (k in bytes) printf "%8d  %s\n", bytes[k], k }
' | sort -rn
echo "launcher.exe: $(stat -c %s "$exe") bytes in all (the rest: headers, import tables, alignment); map: $map"
