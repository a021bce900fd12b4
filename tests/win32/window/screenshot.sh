#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the driver through a whole run of vantrel-demo.exe and, while the program reads, saves
# a picture of its window as OUT_DIR/vantrel-demo-wine.png.
#   screenshot.sh WINE_SH BIN_DIR OUT_DIR
set -euo pipefail
wine_sh=$1 bin=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
cd "$bin"
"$wine_sh" run vantrel-driver.exe demo vantrel-demo.exe "Z:${out//\//\\}" &
driver=$!
for _ in $(seq 600); do
  [ -e "$out/reading" ] && break
  kill -0 "$driver" 2>/dev/null || break
  sleep 0.1
done
if [ -e "$out/reading" ]; then
  DISPLAY=:$(cat "$VANTREL_WINE_STATE/display")
  export DISPLAY
  window=$(xdotool search --name '^Vantrel$' 2>/dev/null | head -n 1 || true)
  import -window "${window:-root}" "$out/vantrel-demo-wine.png" || echo "screenshot.sh: no picture taken" >&2
  touch "$out/go"
fi
wait "$driver"
