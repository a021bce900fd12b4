#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Vantrel needs, when any is missing. Runs as root or through
# sudo. Safe to run again: it installs nothing that is present.
#   scripts/setup-debian.sh          what building the programs and showing the demo need (./run.sh)
#   scripts/setup-debian.sh --test   that and scripts/packages-extra.txt, for the whole test
#                                    suite (./test.sh)
#   scripts/setup-debian.sh --ci     that and debootstrap, with which .ci/run makes the
#                                    Debian 13 system it runs the suite in as well
# The package names are those of Debian 12 (bookworm) and Debian 13 (trixie) alike, on amd64:
# unversioned where the release picks the version (llvm, clang).
set -euo pipefail

# On another system the names may not resolve, or resolve to versions the suite was never run
# with: say so before anything is installed, then try all the same.
. /etc/os-release 2>/dev/null || true
case "${ID:-}:${VERSION_ID:-}:$(dpkg --print-architecture 2>/dev/null)" in
debian:12:amd64 | debian:13:amd64) ;;
*)
  echo "setup: this is ${PRETTY_NAME:-an unknown system} on $(dpkg --print-architecture 2>/dev/null || uname -m)," \
    "but Vantrel's scripts support Debian 12 and Debian 13 on amd64 only; trying anyway," \
    "and some packages may be missing or differ" >&2
  ;;
esac

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libudev-dev
  llvm clang
  fonts-dejavu-core
  # The demo's start on a machine with no display: Xvfb, a click on BEGIN and a screenshot.
  xvfb xdotool imagemagick
)
case ${1:-} in
'') ;;
--test | --ci)
  [ "$1" = --ci ] && packages+=(debootstrap)
  while read -r p; do [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p"); done \
    < "$(dirname "$0")/packages-extra.txt"
  ;;
*) echo "usage: $0 [--test | --ci]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then as_root=(); elif command -v sudo >/dev/null; then as_root=(sudo); else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (wine32:i386) need it added to dpkg first.
for p in "${missing[@]}"; do
  case $p in
  *:*)
    arch=${p#*:}
    if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      "${as_root[@]}" dpkg --add-architecture "$arch"
    fi
    ;;
  esac
done

# Another apt (an unattended upgrade, a second setup) may hold the locks: wait for it, up to
# ten minutes. apt-get waits for dpkg's lock itself, but not for the package lists' lock,
# which `update` takes: that one is retried here.
wait_s=600
for ((waited = 0; ; waited += 5)); do
  if out=$("${as_root[@]}" apt-get update -qq 2>&1); then break; fi
  if ! grep -q "Could not get lock" <<<"$out" || [ $waited -ge $wait_s ]; then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  [ $waited -eq 0 ] && echo "setup: waiting for another apt to finish"
  sleep 5
done
"${as_root[@]}" apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=$wait_s "${missing[@]}"
