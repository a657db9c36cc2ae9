#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. Idempotent: it
# asks apt only when something is missing.
set -euo pipefail

packages=(
  cmake
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-x86-64
  googletest
  wine
  wine64
  default-jdk-headless
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v java >/dev/null && command -v jar >/dev/null && missing=("${missing[@]/default-jdk-headless}")
read -r -a missing <<<"${missing[*]:-}"

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
