#!/usr/bin/env bash
# Checks built Windows executables without running them: each must be a PE
# executable for the given processor that imports nothing but Windows system
# DLLs (so it is statically linked), of the subsystem its name gives: a
# name ending in "_gui.exe" (launcher_gui.exe) a windowed program, any other
# a console program. Prints each file's size.
# Usage: scripts/check-pe.sh x64|arm64 FILE...
set -euo pipefail
arch=${1:-}
case $arch in
  x64) machine=IMAGE_FILE_MACHINE_AMD64 ;;
  arm64) machine=IMAGE_FILE_MACHINE_ARM64 ;;
  *) echo "usage: $0 x64|arm64 FILE..." >&2; exit 2 ;;
esac
shift
readobj=$(command -v llvm-readobj || command -v llvm-readobj-14)
# The DLLs that every Windows installation has (the benchmark's size report
# counts the same ones as system DLLs).
system_dll='^(kernel32|kernelbase|ntdll|user32|advapi32|shell32|ole32|oleaut32|shlwapi|msvcrt|ucrtbase|api-ms-win-.*)\.dll$'
failed=0
for file in "$@"; do
  headers=$("$readobj" --file-headers --coff-imports "$file")
  problems=()
  grep -q "Machine: $machine " <<<"$headers" || problems+=("not a $arch executable")
  case $(basename "$file") in
    *_gui.exe) subsystem=GUI kind=windowed ;;
    *) subsystem=CUI kind=console ;;
  esac
  grep -q "Subsystem: IMAGE_SUBSYSTEM_WINDOWS_$subsystem " <<<"$headers" ||
    problems+=("not a $kind program")
  imports=$(sed -n 's/^ *Name: \(.*\.dll\)$/\1/ip' <<<"$headers" | sort -u | tr '\n' ' ' | sed 's/ $//')
  [ -n "$imports" ] || problems+=("no imports found")
  for dll in $imports; do
    grep -qiE "$system_dll" <<<"$dll" || problems+=("imports $dll")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    printf '%s: FAILED: %s\n' "$file" "$(IFS=';'; echo "${problems[*]}")"
    failed=1
  else
    printf '%s: %s %s executable, %s bytes, imports %s\n' \
      "$file" "$arch" "$kind" "$(stat -c %s "$file")" "$imports"
  fi
done
exit $failed
