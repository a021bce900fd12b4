#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Drives the real Vantrel window as a user and a screen reader would.

Run inside a D-Bus session of its own:

    dbus-run-session -- /usr/bin/python3 drive_dialog.py PROGRAM SCREENSHOT [DESKTOP-ENTRY]

It starts an X server (Xvfb), the accessibility bus and openbox with its stock
configuration, then PROGRAM. It finds the dialog on the accessibility bus with its eleven
controls, checks the frame the window asks for and what openbox then allows, asks openbox to
maximise, fullscreen and (as openbox offers it) minimise the window and expects the program to
run on at its size, walks to BEGIN with Tab, clicks it with a real pointer event where the
button is on the screen, reads both lists through the accessibility bus until a report shows
(and hears their changes as a screen reader does), saves a screenshot, walks the report list
while reports come in, clicks STOP, asks the window manager to close the window and expects
the program to be gone, with no window left, within a second.

Everything it starts is its own process group's, and it ends all of it on the way out,
whatever failed.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
OVERALL_TIMEOUT = 120  # seconds; each step has its own, shorter one
CAPTION = "Vantrel"
# The dialog's eleven controls, by (role, accessible name), in template order. The lists
# have no caption on screen; a screen reader still knows them by name. The accessible tree lists children in stacking order, which
# need not be creation order (a group box goes below the buttons it frames), so the test
# compares the set; Tab order is the window layer's own tests' business.
CONTROLS = [
    ("push button", "Left"),
    ("push button", "Right"),
    ("radio button", "UP"),
    ("radio button", "Left"),
    ("radio button", "Right"),
    ("radio button", "Bottom"),
    ("group box", "Move"),
    ("list", "Status"),
    ("push button", "BEGIN"),
    ("push button", "STOP"),
    ("list", "Report"),
]
# Accessibility roles that stand for one of the controls; anything else in the tree (list
# items, scroll bars, viewports) is part of a control, not a control.
ROLE_KIND = {
    Atspi.Role.PUSH_BUTTON: "push button",
    Atspi.Role.RADIO_BUTTON: "radio button",
    Atspi.Role.PANEL: "group box",
    Atspi.Role.GROUPING: "group box",
    Atspi.Role.LIST: "list",
    Atspi.Role.LIST_BOX: "list",
}


class Failure(Exception):
    pass


def log(msg):
    print(f"[{time.monotonic() - T0:6.2f}s] {msg}", flush=True)


T0 = time.monotonic()


def pump():
    """Lets the accessibility events that have arrived reach their listeners."""
    ctx = GLib.MainContext.default()
    while ctx.pending():
        ctx.iteration(False)


class Heard:
    """What a screen reader hears from the two lists: lines added (children-changed:add),
    with their text, and lines whose text changed (property-change:accessible-name)."""

    def __init__(self):
        self.added = {"Status": [], "Report": []}
        self.changed = {"Status": 0, "Report": 0}
        self.times = []
        self._listeners = []
        for event in ("object:children-changed", "object:property-change:accessible-name"):
            listener = Atspi.EventListener.new(self._on_event)
            listener.register(event)
            self._listeners.append((listener, event))

    def _list_name(self, acc):
        try:
            if acc is not None and acc.get_role() == Atspi.Role.LIST:
                return acc.get_name()
        except GLib.Error:
            pass
        return None

    def _on_event(self, event):
        if event.type.startswith("object:children-changed:add"):
            name = self._list_name(event.source)
            if name in self.added:
                child = event.any_data
                try:
                    text = child.get_name() if child is not None else None
                except GLib.Error:
                    text = None
                self.added[name].append(text)
                self.times.append((time.monotonic(), name))
        elif event.type.startswith("object:property-change:accessible-name"):
            try:
                parent = event.source.get_parent()
            except GLib.Error:
                return
            name = self._list_name(parent)
            if name in self.changed:
                self.changed[name] += 1
                self.times.append((time.monotonic(), name))

    def close(self):
        for listener, event in self._listeners:
            listener.deregister(event)


# Every wait here is a hang guard, not a measure: a machine that is busy, or a build under a
# sanitizer, can stall a step for many seconds, and a run that passes never waits this long.
HANG_GUARD_SCALE = 4


def wait_for(what, probe, timeout, interval=0.05):
    """Polls probe() until it returns something true; returns that, or fails naming what."""
    timeout *= HANG_GUARD_SCALE
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            value = probe()
            if value:
                return value
        except GLib.Error as e:  # an object that went away between two calls
            last_error = e
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout}s waiting for {what}"
                          + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(interval)


def stop(proc, timeout):
    """Ends proc if it still runs: asked to first, killed once `timeout` seconds have passed."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Session:
    """The processes of one run, all in this process's own group, ended in reverse order."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.procs = []
        self.env = dict(os.environ)
        self.env.pop("QT_QPA_PLATFORM", None)
        # Keep the launcher and the program away from the user's dconf database.
        self.env["GSETTINGS_BACKEND"] = "memory"
        self.env["XDG_RUNTIME_DIR"] = os.path.join(workdir, "runtime")
        os.mkdir(self.env["XDG_RUNTIME_DIR"], 0o700)

    def start(self, name, argv, env=None, **kw):
        out = open(os.path.join(self.workdir, f"{name}.log"), "wb")
        p = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, **kw)
        p.vantrel_name = name
        self.procs.append(p)
        log(f"started {name} (pid {p.pid})")
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            stop(p, 3)
        # Anything our processes started in turn (the accessibility bus's own daemon and
        # registry) is still in our group.
        old = signal.signal(signal.SIGTERM, signal.SIG_IGN)
        try:
            os.killpg(os.getpgrp(), signal.SIGTERM)
        finally:
            signal.signal(signal.SIGTERM, old)

    def log_text(self, name):
        try:
            with open(os.path.join(self.workdir, f"{name}.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""


def run(cmd, env, check=True):
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=20)
    if check and r.returncode != 0:
        raise Failure(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return r.stdout


def start_x(session):
    r, w = os.pipe()
    xvfb = session.start("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp", "-noreset"], pass_fds=(w,))
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        raise Failure("Xvfb did not start:\n" + session.log_text("xvfb"))
    session.env["DISPLAY"] = f":{number}"
    log(f"X server on :{number}")
    return xvfb


def start_accessibility_bus(session):
    """The accessibility bus, started by us (not by D-Bus activation) so that it is ours."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def has_owner():
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner",
                              GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                              Gio.DBusCallFlags.NONE, 2000, None)
        return reply.unpack()[0]

    session.start("at-spi-bus-launcher", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"])
    wait_for("the accessibility bus (org.a11y.Bus)", has_owner, 10)
    # What a desktop does when a screen reader runs; a toolkit may also look at it.
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 2000, None)
    log("accessibility bus up")


def start_window_manager(session):
    """Openbox with its stock configuration: what a user of it gets."""
    # Its own configuration home, so that a user's rc.xml never changes what is tested.
    env = dict(session.env)
    env["XDG_CONFIG_HOME"] = os.path.join(session.workdir, "config")
    wm = session.start("openbox", ["openbox", "--sm-disable"], env=env)

    def wm_running():
        if wm.poll() is not None:
            raise Failure("openbox ended:\n" + session.log_text("openbox"))
        out = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], session.env, check=False)
        return "window id" in out

    wait_for("the window manager", wm_running, 10)
    log("window manager up")


def walk(acc, depth=0):
    yield acc, depth
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def dump(acc):
    lines = []
    for a, d in walk(acc):
        try:
            lines.append(f"{'  ' * d}{a.get_role_name()} {a.get_name()!r}")
        except GLib.Error as e:
            lines.append(f"{'  ' * d}? ({e})")
    return "\n".join(lines)


def find_dialog(pid):
    """The top-level window of process pid captioned CAPTION, from the accessibility bus."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        app.clear_cache()
        if app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            win = app.get_child_at_index(j)
            if win is not None and win.get_name() == CAPTION:
                return app, win
    return None


def controls_of(dialog):
    found = []
    for acc, depth in walk(dialog):
        if depth == 0:
            continue
        kind = ROLE_KIND.get(acc.get_role())
        if kind:
            found.append((kind, acc.get_name() or "", acc))
    return found


def lines_of(listbox):
    listbox.clear_cache()
    out = []
    for i in range(listbox.get_child_count()):
        item = listbox.get_child_at_index(i)
        if item is not None:
            out.append(item.get_name() or "")
    return out


def centre_on_screen(acc):
    r = acc.get_extents(Atspi.CoordType.SCREEN)
    return r.x + r.width // 2, r.y + r.height // 2, r


def x_window(env, pid):
    ids = run(["xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{CAPTION}$"],
              env, check=False).split()
    for wid in ids:
        attrs = run(["xwininfo", "-id", wid], env, check=False)
        if "IsViewable" in attrs:
            return wid
    return None


def window_geometry(env, wid):
    out = run(["xwininfo", "-id", wid], env)
    get = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                get[key] = int(line.split(":")[1])
    return (get["Absolute upper-left X"], get["Absolute upper-left Y"], get["Width"],
            get["Height"])


# _MOTIF_WM_HINTS bits: flags, then the functions and decorations the window asks for.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 0x1, 0x2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE = 0x1, 0x8, 0x10
MWM_DECOR_ALL, MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 0x1, 0x20, 0x40


def check_frame(env, wid):
    """A fixed-size dialog with a close box and no minimise or maximise box, as the window
    manager is told it and as it then lets the user handle the window."""
    hints = run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], env)
    minimum = [l.split(":")[1].strip() for l in hints.splitlines() if "minimum size" in l]
    maximum = [l.split(":")[1].strip() for l in hints.splitlines() if "maximum size" in l]
    if not minimum or minimum != maximum:
        raise Failure(f"the window's size is not fixed:\n{hints}")
    mwm = run(["xprop", "-id", wid, "_MOTIF_WM_HINTS"], env)
    if "=" not in mwm:
        raise Failure("the window sets no _MOTIF_WM_HINTS: the frame would offer every button")
    flags, functions, decorations = (int(v, 16) for v in mwm.split("=")[1].split(",")[:3])
    if not flags & MWM_HINTS_FUNCTIONS or functions & (MWM_FUNC_ALL | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE):
        raise Failure(f"the window allows minimising or maximising: {mwm.strip()}")
    if flags & MWM_HINTS_DECORATIONS and decorations & (MWM_DECOR_ALL | MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE):
        raise Failure(f"the window asks for a minimise or maximise box: {mwm.strip()}")
    actions = allowed_actions(env, wid)
    for action in ("RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"):
        if action in actions:
            raise Failure(f"the window manager lets the user {action.lower()}: {sorted(actions)}")
    if "CLOSE" not in actions:
        raise Failure(f"the window manager offers no close: {sorted(actions)}")
    # Openbox keeps its iconify button whatever the Motif hints say (it lets them remove
    # decorations, never that function), so there it stays on offer: that is openbox's
    # choice, and the program must live with a real minimise (checked in check_minimise).
    log(f"frame: fixed size, close box, no maximise; window manager allows {sorted(actions)}")
    return actions


def allowed_actions(env, wid):
    out = run(["xprop", "-id", wid, "_NET_WM_ALLOWED_ACTIONS"], env)
    return set(re.findall(r"_NET_WM_ACTION_([A-Z_]+)", out))


def wm_state(env, wid):
    out = run(["xprop", "-id", wid, "WM_STATE", "_NET_WM_STATE"], env, check=False)
    iconic = re.search(r"window state: (\w+)", out)
    return (iconic.group(1) if iconic else "?"), set(re.findall(r"_NET_WM_STATE_([A-Z_]+)", out))


def check_window_manager_requests(env, wid, prog, alive, actions):
    """What a window manager may still do to the window: the program keeps its size and
    keeps running, whatever the window manager makes of each request."""
    size = window_geometry(env, wid)[2:]
    for state in ("maximized_vert,maximized_horz", "fullscreen"):
        run(["wmctrl", "-i", "-r", wid, "-b", f"add,{state}"], env)
        time.sleep(0.5)
        alive()
        _, states = wm_state(env, wid)
        now = window_geometry(env, wid)[2:]
        log(f"asked for {state}: window manager states {sorted(states)}, size {now}")
        if now != size:
            raise Failure(f"the window is {now[0]}x{now[1]} after {state}, not {size[0]}x{size[1]}")
        run(["wmctrl", "-i", "-r", wid, "-b", f"remove,{state}"], env)
        time.sleep(0.2)

    if "MINIMIZE" not in actions:
        log("the window manager offers no minimise")
        return
    log("openbox offers minimise although the window's hints leave it out: minimising for real")
    run(["xdotool", "windowminimize", "--sync", wid], env)
    wait_for("the window to be iconic", lambda: alive() and wm_state(env, wid)[0] == "Iconic", 5)
    time.sleep(0.3)
    alive()
    run(["wmctrl", "-i", "-a", wid], env)
    wait_for("the window to be back", lambda: alive() and wm_state(env, wid)[0] == "Normal", 5)
    # Openbox animates the way back from the task bar: wait until the window is in place.
    place = window_geometry(env, wid)

    def settled():
        nonlocal place
        time.sleep(0.1)
        alive()
        now, place = place, window_geometry(env, wid)
        return now == place and place[1] < 768
    wait_for("the window to settle", settled, 5)
    now = window_geometry(env, wid)[2:]
    if now != size:
        raise Failure(f"the window is {now[0]}x{now[1]} after a minimise, not {size[0]}x{size[1]}")
    log("minimised and restored: the program runs on at its size")


def check_identity(env, wid, desktop_entry):
    """The window names its icon images and the class that ties it to its desktop entry,
    so a task bar shows it with the right icon and under the right launcher."""
    icons = run(["xprop", "-id", wid, "_NET_WM_ICON"], env)
    sizes = set(re.findall(r"Icon \((\d+ x \d+)\)", icons))
    if not {"16 x 16", "32 x 32"} <= sizes:
        raise Failure(f"the window's icons are {sorted(sizes)}, not the 16 and 32 pixel images")
    if desktop_entry:
        with open(desktop_entry) as f:
            wanted = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M)
        wm_class = run(["xprop", "-id", wid, "WM_CLASS"], env)
        names = re.findall(r'"([^"]*)"', wm_class)
        if not wanted or len(names) != 2 or names[1] != wanted.group(1):
            raise Failure(f"{wm_class.strip()} does not match the StartupWMClass of {desktop_entry}")
    log("window: 16 and 32 pixel icons" + (", class of its desktop entry" if desktop_entry else ""))


def click(env, x, y):
    run(["xdotool", "mousemove", "--sync", str(x), str(y)], env)
    run(["xdotool", "click", "1"], env)


def screenshot(env, wid, path):
    """The window with its frame, cut from the whole screen as a user would see it."""
    x, y, w, h = window_geometry(env, wid)
    left = right = top = bottom = 0
    ext = run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env, check=False)
    if "=" in ext:
        left, right, top, bottom = (int(v) for v in ext.split("=")[1].split(","))
    geometry = f"{w + left + right}x{h + top + bottom}+{max(0, x - left)}+{max(0, y - top)}"
    tmp = path + ".tmp.png"
    run(["import", "-window", "root", "-crop", geometry, "+repage", tmp], env)
    os.replace(tmp, path)
    log(f"screenshot: {path}")


def drive(program, shot, desktop_entry, session):
    start_x(session)
    start_accessibility_bus(session)
    start_window_manager(session)

    env = dict(session.env)
    env["QT_QPA_PLATFORM"] = "xcb"
    # Qt speaks to the accessibility bus only when asked; this makes the window observable,
    # it changes nothing the program does.
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    prog = session.start("program", [program], env=env, start_new_session=False)

    def alive():
        if prog.poll() is not None:
            raise Failure(f"{program} ended early ({prog.returncode}):\n"
                          + session.log_text("program"))
        return True

    # A screen reader's view: the application, its dialog and the controls by role and name.
    app, dialog = wait_for("the dialog on the accessibility bus",
                           lambda: alive() and find_dialog(prog.pid), 20)
    log(f"dialog {dialog.get_name()!r} ({dialog.get_role_name()}) of {app.get_name()!r}")
    # A screen reader reads a dialog's title and controls when it appears; a bare pane it
    # does not announce as a window at all.
    if dialog.get_role() != Atspi.Role.DIALOG:
        raise Failure(f"the window is presented as {dialog.get_role_name()!r}, not as a dialog")

    def all_controls():
        found = controls_of(dialog)
        return found if len(found) >= len(CONTROLS) else None

    try:
        found = wait_for("the eleven controls", all_controls, 10)
    except Failure:
        raise Failure("the dialog's accessible tree lacks controls:\n" + dump(dialog))
    got = [(kind, name) for kind, name, _ in found]
    if sorted(got) != sorted(CONTROLS):
        raise Failure(f"controls by role and name:\n  got      {got}\n"
                      f"  expected {CONTROLS}\ntree:\n{dump(dialog)}")
    log("eleven controls: " + ", ".join(f"{k} {n!r}" for k, n in got))
    by_name = {}
    for kind, name, acc in found:
        by_name.setdefault((kind, name), acc)
    status, report = by_name[("list", "Status")], by_name[("list", "Report")]
    if lines_of(status) or lines_of(report):
        raise Failure("the lists are not empty at start")

    wid = wait_for("the dialog's X window", lambda: x_window(env, prog.pid), 10)
    actions = check_frame(env, wid)
    check_identity(env, wid, desktop_entry)
    check_window_manager_requests(env, wid, prog, alive, actions)

    def press(name):
        acc = by_name[("push button", name)]
        x, y, r = centre_on_screen(acc)
        wx, wy, ww, wh = window_geometry(env, wid)
        # The accessibility bus and the X server must agree on where the button is: a click
        # at a wrong place would prove nothing.
        if not (wx <= x < wx + ww and wy <= y < wy + wh) or r.width <= 0 or r.height <= 0:
            raise Failure(f"{name} at {r.x},{r.y} {r.width}x{r.height} is not inside the "
                          f"window at {wx},{wy} {ww}x{wh}")
        log(f"click {name} at ({x}, {y})")
        click(env, x, y)

    # The keyboard walks to BEGIN: Left, Right, the status list, BEGIN. Each stop shows the
    # focus frame; the screenshot shows it on BEGIN.
    for _ in range(3):
        run(["xdotool", "key", "--window", wid, "Tab"], env)
    begin = by_name[("push button", "BEGIN")]
    wait_for("the focus on BEGIN after three Tabs",
             lambda: alive() and begin.get_state_set().contains(Atspi.StateType.FOCUSED), 5)
    log("three Tabs: the focus is on BEGIN")

    heard = Heard()
    press("BEGIN")

    def reading_started():
        alive()
        lines = lines_of(status)
        if len(lines) >= 3 and lines[:2] == ["Mouse detected", "Create Reading"]:
            if not lines[2].isdigit():
                raise Failure(f"status line 3 is not the report length: {lines}")
            return lines
        if any(l in ("Device not detected", "I cann't open port for reading") for l in lines):
            raise Failure(f"BEGIN did not find the device: {lines}")
        return None

    lines = wait_for("'Mouse detected', 'Create Reading' and the length", reading_started, 10)
    length = int(lines[2])
    log(f"status list: {lines}")

    def report_shown():
        alive()
        values = lines_of(report)
        if len(values) == length and all(v.isdigit() and 0 <= int(v) <= 255 for v in values):
            return values
        return None

    first = wait_for(f"a report of {length} bytes", report_shown, 10)
    log(f"report list: {first}")
    # The values change from report to report: the list follows the device.
    changed = wait_for("the next, different report",
                       lambda: (v := report_shown()) and v != first and v, 10)
    log(f"report list: {changed}")
    screenshot(env, wid, shot)

    # A screen reader walking the report list while reports come in: every line it has
    # been told about stays there to be read.
    walks, deadline = 0, time.monotonic() + 2
    while time.monotonic() < deadline:
        alive()
        pump()
        report.clear_cache()
        try:
            for i in range(report.get_child_count()):
                item = report.get_child_at_index(i)
                if item is None or not (item.get_name() or "").isdigit():
                    raise Failure(f"report line {i} read as {item and item.get_name()!r}")
        except GLib.Error as e:
            raise Failure(f"walking the report list while reading failed: {e}")
        walks += 1
    log(f"walked the report list {walks} times while reading, without a failure")

    press("STOP")

    def terminated():
        alive()
        lines = lines_of(status)
        return lines if lines and lines[-1] == "Terminated reading" else None

    lines = wait_for("'Terminated reading'", terminated, 10)
    log(f"status list: {lines}")
    wait_for("the last status line to be announced",
             lambda: heard.added["Status"][-1:] == ["Terminated reading"], 5)
    heard.close()
    if heard.added["Status"] != lines:
        raise Failure(f"a screen reader heard the status lines {heard.added['Status']}, "
                      f"not {lines}")
    report_events = len(heard.added["Report"]) + heard.changed["Report"]
    if not report_events:
        raise Failure("a screen reader heard nothing of the report list while reading")
    log(f"heard: every status line once, {report_events} changes of the report list")
    if lines.count("Terminated reading") != 1:
        raise Failure(f"'Terminated reading' more than once: {lines}")
    if not report_shown():
        raise Failure(f"the report list did not keep the last report: {lines_of(report)}")

    # The close request as the window manager sends it for the close box or Alt+F4.
    log("close request through the window manager")
    t = time.monotonic()
    run(["wmctrl", "-i", "-c", wid], env)
    try:
        code = prog.wait(timeout=1.0)
    except subprocess.TimeoutExpired:
        raise Failure("the program was still running one second after the close request")
    elapsed = time.monotonic() - t
    log(f"program ended {elapsed * 1000:.0f} ms after the close request, exit code {code}")
    if code < 0:
        raise Failure(f"the program ended by signal {-code}:\n" + session.log_text("program"))
    left = run(["xdotool", "search", "--all", "--pid", str(prog.pid)], env, check=False).split()
    clients = run(["wmctrl", "-l"], env, check=False)
    if left or CAPTION in clients:
        raise Failure(f"windows left after the program ended: {left} {clients}")


def run_driver(workdir_prefix, tools, overall_timeout, drive, on_failure):
    """The start-up and the end that every desktop driver shares: the tools it needs must be
    installed and a D-Bus session of its own running; it gets its own process group, a time
    limit for the whole run and a Session in a fresh folder. drive(session) is the run;
    on_failure(session) adds what the run left behind to a failure's report. Returns the exit
    status: 0 passed, 1 failed."""
    for tool in tools:
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/setup-debian.sh --test installs it)", file=sys.stderr)
            return 1
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("no D-Bus session: run me under dbus-run-session", file=sys.stderr)
        return 1

    # Our own X server and accessibility bus, never those of a desktop this runs from.
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"):
        os.environ.pop(k, None)

    # Our own process group, so that nothing we start outlives us.
    if os.getpgrp() != os.getpid():
        os.setpgrp()
    signal.signal(signal.SIGINT, lambda *a: sys.exit(130))
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(143))

    def out_of_time(*a):
        raise Failure(f"the whole run took more than {overall_timeout}s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(overall_timeout)

    workdir = tempfile.mkdtemp(prefix=workdir_prefix)
    session = Session(workdir)
    try:
        drive(session)
        log("passed")
        return 0
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        on_failure(session)
        return 1
    finally:
        signal.alarm(0)
        session.stop_all()
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("screenshot")
    ap.add_argument("desktop_entry", nargs="?", help="the program's desktop entry")
    args = ap.parse_args()
    if not os.path.exists(AT_SPI_BUS_LAUNCHER):
        print(f"missing {AT_SPI_BUS_LAUNCHER} (at-spi2-core)", file=sys.stderr)
        return 1

    def on_failure(session):
        out = session.log_text("program")
        if out:
            print("--- program output ---\n" + out, file=sys.stderr)
        try:
            if session.env.get("DISPLAY"):
                failed = os.path.splitext(args.screenshot)[0] + "-failed.png"
                run(["import", "-window", "root", failed], session.env)
                print(f"screen at failure: {failed}", file=sys.stderr)
        except Exception:
            pass

    return run_driver("vantrel-desktop-", ("Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "xwininfo", "import"),
                      OVERALL_TIMEOUT,
                      lambda session: drive(os.path.abspath(args.program), os.path.abspath(args.screenshot),
                                            args.desktop_entry, session),
                      on_failure)


if __name__ == "__main__":
    sys.exit(main())
