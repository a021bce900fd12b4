#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the viewer built in <build dir> (vantrel-demo, or vantrel where the demo is not
# built). On a desktop it simply runs it. With no display it runs it on a private Xvfb,
# presses BEGIN with the mouse as a user would, waits a second, saves a screenshot under
# the build folder and prints where.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

program=$build/vantrel-demo
[ -x "$program" ] || program=$build/vantrel
if [ ! -x "$program" ]; then
  echo "run-program: no vantrel-demo or vantrel in $build" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "run-program: $tool is missing (scripts/setup-debian.sh installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  local rc=$?
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "run-program: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

"$program" >"$tmp/program.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "run-program: the Vantrel window did not appear" >&2
  cat "$tmp/program.log" >&2
  exit 1
fi
sleep 0.5

# BEGIN sits at (45, 7), 50 x 14 in the template's 173 x 207 dialog units: click its middle,
# whatever the font makes of a dialog unit.
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$((X + WIDTH * 70 / 173))
y=$((Y + HEIGHT * 14 / 207))
xdotool mousemove --sync "$x" "$y" click 1
sleep 1

shot=$build/vantrel-screenshot.png
import -window "$window" "$shot"
echo "Screenshot of $(basename "$program") after BEGIN: $shot"
