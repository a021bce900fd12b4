#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a user of the Orca screen reader hears of the real window.

Run inside a D-Bus session of its own:

    dbus-run-session -- /usr/bin/python3 orca_status.py PROGRAM

It starts an X server (Xvfb), the accessibility bus, openbox and Orca, then PROGRAM, and
reads what Orca says from Orca's debug log. Orca has no speech server here: it still writes
every utterance it would speak to the log, which is what the user would hear. The keyboard
walks to BEGIN and presses it; while the focus stays on BEGIN, Orca reads out each new line
of the status list ("Mouse detected", "Create Reading", the report's length), and after STOP
"Terminated reading", each once and nothing of the report list.

Orca's start-up is retried a few times, with the reason logged: a screen reader that did not
come up says nothing about the program. Nothing after the start-up is retried. Orca refuses
to start while another process named orca of the same user runs anywhere on the machine
(another run of this test, or the user's own screen reader), so it runs in a PID namespace of
its own, where it sees only itself; no other Orca is waited for, replaced or disturbed.
"""

import os
import pty
import re
import subprocess
import sys
import threading
import time
import tty

sys.dont_write_bytecode = True  # no cache of drive_dialog beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_dialog as dd  # noqa: E402
from drive_dialog import Atspi, Failure, log, wait_for  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

OVERALL_TIMEOUT = 240  # seconds
ORCA_STARTS = 3
# One utterance in Orca's debug log: "SPEECH OUTPUT: 'text'", maybe a voice, then the voice's
# settings.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)? ?\{")
# Orca's versions say the same things in their own words and pieces, so what it said is
# compared as the words a user hears: Orca 43 says "Left push button." where Orca 48 says
# "Left button.", and "notification Mouse detected." as one utterance where Orca 48 says
# "notification", then "Mouse detected", with no final period.
NOTIFICATION = "notification"


def words(utterances):
    """The words of the utterances in order: no punctuation at their ends, "button" for
    "push button", and without Orca's echo of the Tab key."""
    out = []
    for u in utterances:
        for w in (w.strip(".") for w in u.split()):
            if not w or w == "tab":
                continue
            if w == "button" and out and out[-1] == "push":
                out[-1] = w
            else:
                out.append(w)
    return out


def has_run(seq, run):
    return any(seq[i:i + len(run)] == run for i in range(len(seq) - len(run) + 1))


def notifications(utterances):
    """The texts of Orca's notifications, each without its final period: those of
    'notification TEXT.' and of 'notification' followed by 'TEXT'."""
    out = []
    follows = False
    for u in utterances:
        if follows:
            out.append(u.rstrip("."))
            follows = False
        elif u.strip() == NOTIFICATION:
            follows = True
        elif u.startswith(NOTIFICATION + " "):
            out.append(u[len(NOTIFICATION) + 1:].rstrip("."))
    return out


def in_own_pid_namespace(argv):
    """argv in a PID namespace of its own, with a /proc that shows only it: Orca counts the
    processes named orca of its user (pgrep) and ends if it finds another. Root needs no
    more; any other user also takes a user namespace, which maps the user to itself.

    unshare's own --mount-proc first makes every mount below / private, which fails where /
    is no mount point (a chroot): here only /proc is made private, in the new mount
    namespace, before the new /proc goes over it, so that it cannot reach any other."""
    ns = ["unshare", "--pid", "--fork", "--kill-child", "--mount", "--propagation", "unchanged"]
    if os.getuid() != 0:
        ns.append("--map-current-user")
    mount_proc = 'mount --make-rprivate /proc && mount -t proc proc /proc && exec "$0" "$@"'
    return ns + ["/bin/sh", "-c", mount_proc] + argv


def child_of(pid):
    """The one child of process pid (the program unshare forked), or None yet."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # "pid (comm) state ppid ...": comm may hold spaces and parentheses.
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        return int(entry)
            except (OSError, IndexError, ValueError):
                continue
    return None


def listened_events(session):
    """What each process listens to on the accessibility bus, as its registry knows it:
    {pid: [event, ...]}."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
    if session.a11y is None or session.a11y.is_closed():
        session.a11y = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    a11y = session.a11y
    events = a11y.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                            "GetRegisteredEvents", None, GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE,
                            2000, None).unpack()[0]
    by_pid = {}
    for name, event in events:
        try:
            pid = a11y.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                 GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
        except GLib.Error:  # gone meanwhile
            continue
        by_pid.setdefault(pid, []).append(event)
    return by_pid


class OrcaLog:
    """Orca's debug log as Orca writes it. Orca writes it through an ordinary buffered file,
    which would hold back what it said until it exits; a terminal is line-buffered, so the
    log goes to a pseudo-terminal of ours and every line is here as soon as it is written."""

    def __init__(self, path):
        self.master, slave = pty.openpty()
        tty.setraw(slave)  # no echo, and no carriage returns added
        self.slave_name = os.ttyname(slave)
        self._slave = slave
        self._file = open(path, "wb")
        self._lines = []
        self._partial = b""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the terminal's last writer has gone
                break
            if not chunk:
                break
            self._file.write(chunk)
            self._file.flush()
            with self._lock:
                self._partial += chunk
                *done, self._partial = self._partial.split(b"\n")
                self._lines.extend(l.decode(errors="replace") for l in done)

    def lines(self):
        with self._lock:
            return list(self._lines)

    def spoken(self):
        """Every utterance so far, in order."""
        return [m.group(1) for l in self.lines() if (m := SPOKEN.search(l))]

    def close(self, timeout=5):
        os.close(self._slave)
        self._reader.join(timeout)
        if not self._reader.is_alive():
            os.close(self.master)
            self._file.close()


def start_orca(session, attempt):
    """Orca with preferences, a home and a log of this run's own; returns it and its log
    once it is on. Without a speech server it speaks to nobody, but logs all the same: the
    speech server's own start-up is left out, as a command that fails.

    Orca is on once it has said so ("Screen reader on.", in every version) and the
    accessibility registry lists its listener for focus changes: from then on nothing the
    program does is missed, whatever Orca logs about its start-up, which differs from one
    version to the next (and Orca 48 speaks before it listens)."""
    home = os.path.join(session.workdir, f"orca-{attempt}")
    prefs = os.path.join(home, "prefs")
    os.makedirs(prefs)
    env = dict(session.env)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               SPEECHD_CMD="/bin/false")
    orca_log = OrcaLog(os.path.join(session.workdir, f"orca-debug-{attempt}.out"))
    orca = session.start(f"orca-{attempt}",
                         in_own_pid_namespace(["orca", "-u", prefs, "--debug-file", orca_log.slave_name]),
                         env=env)
    orca_pid = []

    def up():
        if orca.poll() is not None:
            raise Failure(f"Orca ended ({orca.returncode})")
        if "Screen reader on." not in orca_log.spoken():
            return False
        if not orca_pid:
            pid = child_of(orca.pid)
            if pid is None:
                return False
            orca_pid.append(pid)
        return any("focused" in e.lower() for e in listened_events(session).get(orca_pid[0], []))

    try:
        wait_for("Orca to say that it is on and listen for focus changes", up, 30)
    except Failure as e:
        tail = "\n".join(orca_log.lines()[-20:])
        dd.stop(orca, 5)
        orca_log.close()
        raise Failure(f"{e}; the end of its log:\n{tail}\n{session.log_text(f'orca-{attempt}')}")
    log(f"Orca is on (start {attempt}, pid {orca_pid[0]})")
    return orca, orca_log


def start_orca_again_if_need_be(session):
    """Orca, started again if it did not come up."""
    for attempt in range(1, ORCA_STARTS + 1):
        try:
            return start_orca(session, attempt)
        except Failure as e:
            if attempt == ORCA_STARTS:
                raise
            log(f"Orca did not come up, starting it again: {e}")


def said(orca_log, since, pred):
    return [s for s in orca_log.spoken()[since:] if pred(s)]


def drive(program, session):
    dd.start_x(session)
    dd.start_accessibility_bus(session)
    dd.start_window_manager(session)

    orca, orca_log = start_orca_again_if_need_be(session)

    env = dict(session.env)
    env["QT_QPA_PLATFORM"] = "xcb"
    prog = session.start("program", [program], env=env)

    def alive():
        if prog.poll() is not None:
            raise Failure(f"{program} ended early ({prog.returncode}):\n" + session.log_text("program"))
        if orca.poll() is not None:
            raise Failure(f"Orca ended ({orca.returncode}):\n" + "\n".join(orca_log.lines()[-20:]))
        return True

    def hears(what, pred, since, timeout=15):
        return wait_for(what, lambda: alive() and said(orca_log, since, pred), timeout)

    app, dialog = wait_for("the dialog on the accessibility bus", lambda: alive() and dd.find_dialog(prog.pid), 20)
    controls = {(kind, name): acc for kind, name, acc in dd.controls_of(dialog)}
    begin, status = controls[("push button", "BEGIN")], controls[("list", "Status")]
    wid = wait_for("the dialog's X window", lambda: dd.x_window(env, prog.pid), 10)

    # The window appears with the focus on its first control, and the keyboard walks to
    # BEGIN: what Orca says on the way is the names, roles and Tab order a user hears.
    def said_words(since, *wanted):
        return lambda: alive() and any(words(orca_log.spoken()[since:])[-len(w):] == w for w in wanted)

    hears("Orca to present the dialog and its first control",
          lambda s: has_run(words([s]), ["Left", "button"]), 0)
    walk_from = len(orca_log.spoken())
    # Orca 43 says a list's role after its name; Orca 48 says a list's role only when asked
    # where the focus is.
    for expected in (["Right", "button"], ["Status"], ["BEGIN", "button"]):
        since = len(orca_log.spoken())
        dd.run(["xdotool", "key", "--window", wid, "Tab"], env)
        wait_for(f"Orca to say {' '.join(expected)!r} after Tab", said_words(since, expected, expected + ["list"]), 15)
    walked = orca_log.spoken()[walk_from:]
    log(f"Tab to BEGIN, Orca says: {walked}")
    if words(walked) not in (["Right", "button", "Status", "list", "BEGIN", "button"],
                             ["Right", "button", "Status", "BEGIN", "button"]):
        raise Failure(f"on the way to BEGIN Orca said {walked}")
    if not begin.get_state_set().contains(Atspi.StateType.FOCUSED):
        raise Failure("BEGIN does not have the focus after three Tabs")

    # Space presses the focused button; the focus stays on BEGIN.
    pressed, pressed_line = len(orca_log.spoken()), len(orca_log.lines())
    dd.run(["xdotool", "key", "--window", wid, "space"], env)

    def reading_started():
        alive()
        lines = dd.lines_of(status)
        if any(l in ("Device not detected", "I cann't open port for reading") for l in lines):
            raise Failure(f"BEGIN did not find the device: {lines}")
        return lines if len(lines) >= 3 else None

    lines = wait_for("three status lines", reading_started, 10)
    if lines[:2] != ["Mouse detected", "Create Reading"] or not lines[2].isdigit():
        raise Failure(f"the status lines after BEGIN are {lines}")
    log(f"status list: {lines}")
    heard = []

    def announced(wanted):
        alive()
        heard[:] = notifications(orca_log.spoken()[pressed:])
        text = " ".join(heard)
        return all(w in text for w in wanted)

    wait_for(f"Orca to read out {lines}", lambda: announced(lines), 10)
    log(f"Orca read out: {heard}")
    if not begin.get_state_set().contains(Atspi.StateType.FOCUSED):
        raise Failure("BEGIN lost the focus while the status lines were read out")
    # Orca keeps its own idea of where the focus is; a notification must not move it.
    moved = [l for l in orca_log.lines()[pressed_line:] if "Changing locusOfFocus" in l]
    if moved:
        raise Failure(f"Orca's focus moved off BEGIN: {moved[-1]}")

    # STOP, through the keyboard as well.
    since = len(orca_log.spoken())
    dd.run(["xdotool", "key", "--window", wid, "Tab"], env)
    wait_for("Orca to say 'STOP button'", said_words(since, ["STOP", "button"]), 15)
    stopped = len(orca_log.spoken())
    dd.run(["xdotool", "key", "--window", wid, "space"], env)
    lines = wait_for("'Terminated reading'",
                     lambda: alive() and (l := dd.lines_of(status)) and l[-1] == "Terminated reading" and l, 10)
    wait_for("Orca to read out 'Terminated reading'",
             lambda: alive() and notifications(orca_log.spoken()[stopped:]) == ["Terminated reading"], 15)
    # Anything still on its way to Orca would be about the report list: give it a moment.
    time.sleep(1)
    alive()

    # Each status line once, in order, and nothing else: the report's bytes change many
    # times a second and are never read out unasked.
    notes = notifications(orca_log.spoken()[pressed:])
    read_out = [l for n in notes for l in n.split(", ")]
    log(f"Orca read out, after BEGIN and STOP: {notes}")
    if read_out != lines:
        raise Failure(f"Orca read out the status lines {read_out}, not {lines}")

    dd.stop(orca, 5)
    orca_log.close()


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} PROGRAM", file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])

    def on_failure(session):
        for name in sorted(os.listdir(session.workdir)):
            if name.startswith("orca-debug"):
                path = os.path.join(session.workdir, name)
                with open(path, "rb") as f:
                    spoken = [m.group(1) for l in f.read().decode(errors="replace").splitlines()
                              if (m := SPOKEN.search(l))]
                print(f"--- what Orca said ({name}) ---\n" + "\n".join(spoken), file=sys.stderr)
        out = session.log_text("program")
        if out:
            print("--- program output ---\n" + out, file=sys.stderr)

    def drive_session(session):
        session.a11y = None  # the connection to the accessibility bus, once listened_events makes it
        drive(program, session)

    return dd.run_driver("vantrel-orca-", ("Xvfb", "openbox", "xdotool", "orca", "unshare"), OVERALL_TIMEOUT,
                         drive_session, on_failure)


if __name__ == "__main__":
    sys.exit(main())
