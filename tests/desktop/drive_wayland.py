#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Drives the real Vantrel window as a native Wayland client of weston.

Run inside a D-Bus session of its own:

    dbus-run-session -- /usr/bin/python3 drive_wayland.py PROGRAM SCREENSHOT APP-ID

It starts weston (pixman renderer, a private runtime directory and socket) and the
accessibility bus, then PROGRAM on Qt's wayland platform, with no X display of its own. It
reads what the program asks of the compositor from the client's protocol log (the app id of
its desktop entry; a minimum size equal to the maximum), finds the dialog on the
accessibility bus, walks to BEGIN with Tab, presses BEGIN, reads the lists until a report
shows, saves a screenshot through weston's screenshooter, presses STOP, clicks the maximise
button of Qt's own title bar (which Qt draws whatever the window asks for) and expects the
program to run on at its size, then clicks the close box and expects the program to end.

Weston runs on its X11 backend, in an X server of the test's own: its headless backend has
no input devices, so nothing could reach the title bar or the keyboard focus, and the
maximise and the close are exactly what must be tried for real. The program itself speaks
only Wayland.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_dialog as dd  # noqa: E402
from drive_dialog import Failure, log, run, wait_for  # noqa: E402
from gi.repository import Atspi  # noqa: E402

OVERALL_TIMEOUT = 120
SOCKET = "vantrel-wayland"
WIDTH, HEIGHT = 1024, 768
PANEL = 32  # weston's panel along the top, whose clock changes on its own
# Qt's title bar on Wayland: buttons 18 pixels wide, 5 apart, 8 from the right edge, in a
# bar 30 pixels high.
CLOSE_FROM_RIGHT, MAXIMISE_FROM_RIGHT, BUTTON_Y = 17, 40, 15
# The compositor's configure of the toplevel in the client's protocol log (WAYLAND_DEBUG):
# width, height and the states' array. libwayland names an object interface@id up to 1.22
# and interface#id from 1.23 on.
CONFIGURE = re.compile(r"xdg_toplevel[@#]\d+\.configure\((\d+), (\d+), array\[(\d+)\]\)")


def start_weston(session):
    env = dict(session.env)
    session.start("weston", ["weston", "--backend=x11-backend.so", "--use-pixman",
                             f"--width={WIDTH}", f"--height={HEIGHT}", f"--socket={SOCKET}",
                             "--idle-time=0",
                             # --debug is what lets a client take screenshots
                             "--debug"], env=env)
    sock = os.path.join(session.env["XDG_RUNTIME_DIR"], SOCKET)
    wait_for("weston's socket", lambda: os.path.exists(sock), 10)
    log("weston up")


def steady_desktop(session):
    """The empty desktop once the shell has drawn it: wallpaper and panel, the same on two
    screenshots running."""
    last = [None]

    def drawn():
        shot = screenshot(session, "desktop")
        if not shot or os.path.getsize(shot) < 10000:  # still black
            return None
        with open(shot, "rb") as f:
            data = f.read()
        steady = data == last[0]
        last[0] = data
        return shot if steady else None

    return wait_for("weston's desktop drawn", drawn, 20, interval=0.2)


def client_env(session):
    env = dict(session.env)
    env["WAYLAND_DISPLAY"] = SOCKET
    env.pop("DISPLAY", None)
    return env


def screenshot(session, name):
    """A screenshot of the whole output through weston's screenshooter; its path or None."""
    where = tempfile.mkdtemp(prefix=f"shot-{name}-", dir=session.workdir)
    r = subprocess.run(["weston-screenshooter"], cwd=where, env=client_env(session),
                       capture_output=True, text=True, timeout=20)
    shots = glob.glob(os.path.join(where, "*.png"))
    if r.returncode != 0 or not shots:
        return None
    return shots[0]


def window_box(session, desktop, name):
    """Where the window is on the output, title bar included: what differs from the empty
    desktop, below the panel."""
    shot = screenshot(session, name)
    if not shot:
        raise Failure("weston's screenshooter took no screenshot")
    diff = os.path.join(session.workdir, f"diff-{name}.png")
    subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", desktop, shot, "-compose", "Src",
                    "-highlight-color", "white", "-lowlight-color", "black", diff],
                   env=session.env, capture_output=True, timeout=20)
    run(["mogrify", "-crop", f"{WIDTH}x{HEIGHT - PANEL}+0+{PANEL}", "+repage", diff], session.env)
    box = run(["identify", "-format", "%@", diff], session.env).strip()
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", box)
    if not m:
        raise Failure(f"the window is not on the screen ({box!r})")
    w, h, x, y = (int(v) for v in m.groups())
    return x, y + PANEL, w, h, shot


def point(session, x, y):
    # Weston's X11 backend follows the X pointer's moves from where its own pointer is, and
    # holds it at the output's edges: from the top-left corner, a move lands where asked.
    run(["xdotool", "mousemove", "--sync", "0", "0"], session.env)
    run(["xdotool", "mousemove", "--sync", str(x), str(y)], session.env)
    time.sleep(0.1)


def click(session, x, y):
    point(session, x, y)
    run(["xdotool", "click", "1"], session.env)


def protocol(session):
    return session.log_text("program")


def drive(program, shot, app_id, session):
    dd.start_x(session)
    dd.start_accessibility_bus(session)
    start_weston(session)
    desktop = steady_desktop(session)

    env = client_env(session)
    env["QT_QPA_PLATFORM"] = "wayland"
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    # The client's side of the protocol, to see what it asks of the compositor.
    env["WAYLAND_DEBUG"] = "client"
    prog = session.start("program", [program], env=env)

    def alive():
        if prog.poll() is not None:
            raise Failure(f"{program} ended ({prog.returncode}):\n"
                          + "\n".join(protocol(session).splitlines()[-15:]))
        return True

    app, dialog = wait_for("the dialog on the accessibility bus",
                           lambda: alive() and dd.find_dialog(prog.pid), 20)
    found = wait_for("the eleven controls",
                     lambda: (f := dd.controls_of(dialog)) and len(f) >= len(dd.CONTROLS) and f, 10)
    got = sorted((kind, name) for kind, name, _ in found)
    if got != sorted(dd.CONTROLS):
        raise Failure(f"controls by role and name: {got}")
    by_name = {(kind, name): acc for kind, name, acc in found}
    status, report = by_name[("list", "Status")], by_name[("list", "Report")]
    log("dialog and its eleven controls on the accessibility bus")

    # What the window asked of the compositor.
    text = protocol(session)
    ids = re.findall(r'set_app_id\("([^"]*)"\)', text)
    if ids != [app_id]:
        raise Failure(f"the window's app ids are {ids}, not [{app_id!r}]")
    mins = re.findall(r"set_min_size\((\d+), (\d+)\)", text)
    maxs = re.findall(r"set_max_size\((\d+), (\d+)\)", text)
    if not mins or mins[-1] != maxs[-1] or mins[-1] == ("0", "0"):
        raise Failure(f"the window's size is not fixed: min {mins}, max {maxs}")
    log(f"app id {app_id}, fixed size {mins[-1][0]}x{mins[-1][1]}")

    fixed = tuple(int(v) for v in mins[-1])
    last = [None]

    def window_drawn():
        # The whole window, title bar and all, the same on two screenshots running.
        alive()
        box = window_box(session, desktop, "window")[:4]
        steady = box == last[0] and box[2] >= fixed[0] and box[3] >= fixed[1]
        last[0] = box
        return box if steady else None

    x, y, w, h = wait_for("the window on the screen", window_drawn, 10)
    log(f"window with its title bar at {x},{y} {w}x{h}")

    # The keyboard: Tab from Left to Right, the status list, BEGIN.
    point(session, x + w // 2, y + h + 20)
    left = by_name[("push button", "Left")]
    wait_for("the focus on Left", lambda: alive() and left.get_state_set().contains(Atspi.StateType.FOCUSED), 10)
    for _ in range(3):
        run(["xdotool", "key", "Tab"], session.env)
    begin = by_name[("push button", "BEGIN")]
    wait_for("the focus on BEGIN after three Tabs",
             lambda: alive() and begin.get_state_set().contains(Atspi.StateType.FOCUSED), 5)
    log("three Tabs: the focus is on BEGIN")

    heard = dd.Heard()
    begin.do_action(0)
    lines = wait_for("'Mouse detected', 'Create Reading' and the length",
                     lambda: alive() and (l := dd.lines_of(status))[:2] == ["Mouse detected", "Create Reading"]
                     and len(l) >= 3 and l, 10)
    length = int(lines[2])

    def report_shown():
        alive()
        values = dd.lines_of(report)
        return values if len(values) == length and all(v.isdigit() for v in values) else None

    first = wait_for(f"a report of {length} bytes", report_shown, 10)
    wait_for("the next, different report", lambda: (v := report_shown()) and v != first and v, 10)
    log(f"reading: {lines}, report {report_shown()}")
    reading = screenshot(session, "reading")
    if not reading:
        raise Failure("weston's screenshooter took no screenshot")
    shutil.copyfile(reading, shot + ".tmp.png")
    run(["mogrify", "-crop", f"{w}x{h}+{x}+{y}", "+repage", shot + ".tmp.png"], session.env)
    os.replace(shot + ".tmp.png", shot)
    log(f"screenshot: {shot}")

    # The maximise button Qt draws on its own: the compositor maximises, and the program
    # must neither die of the size it is given nor stay at it, while it reads on.
    configures = len(CONFIGURE.findall(protocol(session)))
    log("click the title bar's maximise button")
    click(session, x + w - MAXIMISE_FROM_RIGHT, y + BUTTON_Y)

    def maximised_seen():
        alive()
        later = CONFIGURE.findall(protocol(session))[configures:]
        return later if any(int(w_) > w for w_, _, _ in later) else None

    later = wait_for("the compositor's maximised configure", maximised_seen, 10)
    log(f"compositor configures after the click: {later}")
    time.sleep(0.5)
    alive()
    nx, ny, nw, nh, _ = wait_for("the window back at its size",
                                 lambda: alive() and (b := window_box(session, desktop, "after"))
                                 and b[2:4] == (w, h) and b, 10)
    # Reports still come in and are drawn: a repaint at the wrong size is what ends the
    # connection, so the check runs while the window keeps changing.
    shown = report_shown()
    wait_for("a later report after the maximise", lambda: (v := report_shown()) and v != shown and v, 10)
    log(f"the program runs on, back at {nw}x{nh}, still reading")

    by_name[("push button", "STOP")].do_action(0)
    lines = wait_for("'Terminated reading'",
                     lambda: alive() and (l := dd.lines_of(status))[-1:] == ["Terminated reading"] and l, 10)
    wait_for("the status lines to be announced",
             lambda: heard.added["Status"][-1:] == ["Terminated reading"], 5)
    heard.close()
    if heard.added["Status"] != lines:
        raise Failure(f"a screen reader heard {heard.added['Status']}, not {lines}")
    log(f"stopped: {lines}, every status line announced")

    log("click the title bar's close box")
    t = time.monotonic()
    click(session, nx + nw - CLOSE_FROM_RIGHT, ny + BUTTON_Y)
    try:
        code = prog.wait(timeout=3.0)
    except subprocess.TimeoutExpired:
        raise Failure("the program was still running three seconds after the close box")
    log(f"program ended {1000 * (time.monotonic() - t):.0f} ms after the click, exit code {code}")
    if code != 0:
        raise Failure(f"the program ended with {code}:\n"
                      + "\n".join(protocol(session).splitlines()[-15:]))
    if "error" in "".join(l for l in protocol(session).splitlines() if "wl_display" in l):
        raise Failure("the compositor reported a protocol error")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("screenshot")
    ap.add_argument("app_id")
    args = ap.parse_args()

    def on_failure(session):
        failed = screenshot(session, "failed") if session.env.get("DISPLAY") else None
        if failed:
            keep = os.path.splitext(args.screenshot)[0] + "-failed.png"
            shutil.copyfile(failed, keep)
            print(f"screen at failure: {keep}", file=sys.stderr)
        print("--- weston ---\n" + session.log_text("weston")[-2000:], file=sys.stderr)

    return dd.run_driver("vantrel-wayland-",
                         ("Xvfb", "weston", "weston-screenshooter", "xdotool", "compare", "identify", "mogrify"),
                         OVERALL_TIMEOUT,
                         lambda session: drive(os.path.abspath(args.program), os.path.abspath(args.screenshot),
                                               args.app_id, session),
                         on_failure)


if __name__ == "__main__":
    sys.exit(main())
