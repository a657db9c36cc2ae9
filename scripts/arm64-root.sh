#!/usr/bin/env bash
# Makes the arm64 root in which the ARM64 tests run, when it is missing:
# Debian's own arm64 Wine (the same version as the x64 one), unpacked from
# Debian's packages on this machine, without emulating anything. The host's
# apt, with a state of its own beside the root (the host's dpkg and apt
# state stay untouched), downloads the arm64 packages, and dpkg-deb unpacks
# them. No maintainer scripts run; Wine needs none. Called by
# scripts/bootstrap.sh --arm64.
# Usage: scripts/arm64-root.sh [ROOT]   (default: KELVO_ARM64_ROOT, or build/arm64-root)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(realpath -m "${1:-${KELVO_ARM64_ROOT:-build/arm64-root}}")
# Ready when Wine and the ln that the tests start are there (bin/ln: the
# packages unpack their /bin into a folder of its own, not into usr/bin).
ready() { [ -x "$root/usr/lib/wine/wine64" ] && [ -x "$root/bin/ln" ]; }
ready && exit 0
# One maker at a time: a second run waits and then finds the root ready,
# rather than removing it under the first run's feet.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
ready && exit 0

echo "Making the arm64 root $root (once)..."
apt_dir=$root.apt
rm -rf "$apt_dir" "$root"
mkdir -p "$apt_dir"/state/lists/partial "$apt_dir"/cache/archives/partial \
  "$apt_dir"/etc/sources.list.d "$apt_dir"/etc/preferences.d "$apt_dir"/etc/apt.conf.d
touch "$apt_dir"/state/status
cp /etc/apt/sources.list.d/*.sources "$apt_dir"/etc/sources.list.d/ 2>/dev/null || true
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$apt_dir"/etc/
cat >"$apt_dir"/apt.conf <<CONF
Dir::Etc "$apt_dir/etc";
Dir::State "$apt_dir/state";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
APT::Install-Recommends "false";
CONF
export APT_CONFIG=$apt_dir/apt.conf
apt-get update -qq
# wine64: the loader, wineserver and every DLL; libc-bin: the C.UTF-8
# locale, without which Wine mangles file names outside ASCII; coreutils:
# the ln and rm that tests start through Wine to make what Win32 cannot
# make under Wine (a directory link).
apt-get install --download-only -y -qq wine64 libc-bin coreutils >/dev/null

# Unpacked into a folder beside the root and moved at the end, so that an
# interrupted run leaves no half root behind.
partial=$root.partial
rm -rf "$partial"
mkdir -p "$partial"/usr/bin "$partial"/usr/lib "$partial"/usr/sbin
for d in bin lib sbin; do ln -s usr/$d "$partial/$d"; done
for deb in "$apt_dir"/cache/archives/*.deb; do dpkg-deb -x "$deb" "$partial"; done
mkdir -p "$partial"/proc "$partial"/sys "$partial"/dev "$partial"/tmp "$partial"/etc
cp /etc/passwd /etc/group "$partial"/etc/
mv "$partial" "$root"
rm -rf "$apt_dir"
echo "arm64 root ready: $root ($(du -sh "$root" | cut -f1))"
