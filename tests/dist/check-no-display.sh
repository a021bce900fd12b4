#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts a program where there is no display to open, each way a user meets it, and
# expects one line of the program's own on stderr and exit status 1 each time (Qt alone
# aborts with a hint about reinstalling). The line may end with the program's own way to
# run without a display.
#   check-no-display.sh <program>
set -u
program=$1
name=$(basename "$program")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# An X display number with no server behind it.
n=65000
while [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done

expected="^$name: no display could be opened \\(.*\\); set DISPLAY \\(X11\\) or WAYLAND_DISPLAY \\(Wayland\\) to a display you may use(, or .*)?\$"
failed=0
check() {
  what=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" \
    timeout 60 "$program" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  lines=$(wc -l <"$tmp/err")
  if [ "$rc" -eq 1 ] && [ "$lines" -eq 1 ] && grep -Eq "$expected" "$tmp/err"; then
    echo "ok: $what: $(cat "$tmp/err")"
  else
    echo "FAIL: $what: exit status $rc, $lines lines on stderr:"
    cat "$tmp/err"
    failed=1
  fi
}
check "no display named"
check "an X display with no server" DISPLAY=:$n
check "a Wayland socket that is not there" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$tmp/no-such-socket"
exit $failed
