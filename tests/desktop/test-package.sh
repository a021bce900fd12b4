#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package: built by CPack, its Depends taken from what the programs link, installed
# into a scratch root with its own dpkg database (the real system is never touched), checked,
# and purged without leaving anything behind.
#   test-package.sh <build-dir> <scratch-dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 scratch=$2
ico=$here/../../res/Vantrel.ico
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/out"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = vantrel ] || bad "package name is not vantrel"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || bad "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || bad "no description"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

# Every library a packaged program links must be in Depends, through the package that
# provides it on this system: the line is derived, not written by hand.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg-deb -x "$deb" "$scratch/x"
ldconfig -p >"$scratch/ld.cache"
dep_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//; s/:.*//' | sort -u)
for prog in "$scratch"/x/usr/bin/*; do
  for lib in $(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v l="$lib" '$1 == l && /x86-64/ { print $NF; exit }' "$scratch/ld.cache")
    [ -n "$path" ] || { bad "$(basename "$prog"): $lib not found on this system"; continue; }
    owner=""
    for p in "$path" "$(realpath "$path")" "${path#/usr}" "/usr${path}"; do
      owner=$(dpkg -S "$p" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || { bad "$(basename "$prog"): no package owns $path"; continue; }
    grep -qx "$owner" <<<"$dep_names" || bad "$(basename "$prog") links $lib ($owner), not in Depends"
  done
done
grep -qx libqt6widgets6 <<<"$dep_names" || bad "Depends lacks Qt 6 Widgets"

dpkg_root=(dpkg --root="$root" --log="$scratch/dpkg.log" --force-not-root)
"${dpkg_root[@]}" --force-depends -i "$deb" >"$scratch/dpkg-install.log" 2>&1 ||
  { cat "$scratch/dpkg-install.log" >&2; exit 1; }
[ "$("${dpkg_root[@]}" -s vantrel 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  bad "vantrel not recorded as installed"
"$here/check-install.sh" "$root/usr" "$build/dist/install-manifest.txt" "$build/dist/programs.txt" "$ico" ||
  bad "installed files"
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr ! -name var)
[ -z "$outside" ] || bad "package puts files outside /usr: $outside"

"${dpkg_root[@]}" --purge vantrel >"$scratch/dpkg-purge.log" 2>&1 ||
  { cat "$scratch/dpkg-purge.log" >&2; exit 1; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || bad "left behind after purge: $left"
ls "$root/var/lib/dpkg/info" | grep -q '^vantrel\.' && bad "dpkg still keeps vantrel's file lists"
"${dpkg_root[@]}" -s vantrel >/dev/null 2>&1 && bad "vantrel still known to dpkg after purge"
[ $fail -eq 0 ] && echo "package installs, checks and purges cleanly"
exit $fail
