#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` into a scratch prefix gives exactly the files the build lists, each sound.
#   test-install.sh <build-dir> <scratch-dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 scratch=$2
ico=$here/../../res/Vantrel.ico
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
"$here/check-install.sh" "$scratch/usr" "$build/dist/install-manifest.txt" "$build/dist/programs.txt" "$ico"

# udev itself must read the rule where this build installs it and accept it: udevadm
# reports every key it cannot parse. The build's own prefix counts (the default, /usr/local,
# unless configured otherwise), so the README's "sudo cmake --install build" is checked as
# it stands. The rule goes into that folder on a tmpfs of a private mount namespace, so the
# running system never sees it.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
rules_dir=$prefix/lib/udev/rules.d
DESTDIR=$scratch/destdir cmake --install "$build" >/dev/null
rule=$scratch/destdir$rules_dir/70-vantrel.rules
[ -f "$rule" ] || { echo "FAIL: no udev rule at $rules_dir with the build's prefix $prefix" >&2; exit 1; }
case $rules_dir in
  /usr/lib/udev/rules.d|/usr/local/lib/udev/rules.d) ;;
  *) echo "note: prefix $prefix: udev does not read $rules_dir; the rule was not checked by udev" >&2
     rules_dir="" ;;
esac
if [ -n "$rules_dir" ] && command -v udevadm >/dev/null && unshare -m true 2>/dev/null; then
  mount_at=$rules_dir
  while [ ! -d "$mount_at" ]; do mount_at=$(dirname "$mount_at"); done
  out=$(unshare -m sh -c 'mount -t tmpfs tmpfs "$1" && mkdir -p "$2" && cp "$3" "$2/" &&
        udevadm test --action=add /sys/class/net/lo 2>&1' sh "$mount_at" "$rules_dir" "$rule")
  grep -q "Reading rules file: $rules_dir/70-vantrel.rules" <<<"$out" ||
    { echo "FAIL: udevadm did not read the rule from $rules_dir" >&2; exit 1; }
  if grep '70-vantrel.rules:' <<<"$out" >&2; then
    echo "FAIL: udevadm does not accept the rule" >&2; exit 1
  fi
  echo "udev rule: read from $rules_dir and accepted by udevadm $(udevadm --version)"
else
  [ -z "$rules_dir" ] || echo "note: no udevadm or no mount namespace here; the rule was not checked by udev" >&2
fi
echo "install tree: $(wc -l < "$build/dist/install-manifest.txt") files, as listed"
