#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One Wine session for a test run: a private Xvfb display and a private WINEPREFIX under the
# build tree, with a persistent wineserver, so the Windows test programs start quickly.
#   wine.sh start          the fixture's set-up: Xvfb on a free display, wineserver, prefix
#   wine.sh run EXE ARGS   runs EXE in the session (its exit status is the test's)
#   wine.sh stop           the fixture's clean-up: ends the wineserver and Xvfb
# VANTREL_WINE_STATE names the session's folder (the prefix, the display, the Xvfb pid).
set -euo pipefail
state=${VANTREL_WINE_STATE:?VANTREL_WINE_STATE names the session folder}
export WINEPREFIX=$state/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer dialog: the test programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

session() {
  [ -f "$state/display" ] || { echo "wine.sh: no session in $state (start it first)" >&2; exit 1; }
  DISPLAY=:$(cat "$state/display")
  export DISPLAY
}

case ${1:-} in
start)
  mkdir -p "$WINEPREFIX"
  "$0" stop >/dev/null 2>&1 || true
  # Xvfb picks a free display itself and writes its number; it and the wineserver keep no
  # descriptor of ours, so CTest does not wait on them.
  rm -f "$state/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 3>"$state/display.tmp" &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/display.tmp" ] && break
    sleep 0.1
  done
  [ -s "$state/display.tmp" ] || { echo "wine.sh: Xvfb did not start" >&2; exit 1; }
  tr -d '\n' <"$state/display.tmp" >"$state/display"
  rm -f "$state/display.tmp"
  session
  wineserver -p </dev/null >/dev/null 2>&1
  # A new prefix is made once; later runs reuse it. Either way wineboot starts the session's
  # services here, with no descriptor of ours: started later by a test program, they would
  # inherit its output and CTest would wait for them to close it.
  if [ ! -f "$state/prefix.ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
    touch "$state/prefix.ready"
  else
    wineboot </dev/null >/dev/null 2>&1
  fi
  echo "wine.sh: session on display :$(cat "$state/display"), prefix $WINEPREFIX"
  ;;
run)
  shift
  session
  exec wine "$@"
  ;;
stop)
  if [ -f "$state/display" ]; then
    session
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid"
  fi
  rm -f "$state/display"
  ;;
*)
  echo "usage: wine.sh start|run EXE [ARGS...]|stop" >&2
  exit 2
  ;;
esac
