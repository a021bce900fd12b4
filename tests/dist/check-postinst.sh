#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's postinst applies the udev rule where a udev daemon runs, and only there.
# Each case runs the script in a private mount namespace whose /run is a fresh tmpfs, so the
# daemon's control socket is there or not as the case says, with stand-ins for udevadm and
# systemd-detect-virt that record what they were asked.
#   check-postinst.sh <postinst>
set -euo pipefail
postinst=$(realpath "$1")
if ! unshare -m true 2>/dev/null; then
  echo "no private mount namespace here (needs root); the postinst was not run" >&2
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# case name | udev socket | DPKG_ROOT | in a chroot | udevadm fails | expected calls
cases=(
  "udev running|yes||no|no|control --reload;trigger --subsystem-match=hidraw --action=change"
  "udevadm fails, the install goes on|yes||no|yes|control --reload;trigger --subsystem-match=hidraw --action=change"
  "no udev daemon (container)|no||no|no|"
  "chroot|yes||yes|no|"
  "dpkg --root install|yes|/srv/target|no|no|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name socket dpkg_root chroot udev_fails want <<<"$c"
  bin=$tmp/bin
  rm -rf "$bin" "$tmp/calls"
  mkdir -p "$bin"
  printf '#!/bin/sh\necho "$*" >>%s/calls\n%s\n' "$tmp" "$([ "$udev_fails" = yes ] && echo 'exit 1' || echo 'exit 0')" >"$bin/udevadm"
  printf '#!/bin/sh\n%s\n' "$([ "$chroot" = yes ] && echo 'exit 0' || echo 'exit 1')" >"$bin/systemd-detect-virt"
  chmod +x "$bin"/*
  status=0
  unshare -m sh -c '
    mount -t tmpfs tmpfs /run
    if [ "$1" = yes ]; then
      mkdir -p /run/udev
      python3 -c "import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET).bind(sys.argv[1])" /run/udev/control
    fi
    DPKG_ROOT=$2 PATH=$3:$PATH exec sh "$4" configure' sh "$socket" "$dpkg_root" "$bin" "$postinst" || status=$?
  got=$(paste -sd';' "$tmp/calls" 2>/dev/null || true)
  if [ "$status" != 0 ]; then
    echo "FAIL: $name: postinst exited with $status" >&2; fail=1
  elif [ "$got" != "$want" ]; then
    echo "FAIL: $name: udevadm was asked [$got], expected [$want]" >&2; fail=1
  else
    echo "ok: $name"
  fi
done
exit $fail
