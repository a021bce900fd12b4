#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package: built from debian/ by dpkg-buildpackage as a maintainer builds it (on a
# copy of the source tree, tests skipped), judged by lintian, its Depends checked against
# what the programs link, installed into a scratch root with its own dpkg database (the real
# system is never touched), checked, and purged without leaving anything behind.
#   test-package.sh <build-dir> <scratch-dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$1 scratch=$2
ico=$src/res/Vantrel.ico
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# dpkg-buildpackage builds inside the source tree and writes beside it: give it a copy, without
# the build folders and with no debhelper leftovers, so the checkout stays as it is.
tar -C "$src" --exclude-vcs --exclude='./build*' --exclude='./obj-*' --exclude='./.cache' --exclude='./debian/build' \
    --exclude='./debian/.debhelper' --exclude='./debian/vantrel' --exclude='./debian/tmp' -cf - . |
  tar -C "$scratch/src" -xf -
jobs=${VANTREL_PACKAGE_JOBS:-2}
(cd "$scratch/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
   dpkg-buildpackage -us -uc -b -Pnocheck) >"$scratch/build.log" 2>&1 ||
  { tail -n 60 "$scratch/build.log" >&2; echo "FAIL: dpkg-buildpackage" >&2; exit 1; }
debs=("$scratch"/vantrel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one vantrel .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
changes=("$scratch"/vantrel_*.changes)
echo "package: $(basename "$deb")"

# Every compile and link line carries Debian's hardening flags: the project's CMake must
# never replace them.
grep -q -- '-fstack-protector-strong' "$scratch/build.log" || bad "no stack protector in the build"
grep -q -- '-D_FORTIFY_SOURCE=' "$scratch/build.log" || bad "no fortify in the build"

# lintian as a Debian maintainer runs it, every tag shown: errors and warnings fail, and
# what remains is printed for the record.
if command -v lintian >/dev/null; then
  lintian_out=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning \
                  "${changes[0]}" 2>&1 | grep -v '^running with root privileges' || true)
  [ -z "$lintian_out" ] || echo "lintian: $lintian_out"
  if grep -Eq '^[EW]: ' <<<"$lintian_out"; then bad "lintian reports errors or warnings"; fi
  echo "lintian --pedantic: $(grep -c '^[A-Z]: ' <<<"$lintian_out" || true) tags"
else
  echo "note: lintian is not installed; the package was not judged by it" >&2
fi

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
for prog in "$scratch"/x/usr/bin/*; do
  readelf -d "$prog" | grep -q 'BIND_NOW' || bad "$(basename "$prog") is not linked with BIND_NOW"
done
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
# The Qt plugins are loaded at run time, so no library link names them: the X11 and the
# Wayland platform plugins, and the font the dialog is measured in.
for p in libqt6widgets6 qt6-qpa-plugins qt6-wayland fonts-dejavu-core; do
  grep -qx "$p" <<<"$dep_names" || bad "Depends lacks $p"
done
dpkg-deb -e "$deb" "$scratch/control"
grep -q 'udevadm trigger --subsystem-match=hidraw --action=change' "$scratch/control/postinst" 2>/dev/null ||
  bad "the package does not apply its udev rule to devices already present"

dpkg_root=(dpkg --root="$root" --log="$scratch/dpkg.log" --force-not-root)
# The maintainer scripts run outside the scratch root, which has no shell; with DPKG_ROOT set
# they must leave the running system alone.
"${dpkg_root[@]}" --force-depends --force-script-chrootless -i "$deb" >"$scratch/dpkg-install.log" 2>&1 ||
  { cat "$scratch/dpkg-install.log" >&2; exit 1; }
[ "$("${dpkg_root[@]}" -s vantrel 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  bad "vantrel not recorded as installed"
# The package holds what `cmake --install` does, with the manual pages compressed and the
# copyright and changelog Debian asks for.
{
  sed 's|^\(share/man/.*\)$|\1.gz|' "$build/dist/install-manifest.txt"
  printf 'share/doc/vantrel/copyright\nshare/doc/vantrel/changelog.gz\n'
} | grep -v '^$' | sort >"$scratch/package-manifest.txt"
"$here/check-install.sh" "$root/usr" "$scratch/package-manifest.txt" "$build/dist/programs.txt" "$ico" ||
  bad "installed files"
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr ! -name var)
[ -z "$outside" ] || bad "package puts files outside /usr: $outside"

"${dpkg_root[@]}" --force-script-chrootless --purge vantrel >"$scratch/dpkg-purge.log" 2>&1 ||
  { cat "$scratch/dpkg-purge.log" >&2; exit 1; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || bad "left behind after purge: $left"
ls "$root/var/lib/dpkg/info" | grep -q '^vantrel\.' && bad "dpkg still keeps vantrel's file lists"
"${dpkg_root[@]}" -s vantrel >/dev/null 2>&1 && bad "vantrel still known to dpkg after purge"
[ $fail -eq 0 ] && echo "package installs, checks and purges cleanly"
exit $fail
