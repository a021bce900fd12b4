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

# udev itself must accept the rule: udevadm reports every key it cannot parse. It reads the
# rule from /run/udev/rules.d, on a /run of its own in a private mount namespace, so the
# running system never sees it.
rule=$scratch/usr/lib/udev/rules.d/70-vantrel.rules
if [ -f "$rule" ] && command -v udevadm >/dev/null && unshare -m true 2>/dev/null; then
  out=$(unshare -m sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/udev/rules.d &&
        cp "$1" /run/udev/rules.d/ && udevadm test --action=add /sys/class/net/lo 2>&1' sh "$rule")
  grep -q 'Reading rules file: /run/udev/rules.d/70-vantrel.rules' <<<"$out" ||
    { echo "FAIL: udevadm did not read the rule" >&2; exit 1; }
  if grep '70-vantrel.rules:' <<<"$out" >&2; then
    echo "FAIL: udevadm does not accept the rule" >&2; exit 1
  fi
  echo "udev rule: accepted by udevadm $(udevadm --version)"
else
  echo "note: no udevadm or no mount namespace here; the rule's syntax was not checked by udev" >&2
fi
echo "install tree: $(wc -l < "$build/dist/install-manifest.txt") files, as listed"
