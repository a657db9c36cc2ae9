#!/usr/bin/env bash
# Clears the link time stamp and the checksum in the PE header of each file
# given, so that two builds of one commit give the same bytes (zig's linker
# has no option to leave the stamp out). A checksum of 0 means "none", which
# is what executables carry anyway; nothing else in the file depends on
# either field.
set -euo pipefail
for file in "$@"; do
  # Little-endian 32-bit value at a byte offset.
  u32() { od -An -tu4 -j "$1" -N4 "$file" | tr -d ' '; }
  pe=$(u32 60)
  if [ "$(od -An -c -j "$pe" -N4 "$file" | tr -d ' ')" != 'PE\0\0' ]; then
    echo "$file: no PE header" >&2
    exit 1
  fi
  zero4() { printf '\0\0\0\0' | dd of="$file" bs=1 seek="$1" conv=notrunc status=none; }
  zero4 $((pe + 8))        # COFF header: TimeDateStamp
  zero4 $((pe + 24 + 64))  # optional header: CheckSum
done
