#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Vantrel needs to build, run and test, when any is missing.
# Runs as root or through sudo. Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libudev-dev
  llvm-14 clang-14 libclang-rt-14-dev
  libgtest-dev googletest
  fonts-dejavu-core
  xvfb x11-utils xdotool imagemagick
)
# Extra packages the rest of the suite adds (the VM test, the desktop test).
if [ -f "$(dirname "$0")/packages-extra.txt" ]; then
  while read -r p; do [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p"); done \
    < "$(dirname "$0")/packages-extra.txt"
fi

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
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
