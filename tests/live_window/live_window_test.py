#!/usr/bin/python3
"""The built program's window, used as a person and a screen reader use it.

Starts `voltaro` (window and tray, as a user starts it) on Xvfb with a private session bus, the
accessibility bus, a panel's tray host and the settings portal (desktop_stand_in.py), and the
stand-in BlueZ with a simulated dongle that powers a sysfs laptop (the live_window_world helper).
The journey runs in light and in dark, in parts (PARTS; --scheme and --part choose) that each start
the program, its home and its dongle afresh; each process has an X server and buses of its own, so
parts run as processes of their own (as CTest runs them) go side by side. It drives the program
only through key and pointer events (xdotool) and reads the screen only through the AT-SPI tree;
every wait is on what the tree (or the dongle) says, with generous time-outs. A PNG of the screen
is saved at each step under --out/<scheme>-<part>. Every control that takes focus or a click on
the screens reached must have a name a person would say and a role; the offenders are listed
together at the end.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import picture_checks

SKIP = 77

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
"""

# Nothing on this machine takes longer than this to answer, however loaded; a wait that runs out
# is a failure, not a reason to wait again.
PATIENCE = 90


class Failure(Exception):
    pass


def log(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def wait_for(what, condition, timeout=PATIENCE, poll=0.05):
    """Asks `condition` until it returns something true; fails naming `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = condition()
            if result:
                return result
        except Exception as error:  # a node that went away while it was read: ask again
            last_error = error
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for %s%s" % (what, " (%s)" % last_error if last_error else ""))
        time.sleep(poll)


class Processes:
    """Children started by the test, ended (in reverse order) when it ends."""

    def __init__(self):
        self.children = []

    def start(self, name, argv, env=None, stdout=None, stderr=None):
        child = subprocess.Popen(
            argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, start_new_session=True
        )
        self.children.append((name, child))
        return child

    def stop(self, child, timeout=20):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(timeout)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def stop_all(self):
        for _, child in reversed(self.children):
            self.stop(child, 5)
        self.children = []


def start_bus(processes, directory, name):
    config = os.path.join(directory, name + ".conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG)
    child = processes.start(name, ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE)
    address = child.stdout.readline().decode().strip()
    if not address:
        raise Failure("the %s bus did not start" % name)
    return address


def start_xvfb(processes):
    read, write = os.pipe()
    child = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,),
        start_new_session=True,
    )
    processes.children.append(("Xvfb", child))
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(read)
    return ":" + number.decode().strip()


class Desktop:
    """The X server, the session bus and the accessibility bus, shared by the journeys this process
    runs (the accessibility library keeps its bus for the life of the process)."""

    def __init__(self, processes, directory):
        self.processes = processes
        self.display = start_xvfb(processes)
        self.session = start_bus(processes, directory, "session")
        os.environ["DISPLAY"] = self.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.session
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ["NO_AT_BRIDGE"] = "1"  # this process is a reader, not an application
        # The accessibility bus puts its socket here: nothing of an earlier run or of the machine's
        # own session is found there.
        runtime = os.path.join(directory, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        self.launcher = processes.start("at-spi-bus-launcher", [
            "/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        import dbus
        bus = dbus.bus.BusConnection(self.session)
        wait_for("the accessibility bus", lambda: bus.name_has_owner("org.a11y.Bus"), 60)
        address = wait_for("the accessibility bus address", lambda: dbus.Interface(
            bus.get_object("org.a11y.Bus", "/org/a11y/bus"), "org.a11y.Bus").GetAddress(), 60)
        log("display %s, accessibility bus %s" % (self.display, address))
        global pyatspi, Atspi
        import pyatspi as _pyatspi
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as _Atspi
        pyatspi, Atspi = _pyatspi, _Atspi
        # The library gives up on an answer after 0.8 s, and a walk of the tree then leaves out what
        # it could not read: on a loaded machine a window seemed to lose its controls. The program
        # answers, however late; a wait's own time-out says when it is too late.
        Atspi.set_timeout(PATIENCE * 1000 // 3, PATIENCE * 1000)


# The AT-SPI tree ---------------------------------------------------------------------------------

INTERACTIVE_ROLES = {
    "push button", "toggle button", "check box", "radio button", "slider", "spin button", "combo box",
    "menu item", "check menu item", "radio menu item", "text", "entry", "password text", "link",
    "page tab", "list item", "table cell", "tree item", "dial", "switch",
}
RAW_NAME = re.compile(r"^([a-z]+[A-Z][A-Za-z0-9]*|[A-Za-z]+(_[A-Za-z0-9]+)+|\w+::\w+|Q[A-Z]\w+|-?\d+)$")
# A symbol's identifier ("checkmark.circle.fill") where a picture should say what it shows, or nothing.
ICON_ID = re.compile(r"^[a-z]+(\.[a-z0-9]+)+$")
# Pictographs a reader spells out ("fire Tuesday"): on screen they decorate, in a name they are noise.
EMOJI = re.compile("[\U0001F000-\U0001FAFF\u2600-\u27BF\u2B00-\u2BFF\u2300-\u23FF\uFE0F]")
# What a stray Space or Return must never meet as a screen's first focus.
DESTRUCTIVE = re.compile(r"^(Disconnect|Delete|Reset|Forget|Remove|Unpair)\b")
# A state said in words where the object's states should carry it.
STATE_WORDS = re.compile(r"^(on|off|checked|unchecked)$|\((on|off)\)$", re.IGNORECASE)
# Words of another platform, false on this computer, on screen or in a log line ("iOSCharging=" too).
FALSE_WORDS = re.compile(r"iOS|macOS|IOKit|CarPlay|App Nap|BGTask|BGAppRefresh|BGProcessingTask|SceneDelegate|"
                         r"UserDefaults|run loop|in bundle|\b(Mac|MacBook|iPhone|iPad|AirPods|[Tt]ap(ped)?)\b")


class Node:
    """One accessible object; each property is read once, when first asked."""

    def __init__(self, acc, parent=None, states=None):
        self.acc = acc
        self.parent = parent
        self.depth = parent.depth + 1 if parent else 0
        self._states = states
        self._role = self._name = self._description = None

    @property
    def path(self):
        """Where it is: the names (or roles) of its ancestors."""
        parts = []
        p = self.parent
        while p is not None:
            parts.append(p.name or p.role)
            p = p.parent
        return "/".join(reversed(parts))

    @property
    def states(self):
        if self._states is None:
            self._states = self.acc.getState()
        return self._states

    @property
    def role(self):
        if self._role is None:
            self._role = self.acc.getRoleName()
        return self._role

    @property
    def name(self):
        if self._name is None:
            self._name = self.acc.name or ""
        return self._name

    @property
    def description(self):
        if self._description is None:
            self._description = self.acc.description or ""
        return self._description

    def has(self, state):
        return self.states.contains(state)

    @property
    def showing(self):
        return self.has(pyatspi.STATE_SHOWING)

    @property
    def focused(self):
        return self.has(pyatspi.STATE_FOCUSED)

    def text(self):
        try:
            t = self.acc.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return ""

    def value(self):
        return self.acc.queryValue().currentValue

    def actions(self):
        try:
            action = self.acc.queryAction()
            return [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            return []

    def center(self):
        e = self.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x + e.width // 2, e.y + e.height // 2

    def says(self):
        return "%s %r" % (self.role, self.name or self.text())

    def __repr__(self):
        return "%s %r%s" % (self.role, self.name, " [focused]" if self.focused else "")


class Screen:
    """What a screen reader reads of the program: its windows, as nodes."""

    def __init__(self, app_name):
        self.app_name = app_name
        self.app = None
        self.readings = 0  # walks of the tree, and the time they took: most of a step's time
        self.reading_seconds = 0.0

    def application(self):
        if self.app is not None:
            try:
                if self.app.name == self.app_name:
                    return self.app
            except Exception:
                pass
        self.app = None
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == self.app_name:
                # Read live: the test polls, and a cached name or state would be yesterday's.
                app.set_cache_mask(Atspi.Cache.NONE)
                self.app = app
                return app
        return None

    def nodes(self):
        """Every showing object of every showing window, parents first."""
        app = self.application()
        if app is None:
            return []
        out = []
        began = time.monotonic()

        def walk(acc, parent):
            if acc is None or (parent and parent.depth > 60):
                return
            node = Node(acc, parent)
            try:
                if not node.showing:
                    return
                leaf = node.role in ("label", "static", "image", "icon", "separator")
                count = 0 if leaf else acc.childCount
            except Exception:  # gone while it was read: the screen changes under the reader
                return
            out.append(node)
            if leaf:
                return
            if count > 400:  # a long list: its rows on screen are enough
                count = 400
            for i in range(count):
                try:
                    child = acc.getChildAtIndex(i)
                except Exception:
                    continue
                walk(child, node)

        for i in range(app.childCount):
            walk(app.getChildAtIndex(i), None)
        self.readings += 1
        self.reading_seconds += time.monotonic() - began
        return out

    def find(self, role=None, name=None, text=None, nodes=None):
        """The showing nodes with this role and name (a string or a compiled pattern)."""
        found = []
        for n in nodes if nodes is not None else self.nodes():
            if role is not None and n.role != role:
                continue
            if name is not None and not _matches(name, n.name):
                continue
            if text is not None and not _matches(text, n.name) and not _matches(text, n.text()):
                continue
            found.append(n)
        return found

    def one(self, what, role=None, name=None, text=None, timeout=PATIENCE):
        return wait_for(what, lambda: (self.find(role, name, text) or [None])[0], timeout)

    def nodes_with_focus_off(self, before):
        """A reading of the screen, in a tuple, when its focus is no longer `before`; else None."""
        nodes = self.nodes()
        return (nodes,) if identity(self.focused(nodes)) != before else None

    def focused(self, nodes=None):
        """The innermost object with the focus."""
        found = None
        for n in nodes if nodes is not None else self.nodes():
            if n.focused and n.role not in ("frame", "window", "dialog"):
                if found is None or n.depth > found.depth:
                    found = n
        return found

    def dump(self, path):
        with open(path, "w") as f:
            for n in self.nodes():
                depth = n.depth
                extra = []
                if n.focused:
                    extra.append("focused")
                if n.role in ("label", "text", "static") and not n.name:
                    extra.append("text=%r" % n.text()[:80])
                f.write("%s%s %r %s\n" % ("  " * depth, n.role, n.name, " ".join(extra)))


def identity(node):
    if node is None:
        return None
    return (node.acc.path, node.role, node.name)


def _matches(pattern, value):
    if value is None:
        return False
    if isinstance(pattern, str):
        return value == pattern
    return bool(pattern.search(value))


# One journey -------------------------------------------------------------------------------------

class Journey:
    def __init__(self, args, desktop, scheme, part):
        self.args = args
        self.desktop = desktop
        self.scheme = scheme
        self.processes = Processes()
        self.home = tempfile.mkdtemp(prefix="voltaro-live-")
        self.out = os.path.join(args.out, "%s-%s" % (scheme, part))
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.shots = 0
        self.screen = Screen("voltaro")
        self.offenders = {}  # what a person would hear, by where it is
        self.step = "start"
        self.commands_file = os.path.join(self.home, "commands.txt")
        self.app = None
        self.timings = []  # (step, seconds)
        self.name_waits = 0  # controls read without a name, looked at again

    # --- the world ---

    def start(self):
        env = dict(os.environ)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = start_bus(self.processes, self.home, "system")
        self.system_bus = env["DBUS_SYSTEM_BUS_ADDRESS"]
        self.world = self.processes.start(
            "world", [self.args.world, os.path.join(self.home, "sys"), self.commands_file, str(LEVEL)],
            env=env, stdout=subprocess.PIPE)
        if self.world.stdout.readline().strip() != b"ready":
            raise Failure("the dongle's world did not start")
        self.desktop_stand_in = self.processes.start(
            "desktop", ["/usr/bin/python3", os.path.join(HERE, "desktop_stand_in.py"), self.scheme],
            env=env, stdout=subprocess.PIPE)
        if self.desktop_stand_in.stdout.readline().strip() != b"ready":
            raise Failure("the desktop stand-in did not start")

        env["HOME"] = self.home
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(self.home, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["VOLTARO_SYSFS_ROOT"] = os.path.join(self.home, "sys")
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("NO_AT_BRIDGE", None)
        env.pop("QT_ACCESSIBILITY", None)
        env["LC_ALL"] = "C.UTF-8"
        # Qt's D-Bus tray menu leaves objects of the platform plugin behind at exit, where the
        # leak checker can no longer name their library; this test is about the window, and the
        # other runs of the program check for leaks.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        self.env = env
        self.app_log = open(os.path.join(self.out, "voltaro.log"), "w")
        self.app = self.processes.start("voltaro", [self.args.voltaro], env=env, stdout=self.app_log,
                                        stderr=subprocess.STDOUT)
        log("%s: voltaro started (pid %d)" % (self.scheme, self.app.pid))
        self.screen.app = None
        wait_for("the program on the accessibility bus", self.screen.application, PATIENCE)
        wait_for("the main window", lambda: self.screen.find(name="Voltaro", nodes=self.screen.nodes()[:1]))

    def stop(self):
        self.processes.stop_all()
        settings = os.path.join(self.home, "xdg_config_home/voltaro/defaults.json")
        if os.path.exists(settings):
            shutil.copy(settings, self.out)
        # The program's own log files, to read after a failure.
        for folder, _, files in os.walk(self.home):
            for name in files:
                if name.startswith("voltaro_") and name.endswith(".log"):
                    shutil.copy(os.path.join(folder, name), self.out)
        self.app_log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def commands(self):
        with open(self.commands_file) as f:
            return [line.strip() for line in f if line.strip()]

    def offs_without_timer(self):
        """The commands after which the dongle's output was off with no off-timer to give the power
        back: had the link gone then, nobody would have switched it on again."""
        try:
            with open(self.commands_file + ".states") as f:
                states = [line.split() for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [s[0] for s in states if len(s) == 3 and s[1] == "0" and s[2] != "2"]

    # --- what a person does ---

    def xdotool(self, *argv):
        subprocess.run(["xdotool"] + list(argv), check=True, env=os.environ, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, timeout=PATIENCE)

    def windows(self):
        """The program's X windows on screen, bottom to top."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)],
                               env=os.environ, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=PATIENCE)
        return found.stdout.split()

    def take_keyboard(self):
        """Keys go to the program's top window, as when a person clicks into it. There is no window
        manager to hand the focus over when a window opens or closes."""
        windows = self.windows()
        focus = subprocess.run(["xdotool", "getwindowfocus", "-f"], env=os.environ, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=PATIENCE).stdout.strip()
        if windows and focus not in windows:
            self.xdotool("windowfocus", "--sync", windows[-1])

    def press(self, *keys):
        self.take_keyboard()
        for key in keys:
            self.xdotool("key", "--delay", "40", key)

    def type_text(self, text):
        self.take_keyboard()
        self.xdotool("type", "--delay", "40", text)

    def click(self, node):
        # One client moves and clicks: the X server takes its requests in order, so the press lands
        # where the pointer went. (Waiting for the move, --sync, often waited out its 15 s, as it
        # does for a pointer that is there already.)
        x, y = node.center()
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def focus_until(self, what, predicate, key="Tab", limit=60):
        """Presses `key` until the focused control satisfies `predicate`; that control."""
        seen = []
        nodes = None
        for _ in range(limit):
            try:
                if nodes is None:
                    nodes = self.screen.nodes()
                focused = self.screen.focused(nodes)
                if focused is not None and predicate(focused):
                    return focused
                before = identity(focused)
            except Exception:  # the screen changed while it was read: read it again
                nodes = None
                time.sleep(0.2)
                continue
            seen.append(repr(focused))
            if focused is not None and not self.in_view(focused):
                # Named apart from `key`, the key this loop presses.
                where = "%s %r in %s, seen in %s" % (focused.role, focused.name, focused.path, self.step)
                if where not in self.offenders:
                    self.offenders[where] = "a focused control out of view"
                    self.shot("focus-out-of-view")
            if focused is not None and not focused.name.strip() and not self.settled_name(focused):
                # A stop that says nothing (an unnamed scroll area, say): whatever the role.
                key = "%s '' in %s, seen in %s" % (focused.role, focused.path, self.step)
                if key not in self.offenders:
                    self.offenders[key] = "a Tab stop without a name"
                    self.shot("unnamed-stop")
            if os.environ.get("LIVE_WINDOW_VERBOSE"):
                log("%s: focus on %s in %s" % (self.scheme, seen[-1], focused.path if focused else "-"))
            self.audit(nodes)
            self.press(key)
            # The key is taken when the focus moved; the tree says so, and the reading that says it
            # is the one the next stop is taken from.
            nodes = wait_for("the focus to leave %s after %s" % (seen[-1], key),
                             lambda: self.screen.nodes_with_focus_off(before), 20)[0]
        raise Failure("no %s among the controls %s reaches: %s" % (what, key, ", ".join(seen[-30:])))

    def in_view(self, node):
        """True when the middle of the control is inside its window and inside every object around
        it. A toolkit clips a control to each of its parents, so whatever it lies outside of hides
        it: the window (a frame or a dialog), and a scroll area's viewport, which Qt reports as an
        unnamed filler between the area and its content (a control scrolled under the tab bar is
        still inside the window, but outside the viewport). Objects with no area (a list's rows
        the toolkit makes up) clip nothing."""
        return not self.out_of_view_in(node)

    def out_of_view_in(self, node):
        """The innermost object around `node` whose area leaves out the middle of `node`, or None."""
        x, y = node.center()
        p = node.parent
        while p is not None:
            if p.role != "application":
                e = p.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if e.width > 0 and e.height > 0 and not (e.x <= x < e.x + e.width and e.y <= y < e.y + e.height):
                    return p
            p = p.parent
        return None

    def hold(self, key, seconds):
        """Holds `key` down for `seconds` (the X server repeats it meanwhile), then lets it go."""
        self.take_keyboard()
        self.xdotool("keydown", key)
        time.sleep(seconds)
        self.xdotool("keyup", key)

    # --- what is recorded ---

    def shot(self, name):
        from PIL import ImageGrab
        self.shots += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.shots, name))
        ImageGrab.grab(xdisplay=self.desktop.display).save(path)
        self.screen.dump(path[:-4] + ".tree.txt")
        log("%s: %s" % (self.scheme, os.path.basename(path)))

    def audit(self, nodes=None):
        """Notes every control on screen that takes focus or a click and has no name a person would
        say, or no role."""
        nodes = nodes if nodes is not None else self.screen.nodes()
        # A focusable filler that holds controls, or fills most of the window, is a pane taking
        # keys (Escape, arrows); one that does neither is a control a reader cannot name the kind of.
        holding = set()
        for n in nodes:
            try:
                if n.depth == 0:
                    window = n.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                elif n.role in ("filler", "panel") and n.has(pyatspi.STATE_FOCUSABLE):
                    e = n.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    if e.width * e.height * 2 > window.width * window.height:
                        holding.add(id(n))
            except Exception:
                pass
        stack = []
        for n in nodes:
            while stack and stack[-1].depth >= n.depth:
                stack.pop()
            try:
                if n.has(pyatspi.STATE_FOCUSABLE):
                    holding.update(id(p) for p in stack)
            except Exception:
                pass
            stack.append(n)
        for n in nodes:
            try:
                self.audit_one(n, id(n) in holding)
            except Exception:  # gone while it was read
                pass

    def settled_name(self, n):
        """True when a control caught without a name has a good one (or is gone) within a second:
        the tree was read while the screen was being built, which no reader would notice."""
        self.name_waits += 1
        deadline = time.monotonic() + 1
        while True:
            try:
                if not n.acc.getState().contains(pyatspi.STATE_SHOWING):
                    return True
                name = (n.acc.name or "").strip()
            except Exception:
                return True
            if name != "" and not RAW_NAME.match(name):
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)

    def audit_one(self, n, holds_controls=False):
        for said in (n.name, n.description):
            if FALSE_WORDS.search(said):
                self.offenders.setdefault("%s %r in %s, seen in %s" % (n.role, said, n.path, self.step),
                                          "a word false on this computer")
        if EMOJI.search(n.name):
            self.offenders.setdefault("%s %r in %s, seen in %s" % (n.role, n.name, n.path, self.step),
                                      "an emoji read out in its name")
        containers = ("frame", "window", "dialog", "filler", "panel", "scroll pane", "viewport", "page tab list",
                      "label", "static", "list", "table", "tree", "scroll bar")
        name = n.name.strip()
        # An identifier is never what a reader should say, whatever the object is; only the engine
        # debug panel shows the engine's field names as its row labels, as they are.
        raw = (bool(RAW_NAME.match(name)) and not (n.role == "label" and n.path.startswith("Secret Debug Panel"))) or (
            bool(ICON_ID.match(name)) and n.role not in ("label", "static", "text"))
        control = n.role in INTERACTIVE_ROLES or (n.has(pyatspi.STATE_FOCUSABLE) and n.role not in containers)
        heard_as_filler = n.has(pyatspi.STATE_FOCUSABLE) and n.role in ("filler", "panel") and not holds_controls
        # Whatever can take the focus is something a reader announces: it needs a name, whatever it is.
        focusable = n.has(pyatspi.STATE_FOCUSABLE) and n.role not in ("frame", "window", "dialog")
        if not raw and not heard_as_filler and not focusable and not (
                control and (n.role in INTERACTIVE_ROLES or n.has(pyatspi.STATE_SENSITIVE))):
            return
        if n.role in ("unknown", "invalid", "redundant object"):
            problem = "no role"
        elif heard_as_filler:
            # A custom control heard as a filler: a switch is a check box, a card that opens
            # something a button.
            problem = "a control heard as a %s" % n.role
        elif STATE_WORDS.match(n.description.strip()):
            problem = "its state in the description"
        elif name == "":
            problem = "no name"
        elif raw:
            problem = "a raw name"
        else:
            return
        if problem in ("no name", "a raw name") and self.settled_name(n):
            return
        key = "%s %r (%s) in %s, seen in %s" % (n.role, name, n.description, n.path, self.step)
        if key not in self.offenders:
            self.offenders[key] = problem
            log("%s: %s: %s" % (self.scheme, problem, key))
            # Where it was, for whoever mends it.
            self.shot("unnamed-control")

HERE = os.path.dirname(os.path.abspath(__file__))
TABS = ("Scan", "Control", "HW Mode", "Schedule", "Settings", "Help")
SUPPORT_HEADER = "Support"  # "💬 Support" on screen
DEBUG_HEADER = "Debug"
# Each tab's screen title, heard as a heading.
TITLES = {"Scan": "Discover", "Control": "Control", "HW Mode": "Hardware Mode", "Schedule": "Smart Scheduler",
          "Settings": "Settings", "Help": "Help & Support"}
LEVEL = 70  # the laptop's battery, below the stored limit: the dongle passes power at first


def missing_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "dbus-daemon") if shutil.which(tool) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    for module, package in (("pyatspi", "python3-pyatspi"), ("PIL.ImageGrab", "python3-pil"), ("dbus", "python3-dbus")):
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    return missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voltaro", required=True)
    parser.add_argument("--world", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scheme", choices=("light", "dark"), action="append")
    parser.add_argument("--part", choices=[name for name, _ in PARTS], action="append",
                        help="run this part of the journey (each part on its own; all of them by default)")
    parser.add_argument("--until", help="run the journey's steps up to this one, save the screen and the tree, stop")
    parser.add_argument("--skip", action="append", default=[], help="leave out this step (to look at a later one)")
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("live window test: missing %s (scripts/install-deps installs them)" % ", ".join(missing))
        return 1 if os.environ.get("CI") else SKIP
    os.makedirs(args.out, exist_ok=True)
    processes = Processes()
    directory = tempfile.mkdtemp(prefix="voltaro-desktop-")
    failures = []
    offenders = {}
    timings = []
    try:
        desktop = Desktop(processes, directory)
        for scheme, part in [(s, p) for s in args.scheme or ("light", "dark") for p in args.part or dict(PARTS)]:
            journey = Journey(args, desktop, scheme, part)
            began = time.monotonic()
            try:
                journey.start()
                run_journey(journey, part_steps(part), args.until, args.skip)
            except Exception as error:
                failures.append("%s, %s: %s" % (scheme, part, error))
                traceback.print_exc()
                try:
                    journey.shot("failure")
                except Exception:
                    pass
            finally:
                for key, problem in journey.offenders.items():
                    offenders.setdefault(key, problem)
                journey.stop()
                timings.append(("%s, %s" % (scheme, part), time.monotonic() - began, journey.timings))
    finally:
        processes.stop_all()
        shutil.rmtree(directory, ignore_errors=True)
    if offenders:
        failures.append("controls without a name a person would say:\n  " + "\n  ".join(
            "%s: %s" % (problem, key) for key, problem in sorted(offenders.items())))
    # Where the time went, for whoever has to keep the parts inside their limits.
    for what, took, steps in timings:
        print("%s: %.0f s (%s)" % (what, took, ", ".join("%s %.0f" % step for step in steps)))
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("live window journey passed (screens under %s)" % args.out)
    return 1 if failures else 0


def first_launch(j):
    """The first-launch screen goes with the keyboard; the fleet introduction with "Maybe Later"
    (light) or Escape (dark)."""
    j.screen.one("the first-launch screen", name="Welcome to Voltaro")
    j.shot("first-launch")
    j.audit()
    if j.scheme == "light":
        # Return presses the focused button, as Space does.
        j.focus_until("Get Started", lambda n: n.name == "Get Started")
        j.press("Return")
    else:
        j.press("Escape")
    wait_for("the first-launch screen to go", lambda: not j.screen.find(name="Welcome to Voltaro"))
    later = j.screen.one("the fleet introduction", name="Maybe Later")
    j.shot("fleet-introduction")
    j.audit()
    if j.scheme == "light":
        j.focus_until("Maybe Later", lambda n: n.name == "Maybe Later")
        j.press("space")
    else:
        j.press("Escape")
    wait_for("the fleet introduction to close", lambda: not j.screen.find(name="Maybe Later"))
    j.shot("main-window")


def open_tab(j, name):
    """A click on the tab's button in the footer, as a person switches tabs; a reader hears it as the
    selected page tab of the tab list."""
    button = j.screen.one("the %s tab" % name, role="page tab", name=name)
    j.click(button)
    selected_tab(j, name)
    return button


def selected_tab(j, name):
    """Waits until `name` is the one selected page tab of a page tab list."""
    def selected():
        tabs = j.screen.find(role="page tab")
        chosen = [t.name for t in tabs if t.has(pyatspi.STATE_SELECTED)]
        return len(tabs) == len(TABS) and chosen == [name] and all(t.parent.role == "page tab list" for t in tabs)
    try:
        wait_for("%s as the selected page tab" % name, selected, 30)
    except Failure:
        raise Failure("the tabs are heard as %s, not as page tabs of a tab list with %s selected" % (
            ", ".join("%s %r%s" % (t.role, t.name, " selected" if t.has(pyatspi.STATE_SELECTED) else "")
                      for t in j.screen.find(name=re.compile("^(%s)$" % "|".join(TABS)))), name))


def scan(j):
    """The scan runs by itself at the first start, live, to "Connected to Voltaro" with its four
    steps ticked."""
    # Untouched until the dongle is connected and the window has moved on to Control by itself (a
    # second after "Connected to Voltaro"; a click on Scan before that is overtaken by the move):
    # where the focus is then is where a person finds it after the first launch.
    wait_for("the window on Control after the connection", lambda: j.screen.find(role="slider", name="Charge limit"))
    focused = j.screen.focused()
    log("%s: after the first launch and the connection the focus is on %s" % (j.scheme, focused))
    if focused is not None and focused.name == "Disconnect":
        raise Failure('after the first launch the focus is on "Disconnect", where Space or Return cuts the link')
    open_tab(j, "Scan")
    steps = ["Scanning", "Connecting", "Verifying", "Connected"]

    def connected():
        nodes = j.screen.nodes()
        return j.screen.find(name=re.compile(r"^Connected to Voltaro"), nodes=nodes) and all(
            j.screen.find(name="%s, complete" % step, nodes=nodes) for step in steps) and nodes

    nodes = wait_for('"Connected to Voltaro" with the four steps ticked on the Scan tab', connected)
    j.shot("scan-connected")
    j.audit(nodes)
    # Ctrl+Tab takes the focus into the next tab's screen, off the tab bar.
    j.press("ctrl+Tab")
    try:
        wait_for("the focus in the next tab's screen", lambda: (lambda f: f is not None and not (
            f.role == "page tab" and f.name in TABS))(j.screen.focused()), 30)
    except Failure:
        raise Failure("after Ctrl+Tab the focus is on %s, not in the new tab's screen" % j.screen.focused())


def tabs_by_keyboard(j):
    """Ctrl+Tab goes round the six tabs; each time the focus lands in the new screen, on something
    that neither deletes nor lets go of the dongle (Scan while connected shows "Disconnect"), and
    the screen's title is a heading. The Settings sliders say their values as their labels do."""
    open_tab(j, "Help")
    order = ["Scan", "Control", "HW Mode", "Schedule", "Settings", "Help"]
    for name in order:
        j.press("ctrl+Tab")
        selected_tab(j, name)
        # The screen may still be building: where the focus is once it has settled is what counts.
        # A screen with nothing harmless to focus (Scan while connected shows only "Disconnect")
        # leaves it on its own tab.
        time.sleep(1.5)
        focused = wait_for("the focus in the %s screen or on its tab" % name, lambda: (
            lambda f: f if f is not None and (f.role != "page tab" or f.name == name) else None)(j.screen.focused()),
            30)
        log("%s: Ctrl+Tab into %s lands on %s" % (j.scheme, name, focused))
        j.shot("ctrl-tab-" + name.lower().replace(" ", "-"))
        if DESTRUCTIVE.match(focused.name):
            raise Failure("Ctrl+Tab into %s puts the focus on %s, where Space or Return acts at once" % (name, focused))
        nodes = j.screen.nodes()
        headings = [n.name for n in nodes if n.role == "heading"]
        if TITLES[name] not in headings:
            raise Failure("the %s screen's title %r is not heard as a heading (headings: %s)" % (
                name, TITLES[name], headings))
        j.audit(nodes)
        if name == "Settings":
            if len(headings) < 3:
                raise Failure("the Settings sections are not headings (headings: %s)" % headings)
            for slider in ("Estimation Buffer", "Grace Period", "Base Enforcement"):
                said = j.screen.one("the %s slider" % slider, role="slider", name=slider).description
                if not re.match(r"^\d+ (minute|hour)s?$", said):
                    raise Failure("the %s slider says %r with its value %s, not what its label shows" % (
                        slider, said, j.screen.one("the slider", role="slider", name=slider).value()))


def window_and_view(j):
    """The window is heard as a window (a frame named Voltaro), and "in view" sees it and the
    scrolled areas in it: on a screen longer than the window, a control below the top of the tab bar
    is out of view, hidden first by its scroll area's viewport (inside the window), and one at the
    top of the screen is in view."""
    window = j.screen.nodes()[:1]
    if not window or window[0].role != "frame" or window[0].name != "Voltaro":
        raise Failure("the main window is heard as %s, not as a frame named 'Voltaro'" % (
            window[0].says() if window else "nothing"))
    open_tab(j, "Settings")
    j.screen.one("the Settings tab", name=re.compile(r"^Settings$"), role="heading")
    time.sleep(1)  # the screen settles where it opens: at its top
    nodes = j.screen.nodes()
    bar = j.screen.find(role="page tab list", nodes=nodes)
    if not bar:
        raise Failure("no tab bar on the Settings screen")
    frame = window[0].acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    bar_top = bar[0].acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
    controls = [n for n in nodes if n.role in INTERACTIVE_ROLES and n.role != "page tab"
                and n.has(pyatspi.STATE_FOCUSABLE)]
    hidden = [n for n in controls if n.center()[1] >= bar_top]
    shown = [n for n in controls if frame.y <= n.center()[1] < bar_top]
    log("%s: Settings controls: %d above the tab bar, %d below its top (%d below the window)" % (
        j.scheme, len(shown), len(hidden), len([n for n in hidden if n.center()[1] >= frame.y + frame.height])))
    if not hidden:
        raise Failure("the Settings screen fits the window: nothing to tell in view from out of view")
    for n in hidden:
        clipping = j.out_of_view_in(n)
        if clipping is None:
            raise Failure("%s at y %d (the tab bar from %d) is taken as in view" % (n.says(), n.center()[1], bar_top))
        if clipping.role in ("frame", "dialog", "window"):
            raise Failure("%s at y %d is out of view only by the window, not by its scroll area" % (
                n.says(), n.center()[1]))
    if not shown or not j.in_view(shown[0]):
        raise Failure("the first Settings control %s is not taken as in view" % (shown[0].says() if shown else "-"))


def battery_level(j):
    with open(os.path.join(j.home, "sys/class/power_supply/BAT0/capacity")) as f:
        return int(f.read())


def control(j):
    """The level and the limit on screen are the laptop's and the stored ones; the arrow keys lower
    the limit below the level, and the dongle is told to cut the power within 5 s."""
    open_tab(j, "Control")
    slider = j.screen.one("the charge limit slider", role="slider", name="Charge limit")
    level = battery_level(j)
    wait_for("the battery level %d%% on the slider" % level,
             lambda: j.screen.one("the slider", role="slider", name="Charge limit").description == "Battery %d%%" % level)
    stored = stored_limit(j)
    limit = int(slider.value())
    if limit != stored:
        raise Failure("the slider shows a limit of %d%%, the stored limit is %d%%" % (limit, stored))
    j.shot("control")
    j.focus_until("the charge limit slider", lambda n: n.role == "slider")
    target = level - 5
    before = len(j.commands())
    j.press(*["Left"] * (limit - target))
    wait_for("the slider at %d%%" % target, lambda: int(j.screen.one("the slider", role="slider").value()) == target, 30)
    pressed = time.monotonic()
    # The cut is the arming of the dongle's off-timer, with no output command of its own.
    wait_for('the cut ("AT+PWMT2") at the dongle', lambda: "AT+PWMT2" in j.commands()[before:], 30, 0.05)
    took = time.monotonic() - pressed
    log("%s: the cut %.1f s after the limit was set" % (j.scheme, took))
    if took > 5:
        raise Failure("the dongle was told to cut the power %.1f s after the limit went below the level" % took)
    if "AT+PIO20" in j.commands()[before:]:
        raise Failure("a bare output-off where the off-timer holds the cut: %s" % " ".join(j.commands()[before:]))
    j.screen.one("the status card to say the power is cut",
                 role="label", name=re.compile(r"Paused|Limit reached|Not charging|Cut"))
    j.shot("control-limit-lowered")


def battery_picture_follows_the_limit(j):
    """What is drawn follows the limit at once, whatever changed it: the battery's zone above the
    limit moves on the screen for "-" pressed ten times, and again for `voltaro ctl limit`."""
    open_tab(j, "Control")
    # A laptop's dongle takes the limit from a terminal in steps of five: asked for a multiple of
    # five, it keeps what it was asked.
    back = int(stored_limit(j) / 5.0 + 0.5) * 5
    picture_checks.battery_follows_the_limit(j, wait_for, Failure, presses=10)
    picture_checks.battery_follows(j, wait_for, Failure, "voltaro ctl limit %d" % back,
                                   lambda: ctl(j, "limit", str(back)), back)
    wait_for("the limit stored at %d%%" % back, lambda: stored_limit(j) == back, 30)


def held_keys(j):
    """A held Space presses "Lower charge limit" once: one step per key-down, however long the
    keyboard repeats it."""
    open_tab(j, "Control")
    j.focus_until('"Lower charge limit"', lambda n: n.name == "Lower charge limit")
    before = stored_limit(j)
    j.hold("space", 2.5)  # a dozen repeats and more
    wait_for("the limit stored one step lower", lambda: stored_limit(j) != before, 30)
    time.sleep(1)  # any repeat that was going to act has done so by now
    after = stored_limit(j)
    shown = int(j.screen.one("the slider", role="slider", name="Charge limit").value())
    log("%s: held Space on Lower charge limit: %d%% -> %d%% (shown %d%%)" % (j.scheme, before, after, shown))
    if after != before - 1 or shown != after:
        raise Failure("holding Space on \"Lower charge limit\" took the limit from %d%% to %d%% (shown %d%%)"
                      % (before, after, shown))


DEFAULT_SECTION_ORDER = [
    "quickControls", "batterySlider", "hardwareModeWarning", "hardwareLimiterStatus", "schedulerResumeSection",
    "schedulerNotification", "chargingStatus", "carPlayMode", "manualSwitch", "voltaroCloud", "statusCards",
    "schedulerSummary", "adBannerOrChargeDrop", "didYouKnow"]


def stored_section_order(j):
    try:
        with open(os.path.join(j.home, "xdg_config_home/voltaro/defaults.json")) as f:
            entry = json.load(f).get("ControlViewUI.sectionOrder")
    except (OSError, ValueError):
        return None
    return [item["v"] for item in entry["v"]] if entry else None


def sections(j):
    """A section moves one place per Alt+arrow press, also while the keys are held; a screen reader
    moves it back with its "Move section earlier" action. Ctrl+Shift+D opens the engine debug panel,
    and Escape closes it."""
    def section_of(n):
        """The movable section `n` is (or is in): a card is its section's one Tab stop."""
        while n is not None:
            if n.name.endswith(" section") and "Move section later" in n.actions():
                return n
            n = n.parent
        return None

    stop = j.focus_until("a movable section", lambda n: section_of(n) is not None)
    row = section_of(stop)
    before = stored_section_order(j) or DEFAULT_SECTION_ORDER
    j.take_keyboard()
    j.xdotool("keydown", "alt+Down")
    time.sleep(2)  # well past the keyboard's repeat delay: a dozen repeats at least
    j.xdotool("keyup", "Down")
    j.xdotool("keyup", "alt")
    after = wait_for("the order stored after Alt+Down on %s" % row,
                     lambda: (stored_section_order(j) or before) != before and stored_section_order(j))
    time.sleep(1)  # any repeat that was going to move it has done so by now
    after = stored_section_order(j)
    moved = [i for i in range(len(before)) if before[i] != after[i]]
    if len(moved) != 2 or before[moved[0]] != after[moved[1]] or before[moved[1]] != after[moved[0]]:
        raise Failure("holding Alt+Down on %s moved it more than one place: %s -> %s" % (row, before, after))
    j.shot("section-moved")
    focused = wait_for("the focus still on the moved section", lambda: j.screen.focused())
    if focused.name != stop.name or section_of(focused) is None or section_of(focused).name != row.name:
        raise Failure("after the move the focus is on %s, not on %s in %s" % (focused, stop, row))
    action = section_of(focused).acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Move section earlier"))
    wait_for("the screen reader's move to put it back", lambda: stored_section_order(j) == before, 30)

    j.press("ctrl+shift+d")
    j.screen.one("the engine debug panel", role="dialog", name="Secret Debug Panel")
    j.screen.one("the engine's first section", name="Control Engine State")
    j.shot("engine-debug-panel")
    j.audit()
    j.press("Escape")
    wait_for("the debug panel to close", lambda: not j.screen.find(role="dialog", name="Secret Debug Panel"), 30)
    j.take_keyboard()


def _seen_sections(j):
    """The movable sections of the card area as a person reads them: the left column from the top,
    then the right one; each with its column (0 or 1)."""
    found = []
    for n in j.screen.find(role="list item", name=re.compile(r" section$")):
        if "Move section later" not in n.actions():
            continue
        e = n.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.width > 0 and e.height > 0:
            found.append((e.x, e.y, n.name))
    if not found:
        return []
    middle = (min(x for x, _, _ in found) + max(x for x, _, _ in found)) / 2
    seen = sorted(((0 if x <= middle else 1), y, name) for x, y, name in found)
    return [(name, column) for column, _, name in seen]


def alt_down_keeps_the_order_seen(j):
    """In two columns Alt+Down takes the Manual Switch to the next place as seen: down its column,
    and from the foot of the left column to the head of the right one; the other cards keep their
    places, and Alt+Up brings it back the same way. The focus stays on it."""
    window = j.windows()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=os.environ,
                              capture_output=True, text=True, timeout=PATIENCE).stdout
    size = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    j.xdotool("windowsize", "--sync", window, "1280", "800")
    try:
        open_tab(j, "Control")
        name = "Manual switch section"
        seen = wait_for("the sections in two columns", lambda: (lambda s: len({c for _, c in s}) == 2 and any(
            n == name for n, _ in s) and s)(_seen_sections(j)), 30)
        start = seen
        log("%s: the sections as seen: %s" % (j.scheme, seen))
        j.focus_until("the Manual Switch's section",
                      lambda n: n.name == name or name in n.path.split("/"))
        for key, presses in (("alt+Down", 2), ("alt+Up", 2)):
            for _ in range(presses):
                names = [n for n, _ in seen]
                i = names.index(name)
                k = i + (1 if key == "alt+Down" else -1)
                if not 0 <= k < len(names):
                    break
                names[i], names[k] = names[k], names[i]
                j.press(key)
                try:
                    seen = wait_for("%s to take the Manual Switch to the next place seen" % key,
                                    lambda: (lambda s: [n for n, _ in s] == names and s)(_seen_sections(j)), 30)
                except Failure:
                    j.shot("alt-arrow-order")
                    raise Failure("%s on the Manual Switch: %s -> %s, not %s" % (
                        key, [n for n, _ in start], _seen_sections(j), names))
                focused = j.screen.focused()
                if focused is None or not (focused.name == name or name in focused.path.split("/")):
                    raise Failure("after %s the focus is on %s, not on the Manual Switch" % (key, focused))
            log("%s: after %s: %s" % (j.scheme, key, seen))
        j.shot("alt-arrows-order-seen")
        if seen != start:
            raise Failure("Alt+Down twice and Alt+Up twice left the sections at %s, from %s" % (seen, start))
    finally:
        if "WIDTH" in size:
            j.xdotool("windowsize", "--sync", window, size["WIDTH"], size["HEIGHT"])


def stored_settings(j):
    """The settings records in the settings file (stored as JSON in a data value)."""
    import base64
    with open(os.path.join(j.home, "xdg_config_home/voltaro/defaults.json")) as f:
        data = json.load(f)
    return json.loads(base64.b64decode(data["VoltaroSettings"]["v"]))


def stored_limit(j):
    return int(stored_settings(j)[0]["chargeLimit"])


def hardware_mode(j):
    """Space switches the hardware limiter off and on again; the status card is the shared one
    (its versions are badges: a name and a value)."""
    open_tab(j, "HW Mode")
    switch = j.focus_until("the hardware limiter switch", lambda n: n.name == "Hardware Limiter")
    j.shot("hardware-mode")
    if switch.role != "check box":
        raise Failure("the hardware limiter switch is heard as %s, not as a switch" % switch.says())
    was = "on" if switch.has(pyatspi.STATE_CHECKED) else "off"
    for expected in ({"on": "off", "off": "on"}[was], was):
        j.press("space")
        wait_for("the hardware limiter %s" % expected,
                 lambda: j.screen.focused().has(pyatspi.STATE_CHECKED) == (expected == "on"))
        wait_for("the operating mode %s" % ("shown" if expected == "on" else "hidden"),
                 lambda: bool(j.screen.find(name="Operating Mode")) == (expected == "on"))
    j.shot("hardware-mode-switched")
    # Return opens a tile's sheet, as Space does; Escape closes it.
    j.focus_until('the "Retry Time" tile', lambda n: n.name == "Retry Time")
    dialogs = len(j.screen.find(role="dialog"))
    j.press("Return")
    try:
        wait_for('Return to open the "Retry Time" sheet', lambda: len(j.screen.find(role="dialog")) > dialogs, 30)
    except Failure:
        raise Failure('Return on the focused "Retry Time" tile opens nothing')
    j.shot("retry-time-sheet")
    j.audit()
    j.press("Escape")
    wait_for('the "Retry Time" sheet to close', lambda: len(j.screen.find(role="dialog")) == dialogs, 30)
    j.take_keyboard()
    badge = wait_for("the status card's version badge", lambda: [
        n for n in j.screen.find(name="Version") if n.role != "label" and n.description.startswith("HW:")])
    log("%s: status card version %s" % (j.scheme, badge[0].description))


def limiter_sheets_whole(j):
    """The Cutoff Threshold and Retry Time sheets open as tall as their content (a sheet's first size
    stopped at two thirds of the screen): their buttons are in view without scrolling. The Cutoff
    Threshold sheet starts on its slider."""
    open_tab(j, "HW Mode")
    for tile in ("Cutoff Threshold", "Retry Time"):
        j.focus_until('the "%s" tile' % tile, lambda n: n.role == "push button" and n.name == tile)
        dialogs = len(j.screen.find(role="dialog"))
        j.press("Return")
        wait_for('the "%s" sheet' % tile, lambda: len(j.screen.find(role="dialog")) > dialogs, 30)
        for name in ("Set Value", "Cancel"):
            button = j.screen.one('"%s" in the "%s" sheet' % (name, tile), role="push button", name=name)
            if not j.in_view(button):
                j.shot("sheet-cut")
                raise Failure('the "%s" sheet hides its "%s" button: %s' % (tile, name, j.out_of_view_in(button)))
        if tile == "Cutoff Threshold":
            first = wait_for("the first focus of the sheet", j.screen.focused, 30)
            if first.role != "slider":
                raise Failure('the "%s" sheet starts on %s, not on its slider' % (tile, first.says()))
        j.shot("sheet-whole-" + tile.lower().replace(" ", "-"))
        j.press("Escape")
        wait_for('the "%s" sheet to close' % tile, lambda: len(j.screen.find(role="dialog")) == dialogs, 30)
        j.take_keyboard()


def browse_products_gives_the_focus_back(j):
    """"Browse Products & Features", far down Settings, opens the showcase on its first control;
    Escape gives the focus back to the button, in view where Settings was left."""
    open_tab(j, "Settings")
    browse = "Browse Products & Features"
    j.focus_until('"%s"' % browse, lambda n: n.name == browse, limit=150)
    j.press("Return")
    j.screen.one("the showcase", name="Welcome to Voltaro")

    def focused_on(name):
        return lambda: (lambda f: f if f is not None and f.name == name else None)(j.screen.focused())

    try:
        wait_for("the showcase's first control focused", focused_on("Close"), 30)
    except Failure:
        raise Failure("the showcase opens with the focus on %s, not on its first control" % j.screen.focused())
    j.shot("showcase-from-settings")
    j.press("Escape")
    wait_for("the showcase to close", lambda: not j.screen.find(name="Welcome to Voltaro"))
    try:
        back = wait_for('the focus back on "%s"' % browse, focused_on(browse), 30)
    except Failure:
        raise Failure("after the showcase the focus is on %s, not on %r" % (j.screen.focused(), browse))
    if not j.in_view(back):
        raise Failure('after the showcase "%s" is out of view' % browse)


def schedule_card(j):
    """Return on Control's "Schedule" card opens the Schedule tab with the focus in its screen, where
    Ctrl+Tab would put it: not on a page tab, where Space would switch the tab again."""
    open_tab(j, "Control")
    j.focus_until('the "Schedule" card', lambda n: n.role != "page tab" and re.match(r"^Schedule\b", n.name))
    j.press("Return")
    selected_tab(j, "Schedule")
    time.sleep(1.5)  # the screen builds itself; the focus follows until it stands
    focused = wait_for("the focus after the Schedule card", j.screen.focused, 30)
    log("%s: Return on the Schedule card lands on %s" % (j.scheme, focused))
    if focused.role == "page tab" or focused.name in TABS:
        raise Failure("after Return on the Schedule card the focus is on %s, not in the Schedule screen" % focused)
    if not j.in_view(focused):
        raise Failure("after Return on the Schedule card the focus is on %s, out of view" % focused)


def schedule(j):
    """A schedule added with the editor by keyboard alone (Escape cancels, Return saves); the focus
    stays in the tab after each."""
    open_tab(j, "Schedule")
    add = "Add Schedule on Monday"
    j.focus_until(add, lambda n: n.name == add)
    j.shot("schedule")

    def focus_in_tab(action):
        wait_for("the editor to close after %s" % action, lambda: not j.screen.find(role="dialog", name="Schedule"))
        # A window manager gives the window the keyboard back when the sheet goes; there is none here.
        j.take_keyboard()
        focused = wait_for("the focus back in the window after %s" % action, j.screen.focused, 30)
        if focused.name != add:
            raise Failure("after %s the focus is on %s, not on %r" % (action, focused, add))

    j.press("space")
    j.screen.one("the schedule editor", role="dialog", name="Schedule")
    j.shot("schedule-editor")
    j.audit()
    j.press("Escape")
    focus_in_tab("Escape in the editor")
    if j.screen.find(name=re.compile(r"^Monday \d")):
        raise Failure("Escape in the editor added a schedule")

    j.press("space")
    j.screen.one("the schedule editor", role="dialog", name="Schedule")
    # The editor starts on the target time, where Return opens the wheels: Return saves from Save.
    j.focus_until('"Save"', lambda n: n.name == "Save")
    j.press("Return")
    row = j.screen.one("the new schedule on Monday", name=re.compile(r"^Monday \d"))
    focus_in_tab("Return in the editor")
    j.shot("schedule-added")
    log("%s: %s added" % (j.scheme, row.name))


def settings_and_help(j):
    """Settings is reachable; F1 opens Help; its support form opens and closes with the keyboard."""
    open_tab(j, "Settings")
    j.screen.one("the Settings tab", name=re.compile(r"^Settings$"), role="heading")
    first = j.focus_until("a control of the Settings tab", lambda n: n.role != "page tab" or n.name not in TABS)
    j.shot("settings")
    j.audit()
    if first.name == SUPPORT_HEADER:
        raise Failure("the first Tab stop of Settings is %s, not the first control on screen" % first)
    # Every stop on the way is in view (focus_until checks); the support header unlocks the debug
    # section when Space is held on it for 10 s.
    j.focus_until("the support header", lambda n: n.name == SUPPORT_HEADER, limit=100)
    j.shot("settings-support-header")
    j.hold("space", 11.5)
    j.screen.one("the unlocked debug section", name=DEBUG_HEADER, timeout=30)
    # The section opens above the header, which keeps the focus: it stays where it can be seen.
    wait_for("the focused support header in view", lambda: (lambda f: f is not None and f.name == SUPPORT_HEADER and
                                                             j.in_view(f))(j.screen.focused()), 30)
    j.shot("settings-debug-unlocked")
    j.press("F1")
    support = j.screen.one("the Help tab", name=re.compile(r"^Need Help\?"))
    j.shot("help")
    j.audit()
    j.focus_until("Need Help?", lambda n: n.name == support.name)
    j.press("space")
    j.screen.one("the support form", name="Send Message")
    for field in ("Name", "Email", "Message"):
        j.screen.one("the %s field" % field, name=field)
    j.shot("support-form")
    j.audit()
    j.press("Escape")
    wait_for("the support form to close", lambda: not j.screen.find(name="Send Message"))
    j.screen.one("the Help tab again", name=support.name)


def choices_named_by_their_labels(j):
    """Each list of choices on Settings is named by the label beside it, not by its current choice
    (Qt names a combo box by its current text on this desktop)."""
    open_tab(j, "Settings")
    nodes = j.screen.nodes()
    boxes = [n for n in nodes if n.role == "combo box"]
    if not boxes:
        raise Failure("no list of choices on the Settings tab")
    beside = {(id(n.parent), n.name or n.text()) for n in nodes if n.role == "label"}
    for box in boxes:
        if (id(box.parent), box.name) not in beside:
            raise Failure("the list of choices %s on Settings is not named by the label beside it" % box.says())


def charge_history(j):
    """The charge history sheet opens from the status card; Return presses "Done"."""
    open_tab(j, "Control")
    j.focus_until("the charging status card", lambda n: n.name == "Charging status")
    j.press("space")
    sheet = j.screen.one("the charge history sheet", role="dialog", name="Charging history")
    j.screen.one('"Done"', role="push button", name="Done")
    j.shot("charge-history")
    j.audit()
    # Return is "Done" wherever the focus is in the sheet, also on a session row.
    row = j.focus_until("a session row", lambda n: n.role == "push button" and n.name not in (
        "Done", "Set up Voltaro Fleet") and "Charging history" in n.path, limit=12)
    log("%s: Return pressed on %s" % (j.scheme, row))
    j.press("Return")
    wait_for('Return to close the sheet ("Done")', lambda: not j.screen.find(role="dialog", name="Charging history"),
             30)
    j.take_keyboard()


def what_a_reader_hears(j):
    """What a screen reader meets walking the window: a popup's and a sheet's titles as headings;
    each charge history row whole (its kind, how long, when and the levels in its name, whether it
    is open in its states, no "▾" or nameless frame of its own), and open after the reader's press;
    the schedule editor's levels in percent; the Log Viewer's Share menu, opened by the reader's
    press, under its button with its items."""
    def heading(what, title):
        j.screen.one("%s heard as a heading" % what, role="heading", name=title)

    def readers_press(node):
        action = node.acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise Failure("%s offers a reader no press (%s)" % (node, names))
        action.doAction(names.index("Press"))

    open_tab(j, "Control")
    j.focus_until("the connection card", lambda n: n.name.startswith("Connection") and n.role != "label")
    j.press("space")
    j.screen.one("the Connection popup", role="dialog", name="Connection")
    heading("the Connection popup's title", "Connection")
    j.press("Escape")
    wait_for("the Connection popup to close", lambda: not j.screen.find(role="dialog", name="Connection"), 30)

    j.focus_until("the charging status card", lambda n: n.name == "Charging status")
    j.press("space")
    j.screen.one("the charge history sheet", role="dialog", name="Charging history")
    heading("the charge history sheet's title", "Charging history")
    rows = wait_for("the charge history rows", lambda: [
        n for n in j.screen.find(role="push button")
        if "Charging history" in n.path and n.has(pyatspi.STATE_EXPANDABLE)], 30)
    for row in rows:
        if not re.match(r"^(Charging|On battery|Buffered discharge), .*\d", row.name):
            raise Failure("a charge history row heard as %r, not whole" % row.name)
        if row.acc.childCount:
            raise Failure("the row %r is heard with parts of its own" % row.name)
        if not row.has(pyatspi.STATE_COLLAPSED) or row.has(pyatspi.STATE_EXPANDED):
            raise Failure("the closed row %r is not heard as collapsed" % row.name)
    readers_press(rows[0])
    wait_for("the row heard open after the reader's press", lambda: [
        n for n in j.screen.find(role="push button", name=rows[0].name) if n.has(pyatspi.STATE_EXPANDED)], 30)
    j.shot("charge-history-row-open")
    frames = [n for n in j.screen.nodes() if n.depth > 0 and n.role == "frame" and not n.name]
    if frames:
        raise Failure("nameless frames in the charge history sheet: %s" % ", ".join(n.path for n in frames))
    j.take_keyboard()
    j.press("Return")
    wait_for("the sheet to close", lambda: not j.screen.find(role="dialog", name="Charging history"), 30)
    j.take_keyboard()

    open_tab(j, "Schedule")
    j.focus_until("an Add Schedule button", lambda n: n.name.startswith("Add Schedule on "))
    j.press("space")
    j.screen.one("the schedule editor", role="dialog", name="Schedule")
    heading("the schedule editor's title", "New Schedule")
    for level in ("Base Level", "Target Level"):
        slider = j.screen.one("the %s slider" % level, role="slider", name=level)
        if not re.match(r"^\d+%$", slider.description):
            raise Failure("the %s slider is heard as %r, not in percent" % (level, slider.description))
    j.press("Escape")
    wait_for("the editor to close", lambda: not j.screen.find(role="dialog", name="Schedule"), 30)
    j.take_keyboard()

    open_tab(j, "Settings")
    j.focus_until('"View Logs"', lambda n: n.name == "View Logs", limit=120)
    j.press("space")
    heading("the Logs page's title", "Logs")
    files = wait_for("a log file's row", lambda: [
        n for n in j.screen.find(role="push button") if " • " in n.description], 30)
    readers_press(files[0])
    heading("the Log Viewer's title", "Log Viewer")
    share = j.screen.one('the viewer\'s "Share"', role="push button", name="Share")
    readers_press(share)

    def open_menu():
        for n in j.screen.find(role="popup menu"):
            if n.parent is not None and n.parent.role == "push button" and n.parent.name == "Share":
                return n
        return None
    menu = wait_for('the "Share" menu under its button, in the reader\'s walk of the window', open_menu, 30)
    j.shot("log-viewer-share-menu")
    if menu.name != "Share":
        raise Failure("the Share menu is heard as %r" % menu.name)
    items = [menu.acc.getChildAtIndex(i) for i in range(menu.acc.childCount)]
    said = [(i.getRoleName(), i.name) for i in items if i is not None]
    wanted = [("menu item", name) for name in ("Show in Files", "Save a Copy…", "Copy", "Open")]
    if said != wanted:
        raise Failure("the Share menu's items are heard as %s" % said)
    j.xdotool("key", "Escape")  # to the menu, which has the keyboard
    wait_for("the menu to close", lambda: not j.screen.find(role="popup menu"), 30)
    j.take_keyboard()
    j.press("Escape")
    wait_for("the Log Viewer to close", lambda: not j.screen.find(role="heading", name="Log Viewer"), 30)
    j.press("Escape")
    wait_for("the Logs page to close", lambda: not j.screen.find(role="heading", name="Logs"), 30)
    j.take_keyboard()


def _contrast(a, b):
    """The WCAG contrast of two RGB pixels (1 to 21)."""
    def lum(rgb):
        def ch(v):
            c = v / 255.0
            return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
        return 0.2126 * ch(rgb[0]) + 0.7152 * ch(rgb[1]) + 0.0722 * ch(rgb[2])
    la, lb = lum(a), lum(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def chosen_states_and_rings(j):
    """Each choice says whether it is the chosen one (HW Mode's modes, the Connection popup's
    levels); the "Instant Power" tile says its value and is no button; the focus ring of the
    Connection popup's coloured buttons stands out from the card around them."""
    open_tab(j, "HW Mode")
    # Its value comes with the dongle's first reading.
    tile = wait_for('the "Instant Power" tile with its value', lambda: (
        j.screen.find(name=re.compile(r"^Instant Power\b.*\d")) or [None])[0], 30)
    if tile.role == "push button":
        raise Failure('the "Instant Power" tile is heard as %s' % tile.says())
    def mode_buttons():
        return [n for n in j.screen.find(name=re.compile(r"^(Basic|Smart) Mode$")) if n.role != "label"]
    switched = False
    if not mode_buttons():
        # The operating modes show while the hardware limiter is on.
        j.focus_until("the hardware limiter switch", lambda n: n.name == "Hardware Limiter")
        for attempt in range(3):
            j.press("space")
            try:
                wait_for("the hardware limiter on", lambda: j.screen.focused().has(pyatspi.STATE_CHECKED), 20)
                break
            except Failure:
                log("%s: the hardware limiter stayed off after Space" % j.scheme)
        switched = True
    modes = wait_for("the operating modes", lambda: mode_buttons() if len(mode_buttons()) == 2 else None, 30)
    if modes:
        chosen = [n.name for n in modes if n.has(pyatspi.STATE_CHECKED)]
        if not all(n.role == "radio button" for n in modes) or len(chosen) != 1:
            raise Failure("the operating modes are heard as %s, not as two choices with one chosen" % ", ".join(
                "%s%s" % (n.says(), " checked" if n.has(pyatspi.STATE_CHECKED) else "") for n in modes))
        log("%s: operating mode heard as chosen: %s" % (j.scheme, chosen[0]))
    if switched:
        j.focus_until("the hardware limiter switch", lambda n: n.name == "Hardware Limiter")
        j.press("space")
        wait_for("the operating modes to go", lambda: not mode_buttons(), 30)

    open_tab(j, "Control")
    j.focus_until("the connection card", lambda n: n.name.startswith("Connection"))
    j.press("Return")
    j.screen.one("the Connection popup", role="push button", name="Known Devices")
    popup_heard_as_dialog(j, "Connection")
    levels = wait_for("the transmit power levels", lambda: (lambda found: found if len(found) == 4 else None)(
        j.screen.find(name=re.compile(r"^TX Power Level \d$"))))
    chosen = [n.name for n in levels if n.has(pyatspi.STATE_CHECKED)]
    if not all(n.role == "radio button" for n in levels) or len(chosen) != 1:
        raise Failure("the transmit power levels are heard as %s, not as choices with one chosen" % ", ".join(
            "%s%s" % (n.says(), " checked" if n.has(pyatspi.STATE_CHECKED) else "") for n in levels))
    from PIL import ImageGrab
    for name in ("Rename", chosen[0], "Disconnect"):
        button = j.focus_until('"%s"' % name, lambda n, name=name: n.name == name and n.role in ("push button", "radio button"))
        time.sleep(0.5)
        e = button.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        image = ImageGrab.grab(xdisplay=j.desktop.display).convert("RGB")
        # The card, well clear of the button, and the strongest contrast with it in the band just
        # outside the button's edge, along its left and right sides.
        y0, y1 = e.y + 8, e.y + e.height - 8
        card = image.getpixel((e.x - 8, (y0 + y1) // 2))
        best = max(_contrast(image.getpixel((x, y)), card)
                   for y in range(y0, y1) for x in (e.x - 3, e.x - 2, e.x + e.width + 1, e.x + e.width + 2))
        log("%s: focus ring of %r: %.1f:1 on the card %s" % (j.scheme, name, best, card))
        if best < 3.0:
            j.shot("ring-%s" % name.replace(" ", "-").lower())
            raise Failure('the focus ring of "%s" reaches %.1f:1 on the card around it, not 3:1' % (name, best))
    j.shot("connection-popup-ring")
    j.press("Escape")
    wait_for("the Connection popup to close", lambda: not j.screen.find(role="push button", name="Known Devices"))


TX_LEVEL = re.compile(r"^TX Power Level (\d)$")


def tx_power_level_by_space(j):
    """Space on a TX Power Level other than the chosen one writes it to the dongle with the focus kept
    in the level row (all levels are unavailable while it is written, "Disconnect" is not); a second
    Space right after lets go of nothing, and the level has the focus once written."""
    open_tab(j, "Control")
    j.focus_until("the connection card", lambda n: n.name.startswith("Connection"))
    j.press("Return")
    j.screen.one("the Connection popup", role="push button", name="Known Devices")
    wait_for("the transmit power levels usable", lambda: (lambda found: len(found) == 4 and all(
        n.has(pyatspi.STATE_SENSITIVE) for n in found))(j.screen.find(role="radio button", name=TX_LEVEL)), 30)
    chosen = j.focus_until("the chosen TX Power Level", lambda n: n.role == "radio button" and bool(
        TX_LEVEL.match(n.name)) and n.has(pyatspi.STATE_CHECKED))
    j.press("Right")
    target = wait_for("the focus on another level", lambda: (lambda f: f if f is not None and TX_LEVEL.match(
        f.name) and f.name != chosen.name else None)(j.screen.focused()), 20)
    level = TX_LEVEL.match(target.name).group(1)
    before = len(j.commands())
    j.app_log.flush()
    log_start = os.path.getsize(j.app_log.name)
    j.take_keyboard()
    j.xdotool("key", "--delay", "60", "space", "space")
    wait_for("AT+POWE%s at the dongle" % level, lambda: "AT+POWE" + level in j.commands()[before:], 30)
    time.sleep(2)  # a disconnection would have been asked by now
    with open(j.app_log.name, errors="replace") as f:
        f.seek(log_start)
        let_go = [line.strip() for line in f if "User requested disconnection" in line]
    focused = j.screen.focused()
    log("%s: two Spaces on %s: focus on %s, sent %s" % (j.scheme, target.name, focused, j.commands()[before:]))
    if let_go or not j.screen.find(role="push button", name="Known Devices"):
        j.shot("tx-power-disconnected")
        raise Failure("the second Space on %s let go of the dongle (the popup closed): %s" % (target.name, let_go))
    if focused is None or focused.name != target.name:
        j.shot("tx-power-focus")
        raise Failure("after Space on %s the focus is on %s, not in the level row" % (target.name, focused))
    wait_for("%s chosen" % target.name, lambda: [n.name for n in j.screen.find(role="radio button", name=TX_LEVEL)
                                                  if n.has(pyatspi.STATE_CHECKED)] == [target.name], 30)
    # Back to the level it had, for the steps after.
    j.press("Left")
    j.press("space")
    wait_for("%s chosen again" % chosen.name, lambda: [
        n.name for n in j.screen.find(role="radio button", name=TX_LEVEL)
        if n.has(pyatspi.STATE_CHECKED)] == [chosen.name], 30)
    j.shot("tx-power-by-space")
    j.press("Escape")
    wait_for("the Connection popup to close", lambda: not j.screen.find(role="push button", name="Known Devices"))


POWER_MODES = ("Basic 5V", "Full Power", "Half Power")
# What choosing a power mode sends: the supply renegotiated.
POWER_MODE_COMMANDS = re.compile(r"^AT\+(PDMO|HALF|PIO2)")


def popup_heard_as_dialog(j, title):
    """A popup over the window is heard as a dialog named by its title, as a sheet is, not as a
    filler."""
    j.screen.one("the %s popup heard as a dialog" % title, role="dialog", name=title)


def power_modes_by_keys(j):
    """The Power popup, opened by Return on Control's power card, starts on the chosen mode; two
    Rights read the other modes and leave the chosen one and the dongle as they were; Space
    chooses the focused mode (and Space on the first one again puts it back)."""
    open_tab(j, "Control")
    # Named after the supply's mode while it delivers, "Power" while the dongle is paused.
    j.focus_until("the power card", lambda n: n.role != "label" and re.match(
        r"^(%s|Power)\b.*W" % "|".join(POWER_MODES), n.name))
    j.press("Return")

    def focused_mode():
        f = j.screen.focused()
        return f if f is not None and f.name in POWER_MODES else None

    first = wait_for("the focus on a power mode in the Power popup", focused_mode, 30)
    popup_heard_as_dialog(j, "Power")
    modes = [n for n in j.screen.find(role="radio button") if n.name in POWER_MODES]
    chosen = [n.name for n in modes if n.has(pyatspi.STATE_CHECKED)]
    log("%s: the Power popup opens on %s; chosen %s" % (j.scheme, first, chosen))
    if len(chosen) != 1 or first.name != chosen[0]:
        raise Failure("the Power popup opens with the focus on %s while %s is chosen" % (first, chosen))
    before = len(j.commands())
    j.press("Right")
    wait_for("the focus off the chosen mode", lambda: (lambda f: f is not None and f.name != first.name)(
        focused_mode()), 20)
    time.sleep(0.5)
    j.shot("power-popup-unchosen-focused")
    j.press("Right")
    time.sleep(3)  # a mode chosen would have reached the dongle by now
    sent = [c for c in j.commands()[before:] if POWER_MODE_COMMANDS.match(c)]
    now = [n.name for n in j.screen.find(role="radio button") if n.name in POWER_MODES and n.has(pyatspi.STATE_CHECKED)]
    focused = focused_mode()
    log("%s: after Right, Right the focus is on %s, chosen %s, sent %s" % (j.scheme, focused, now, sent))
    if sent or now != chosen:
        raise Failure("Right, Right in the mode row chose %s and sent %s (chosen before: %s)" % (now, sent, chosen))
    if focused is None or focused.name == first.name:
        raise Failure("Right, Right in the mode row left the focus on %s" % focused)
    # Space chooses the focused mode: the one before the first (Left of it) is a mode offered here.
    j.press("Left")
    target = wait_for("the focus on a mode other than the chosen one", lambda: (
        lambda f: f if f is not None and f.name != first.name else None)(focused_mode()), 20)
    j.press("space")
    wait_for("%s chosen after Space" % target.name, lambda: [
        n.name for n in j.screen.find(role="radio button") if n.has(pyatspi.STATE_CHECKED)
        and n.name in POWER_MODES] == [target.name], 60)
    j.press("Left")
    wait_for("the focus back on %s" % first.name, lambda: (lambda f: f is not None and f.name == first.name)(
        focused_mode()), 20)
    j.press("space")
    wait_for("%s chosen again" % first.name, lambda: [
        n.name for n in j.screen.find(role="radio button") if n.has(pyatspi.STATE_CHECKED)
        and n.name in POWER_MODES] == [first.name], 60)
    j.press("Escape")
    wait_for("the Power popup to close", lambda: not [
        n for n in j.screen.find(role="radio button") if n.name in POWER_MODES], 30)
    j.take_keyboard()


def _nameless_empty_parts(nodes):
    """The showing fillers and panels without a name that hold nothing: a picture, a line or a grip
    heard as a part of the screen, where a reader should meet nothing."""
    holding = {id(n.parent) for n in nodes if n.parent is not None}
    return [n for n in nodes if n.role in ("filler", "panel") and not n.name.strip() and id(n) not in holding]


def _subtree(nodes, top):
    """The nodes of one walk at and under `top` (a node of that walk)."""
    out = []
    for n in nodes:
        p = n
        while p is not None and p is not top:
            p = p.parent
        if p is top:
            out.append(n)
    return out


def _tab_cycle(j, limit=120):
    """The identities of the focused controls, Tab after Tab, until the focus comes round again."""
    seen = []
    focused = wait_for("a focused control", j.screen.focused, 20)
    for _ in range(limit):
        if identity(focused) in seen:
            return seen
        seen.append(identity(focused))
        j.press("Tab")
        # The reading that sees the focus move is the next stop.
        focused = wait_for("the focus to move after Tab from %s" % focused, lambda: (
            lambda f: f if identity(f) not in (None, seen[-1]) else None)(j.screen.focused()), 20)
    raise Failure("Tab did not come round in %d presses" % limit)


def control_heard_as_seen(j):
    """What a reader meets on Control is what is seen, in the order Tab takes it: no picture, line
    or grip heard as a nameless part (a grip only a pointer takes is left out: its section says to
    use Alt and the arrow keys), car mode heard by its name with its mode said apart from it, and
    the screen's controls in the tree in the order of its Tab stops."""
    open_tab(j, "Control")
    time.sleep(1.5)  # the cards settle
    nodes = j.screen.nodes()
    j.shot("control-heard")
    empty = _nameless_empty_parts(nodes)
    if empty:
        raise Failure("nameless parts holding nothing on Control: %s" % ", ".join(
            "%s in %s" % (n.role, n.path) for n in empty[:20]))
    grips = [n for n in nodes if "Drag to reorder" in (n.name, n.description)]
    if grips:
        raise Failure("a reader meets the pointer's grips on Control: %s" % ", ".join(n.says() for n in grips))
    # Car mode shows for a dongle that can sense a car host (not this world's).
    car = [n for n in nodes if n.name.startswith("Car mode") and n.role not in ("label", "list item")]
    if car and (car[0].name != "Car mode / Data passthrough"
                or not re.match(r"^(OFF|AUTO|AUTO • ON|ON), \S", car[0].description)):
        raise Failure("car mode is heard as %s %r (%r), not by its name with its mode apart" % (
            car[0].role, car[0].name, car[0].description))

    # The tree's order is the Tab order, within the screen: from the limit's first button.
    lower = j.focus_until('"Lower charge limit"', lambda n: n.name == "Lower charge limit")
    cycle = _tab_cycle(j)
    nodes = j.screen.nodes()
    start = [n for n in nodes if identity(n) == identity(lower)]
    cards = [n for n in nodes if n.name == "Charging status" and n.role == "push button"]
    if not start or not cards:
        raise Failure("the limit's button or the charging status card left the tree while Tab went round")
    screen = start[0].parent
    while screen is not None and not _subtree(nodes, screen).count(cards[0]):
        screen = screen.parent
    inside = {identity(n) for n in _subtree(nodes, screen)}
    tabbed = [i for i in cycle if i in inside]
    heard = []
    for n in _subtree(nodes, screen):
        if identity(n) in tabbed and identity(n) not in heard:
            heard.append(identity(n))
    log("%s: Control's %d Tab stops, %d heard in the tree" % (j.scheme, len(tabbed), len(heard)))
    if heard != tabbed:
        at = next(i for i in range(len(tabbed)) if i >= len(heard) or heard[i] != tabbed[i])
        raise Failure("on Control a reader meets %s where Tab goes to %s (Tab: %s; tree: %s)" % (
            heard[at][2] if at < len(heard) else "nothing", tabbed[at][2], ", ".join(t[2] for t in tabbed),
            ", ".join(h[2] for h in heard)))


def covers_hold_no_nameless_parts(j):
    """The welcome cover (opened again from Settings) holds no picture or line heard as a nameless
    part of the screen."""
    open_tab(j, "Settings")
    browse = "Browse Products & Features"
    j.focus_until('"%s"' % browse, lambda n: n.name == browse, limit=150)
    j.press("Return")
    j.screen.one("the welcome cover", name="Welcome to Voltaro")
    time.sleep(1)
    nodes = j.screen.nodes()
    cover = [n for n in nodes if n.name == "Welcome to Voltaro"][0]
    empty = _nameless_empty_parts(_subtree(nodes, cover))
    j.shot("welcome-cover-heard")
    j.press("Escape")
    wait_for("the cover to close", lambda: not j.screen.find(name="Welcome to Voltaro"))
    if empty:
        raise Failure("nameless parts holding nothing on the welcome cover: %s" % ", ".join(
            "%s in %s" % (n.role, n.path) for n in empty[:20]))


def ctl(j, *argv):
    """`voltaro ctl ...`, as a user runs it in a terminal beside the window."""
    done = subprocess.run([j.args.voltaro, "ctl"] + list(argv), env=j.env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=PATIENCE)
    if done.returncode != 0:
        raise Failure("voltaro ctl %s: %s" % (" ".join(argv), (done.stdout + done.stderr).strip()))


def new_history_row_heard_where_drawn(j):
    """A Charging history row that comes while the sheet is open (a charge that starts or stops, the
    limit set from a terminal) is drawn on top, and a reader meets the rows in the order drawn."""
    open_tab(j, "Control")
    j.focus_until("the charging status card", lambda n: n.name == "Charging status")
    j.press("space")
    j.screen.one("the charge history sheet", role="dialog", name="Charging history")

    def rows():
        return [n for n in j.screen.find(role="push button")
                if "Charging history" in n.path and n.has(pyatspi.STATE_EXPANDABLE)]
    before = len(wait_for("the charge history rows", rows, 30))
    limit, level = stored_limit(j), battery_level(j)
    ctl(j, "limit", str(min(100, level + 10) if limit <= level else max(50, level - 5)))
    try:
        now = wait_for("a new row in the open sheet", lambda: (lambda r: r if len(r) > before else None)(rows()), 60)
        j.shot("charge-history-new-row")
        drawn = sorted(now, key=lambda n: n.center()[1])
        if [r.name for r in now] != [r.name for r in drawn]:
            raise Failure("the history rows are heard as %s, drawn as %s" % (
                [r.name for r in now], [r.name for r in drawn]))
    finally:
        ctl(j, "limit", str(limit))
        j.take_keyboard()
        j.press("Escape")
        wait_for("the sheet to close", lambda: not j.screen.find(role="dialog", name="Charging history"), 30)
        j.take_keyboard()


def manual_tile_heard_as_chosen(j):
    """On a Manual Connection the dongles' tiles are a list; the tile chosen (Space) is heard as the
    one selected, the others not, and "Connect" takes it."""
    open_tab(j, "Scan")
    j.click(j.screen.one('"Disconnect"', role="push button", name="Disconnect"))
    j.click(j.screen.one('"Manual Connection"', role="push button", name="Manual Connection"))
    wait_for("a dongle's tile", lambda: [n for n in j.screen.find(role="list item")
                                          if n.parent is not None and n.parent.role == "list"], 60)
    tile = j.focus_until("a dongle's tile", lambda n: n.role == "list item")
    if tile.has(pyatspi.STATE_SELECTED):
        raise Failure("the tile %r is heard as chosen before any choice" % tile.name)
    j.press("space")
    try:
        wait_for("the tile heard as chosen", lambda: [
            n for n in j.screen.find(role="list item", name=tile.name) if n.has(pyatspi.STATE_SELECTED)], 30)
    except Failure:
        j.shot("manual-tile-not-chosen")
        raise Failure("the chosen tile %r is not heard as chosen (%s)" % (tile.name, [
            (n.name, n.has(pyatspi.STATE_SELECTED)) for n in j.screen.find(role="list item")]))
    chosen = [n.name for n in j.screen.find(role="list item") if n.has(pyatspi.STATE_SELECTED)]
    j.shot("manual-tile-chosen")
    if chosen != [tile.name]:
        raise Failure("the tiles heard as chosen: %s" % chosen)
    j.click(j.screen.one('"Connect"', role="push button", name="Connect"))
    wait_for("the dongle connected again", lambda: j.screen.find(name=re.compile(r"^Connected to Voltaro"))
             or j.screen.find(role="slider", name="Charge limit"), 120)


def quit_through_the_window(j):
    """Quit as a person does it with the window on screen: a Quit control of the window when it has
    one, else "Quit Voltaro" in the tray icon's menu, chosen as the panel does. The program ends
    by itself and the settings it ends with are saved."""
    limit = int(j.screen.one("the slider", role="slider", name="Charge limit").value())
    quit = [n for n in j.screen.nodes() if n.role in ("push button", "menu item") and re.match(r"^Quit\b", n.name)]
    if quit:
        j.focus_until(quit[0].name, lambda n: n.name == quit[0].name)
        j.press("space")
        how = "the window's %s" % quit[0]
    else:
        tray_menu_choose(j, "Quit Voltaro")
        how = 'the tray menu\'s "Quit Voltaro"'
    try:
        code = j.app.wait(PATIENCE)
    except subprocess.TimeoutExpired:
        raise Failure("the program still runs after %s" % how)
    log("%s: quit through %s, exit code %d" % (j.scheme, how, code))
    if code != 0:
        raise Failure("the program ended with exit code %d after %s" % (code, how))
    if stored_limit(j) != limit:
        raise Failure("the saved limit is %d%%, the window showed %d%%" % (stored_limit(j), limit))


def logs_in_this_computers_words(j):
    """The log files the user opens from Settings, and the terminal, name this computer's own
    mechanisms (power supply, sysfs, logind), never another platform's."""
    folder = os.path.join(j.home, "xdg_state_home/voltaro/VoltaroLog")
    files = [os.path.join(folder, name) for name in sorted(os.listdir(folder))] if os.path.isdir(folder) else []
    if not files:
        raise Failure("no log file under %s" % folder)
    j.app_log.flush()
    found = []
    for path in files + [j.app_log.name]:
        with open(path, encoding="utf-8", errors="replace") as f:
            found += ["%s: %s" % (os.path.basename(path), line.strip()) for line in f if FALSE_WORDS.search(line)]
    if found:
        raise Failure("words false on this computer in the logs:\n  " + "\n  ".join(sorted(set(found))[:40]))


def unavailable_but_focusable(j, nodes=None):
    """The showing controls heard as focusable while they cannot be used."""
    return [n for n in (nodes if nodes is not None else j.screen.nodes())
            if n.role not in ("frame", "window", "dialog") and n.has(pyatspi.STATE_FOCUSABLE)
            and not n.has(pyatspi.STATE_SENSITIVE)]


def schedule_editor_by_keys(j):
    """On an empty week the deletes are unavailable and take no focus. The editor opens on its
    target time (no focused filler); Return opens the wheels, Return on the wheels sets the time
    and saves nothing; Escape cancels."""
    open_tab(j, "Schedule")
    add = "Add Schedule on Monday"
    j.focus_until(add, lambda n: n.name == add)
    nodes = j.screen.nodes()
    for name in ("Delete All Schedules", "Delete Monday Schedules"):
        found = j.screen.find(name=name, nodes=nodes)
        if not found:
            raise Failure("no %r on the empty week" % name)
        if found[0].has(pyatspi.STATE_SENSITIVE):
            raise Failure("%s is available on a week without schedules" % found[0])
    offenders = unavailable_but_focusable(j, nodes)
    if offenders:
        raise Failure("unavailable controls heard as focusable on the Schedule tab: %s" % offenders)

    j.press("space")
    j.screen.one("the schedule editor", role="dialog", name="Schedule")
    first = wait_for("the editor's first focus", lambda: (lambda f: f if f is not None and f.name else None)(
        j.screen.focused()), 30)
    j.shot("schedule-editor-first-focus")
    if not re.match(r"^Target time, \d\d:\d\d$", first.name) or first.role != "push button":
        raise Failure("the schedule editor opens with the focus on %s, not on its target time" % first.says())
    j.press("Return")
    def hour_wheel_focused():
        # The reader's focus is the wheel, or its current hour within it.
        f = j.screen.focused()
        if f is not None and f.role == "list item" and f.parent is not None:
            f = f.parent
        return f if f is not None and f.name == "Hours" else None
    hours = wait_for("the hour wheel focused after Return on the time", hour_wheel_focused, 30)
    # The hour wheel ends at 23: from there only Up changes the time.
    step = "Up" if re.search(r", 23:\d\d$", first.name) else "Down"
    j.press(step, "Return")
    folded = wait_for("the time button again after Return on the wheels", lambda: (
        lambda f: f if f is not None and f.name.startswith("Target time, ") else None)(j.screen.focused()), 30)
    j.shot("schedule-editor-time-set")
    if folded.name == first.name:
        raise Failure("%s and Return on %s left the time at %s" % (step, hours, folded.name))
    if not j.screen.find(role="dialog", name="Schedule") or j.screen.find(name=re.compile(r"^Monday \d")):
        raise Failure("Return on the open wheels saved the schedule")
    j.press("Escape")
    wait_for("the editor to close on Escape", lambda: not j.screen.find(role="dialog", name="Schedule"))
    j.take_keyboard()
    if j.screen.find(name=re.compile(r"^Monday \d")):
        raise Failure("Escape in the editor added a schedule")


def log_row_buttons_by_return(j):
    """Return on a log row's "Share" opens its menu and on "Delete" its confirmation, as Space
    does; neither opens the Log Viewer. (The Debug section is unlocked by settings_and_help.)"""
    open_tab(j, "Settings")
    j.focus_until('"View Logs"', lambda n: n.name == "View Logs", limit=120)
    offenders = unavailable_but_focusable(j)
    if offenders:
        raise Failure("unavailable controls heard as focusable on the Settings tab: %s" % offenders)
    j.press("space")
    j.screen.one("the Logs page", role="heading", name="Logs")
    share = j.focus_until('a log row\'s "Share"', lambda n: n.name == "Share" and n.role == "push button")
    j.shot("logs-share-focused")
    windows = len(j.windows())
    j.press("Return")
    # The menu is a popup window of its own, which the reader's walk of the window does not reach.
    wait_for('the "Share" menu', lambda: len(j.windows()) > windows, 30)
    j.shot("logs-share-menu")
    if j.screen.find(name="Refresh"):
        raise Failure("Return on %s opened the Log Viewer" % share)
    j.xdotool("key", "Escape")  # to the menu, which has the keyboard
    wait_for("the menu to close", lambda: len(j.windows()) == windows, 30)
    j.take_keyboard()
    j.focus_until('a log row\'s "Delete"', lambda n: n.name == "Delete" and n.role == "push button")
    j.press("Return")
    wait_for('the "Delete Log File" alert', lambda: j.screen.find(name=re.compile("Delete Log File")), 30)
    j.shot("logs-delete-asks")
    if j.screen.find(name="Refresh"):
        raise Failure("Return on a log row's Delete opened the Log Viewer")
    j.press("Escape")
    wait_for("the alert to close", lambda: not j.screen.find(name=re.compile("Delete Log File")), 30)
    j.take_keyboard()
    j.press("Escape")
    wait_for("the Logs page to close", lambda: not j.screen.find(role="heading", name="Logs"), 30)
    j.take_keyboard()


def known_devices_rows(j):
    """Known Devices, opened from the Connection popup: each row is heard as a list item that says
    the device, the end of its address that tells it from another, and when it was last connected."""
    open_tab(j, "Control")
    j.focus_until("the connection card", lambda n: n.name.startswith("Connection") and n.role != "label")
    j.press("Return")
    j.focus_until('"Known Devices"', lambda n: n.name == "Known Devices" and n.role == "push button", limit=20)
    j.press("Return")
    j.screen.one("the Known Devices sheet", role="dialog", name="Known Devices")
    row = j.focus_until("a known device", lambda n: n.name.startswith("Voltaro"), limit=10)
    j.shot("known-devices")
    j.audit()
    if row.role != "list item" or not re.match(r"^Voltaro, [0-9A-F]{2}(:[0-9A-F]{2}){2}, last connected \S", row.name):
        raise Failure("a Known Devices row is heard as %s" % row.says())
    j.press("Escape")
    wait_for("the Known Devices sheet to close", lambda: not j.screen.find(role="dialog", name="Known Devices"), 30)
    j.take_keyboard()
    j.press("Escape")
    time.sleep(1)
    j.take_keyboard()


def help_in_a_small_window(j):
    """At 480x300 Help keeps room for its content and scrolls: Tab reaches a card of the section,
    in view inside the window and the section. The window gets its size back, on Control."""
    window = j.windows()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=os.environ,
                              capture_output=True, text=True, timeout=PATIENCE).stdout
    size = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    j.xdotool("windowsize", "--sync", window, "480", "300")
    try:
        open_tab(j, "Help")
        time.sleep(1)
        j.shot("help-480x300")
        frame = j.screen.find(name="Voltaro", nodes=j.screen.nodes()[:1])[0].acc.queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS)

        def in_section(n):
            return "Help section" in n.path

        card = j.focus_until("a control of the help section", in_section, limit=40)
        j.shot("help-480x300-card")
        x, y = card.center()
        p = card.parent
        while p is not None and p.name != "Help section":
            p = p.parent
        boxes = [frame] + ([p.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)] if p else [])
        for e in boxes:
            if not (e.x <= x < e.x + e.width and e.y <= y < e.y + e.height):
                raise Failure("at 480x300 the focused %s is out of view" % card.says())
        if p is not None and p.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height < 150:
            raise Failure("at 480x300 Help's section is %d px tall" % p.acc.queryComponent().getExtents(
                pyatspi.DESKTOP_COORDS).height)
    finally:
        if "WIDTH" in size:
            j.xdotool("windowsize", "--sync", window, size["WIDTH"], size["HEIGHT"])
    open_tab(j, "Control")  # where the next steps start


WM_SCREEN = (1366, 768)  # a laptop's screen, where a title bar leaves less than the window asks for


def x_frame(window):
    """The window's frame on the screen (x, y, width, height): its content where the X server has
    it, and around it what the window manager says its frame adds (_NET_FRAME_EXTENTS)."""
    info = subprocess.run(["xwininfo", "-id", window], env=os.environ, capture_output=True, text=True,
                          timeout=PATIENCE).stdout
    field = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in info.splitlines()) if v}
    x, y = int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"])
    w, h = int(field["Width"]), int(field["Height"])
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=os.environ, capture_output=True,
                             text=True, timeout=PATIENCE).stdout
    found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
    if not found:
        return None  # not framed (yet)
    left, right, top, bottom = (int(v) for v in found.groups())
    return (x - left, y - top, w + left + right, h + top + bottom)


def frames_under_a_window_manager(j):
    """Once (in light), on a 1366x768 screen that openbox manages (frames, title bars, its own
    placement), as a desktop's window manager does: the window, opened at the size it remembers
    from the larger screen, the Charging history sheet (tall with the sessions of the journey), the
    HW Mode sheets, the schedule editor, Known Devices and the Fleet pairing sheet each lie inside
    the screen's free area with their frames."""
    if j.scheme != "light":
        return
    missing = [tool for tool in ("openbox", "xwininfo", "xprop") if shutil.which(tool) is None]
    if missing:
        raise Failure("missing %s (scripts/install-deps installs them)" % ", ".join(missing))
    if j.app.poll() is None:  # the journey's own run (steps skipped): one instance at a time
        j.processes.stop(j.app)
    saved = os.environ["DISPLAY"], j.desktop.display
    try:
        area = _under_openbox(j, WM_SCREEN)

        def framed(title):
            """The frame of the program's window titled `title` once the window manager has framed
            it and it lies in the free area; the last frame read otherwise, for the failure."""
            seen = []

            def inside():
                for window in j.windows():
                    name = subprocess.run(["xdotool", "getwindowname", window], env=os.environ,
                                          capture_output=True, text=True, timeout=PATIENCE).stdout.strip()
                    if name != title:
                        continue
                    frame = x_frame(window)
                    seen[:] = [frame]
                    x, y, w, h = frame or (0, 0, 0, 0)
                    return frame and area[0] <= x and area[1] <= y and x + w <= area[0] + area[2] and \
                        y + h <= area[1] + area[3]
                return False
            try:
                wait_for("the %s window inside the screen's free area %s" % (title, area), inside, 30)
            except Failure:
                j.shot("frame-" + title.lower().replace(" ", "-"))
                raise Failure("under a window manager on a %dx%d screen (free area %s) the %s window is framed at "
                              "%s (x, y, width, height), not inside it" % (WM_SCREEN + (area, title, seen)))
            log("%s: %s framed at %s in %s" % (j.scheme, title, seen[0], area))

        def sheet_framed(title, opener, key="space"):
            """The sheet titled `title`, opened by `key` on the control `opener` finds, framed inside
            the free area; Escape closes it."""
            j.focus_until('the opener of "%s"' % title, opener, limit=80)
            j.press(key)
            j.screen.one('the "%s" sheet' % title, role="dialog", name=title)
            framed(title)
            j.shot("window-manager-" + title.lower().replace(" ", "-"))
            j.press("Escape")
            wait_for('the "%s" sheet to close' % title, lambda: not j.screen.find(role="dialog", name=title), 30)

        open_tab(j, "Control")
        framed("Voltaro")
        j.shot("window-manager-window")
        sheet_framed("Charging history", lambda n: n.name == "Charging status")
        # The HW Mode sheets: Power Injector is taller than the screen and takes all of it.
        open_tab(j, "HW Mode")
        for tile in ("Cutoff Threshold", "Retry Time", "Power Injector"):
            sheet_framed(tile, lambda n: n.role == "push button" and n.name == tile, key="Return")
        open_tab(j, "Schedule")
        sheet_framed("Schedule", lambda n: n.name == "Add Schedule on Monday")
        open_tab(j, "Control")
        j.focus_until("the connection card", lambda n: n.name.startswith("Connection") and n.role != "label")
        j.press("Return")
        sheet_framed("Known Devices", lambda n: n.name == "Known Devices" and n.role == "push button", key="Return")
        j.press("Escape")  # and the Connection popup it was opened from
        wait_for("the Connection popup to close", lambda: not j.screen.find(role="push button", name="Known Devices"))
        open_tab(j, "Settings")
        sheet_framed("Voltaro Fleet", lambda n: n.name == "Pair Device")
    finally:
        os.environ["DISPLAY"], j.desktop.display = saved


# Openbox's title bar (its default theme) beside the title: the window's icon, iconify, maximise,
# close and the padding around them. Measured: "Unknown Link" shows whole from 196 px of content.
OPENBOX_TITLE_BAR_ROOM = 120


def _openbox_title_width(title):
    """What openbox's title bar takes to show `title` whole: the title in its font (8 pt bold)."""
    from PIL import ImageFont
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 11)
    return int(font.getlength(title)) + OPENBOX_TITLE_BAR_ROOM


def _under_openbox(j, size):
    """A screen of `size` that openbox manages, and the program started on it past its first-launch
    screen; returns the screen's free area (x, y, width, height). DISPLAY names that screen until
    the caller puts it back."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % size, "-nolisten", "tcp", "-noreset"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,),
        start_new_session=True)
    j.processes.children.append(("Xvfb (window manager, %dx%d)" % size, xvfb))
    os.close(write)
    with os.fdopen(read) as f:
        display = ":" + f.readline().strip()
    os.environ["DISPLAY"] = j.desktop.display = display
    j.processes.start("openbox", ["openbox"], env=dict(os.environ), stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
    wait_for("openbox to manage the screen", lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=os.environ, capture_output=True, text=True,
        timeout=PATIENCE).stdout, 60)
    j.app = j.processes.start("voltaro", [j.args.voltaro], env=dict(j.env, DISPLAY=display), stdout=j.app_log,
                              stderr=subprocess.STDOUT)
    j.screen.app = None
    wait_for("the program on the accessibility bus", j.screen.application, PATIENCE)
    wait_for("the main window", lambda: j.screen.find(name="Voltaro", nodes=j.screen.nodes()[:1]))
    if j.screen.find(name="Welcome to Voltaro"):
        j.press("Escape")
        wait_for("the first-launch screen to go", lambda: not j.screen.find(name="Welcome to Voltaro"))
    try:
        wait_for("the fleet introduction", lambda: j.screen.find(name="Maybe Later"), 5)
    except Failure:
        pass
    else:
        j.press("Escape")
        wait_for("the fleet introduction to close", lambda: not j.screen.find(name="Maybe Later"))
    return [int(v) for v in re.findall(r"\d+", subprocess.run(
        ["xprop", "-root", "_NET_WORKAREA"], env=os.environ, capture_output=True, text=True,
        timeout=PATIENCE).stdout)[:4]] or [0, 0, size[0], size[1]]


def _dialog_framed(j, title, area, where):
    """The frame (x, y, width, height) of the program's window titled `title` once openbox has
    framed it inside the free area `area`; fails with the last frame read."""
    seen = []

    def inside():
        for window in j.windows():
            name = subprocess.run(["xdotool", "getwindowname", window], env=os.environ, capture_output=True,
                                  text=True, timeout=PATIENCE).stdout.strip()
            if name == title:
                frame = x_frame(window)
                seen[:] = [frame]
                x, y, w, h = frame or (0, 0, 0, 0)
                if frame and area[0] <= x and area[1] <= y and x + w <= area[0] + area[2] and \
                        y + h <= area[1] + area[3]:
                    return frame
        return None
    try:
        frame = wait_for("the %s window inside the free area %s" % (title, area), inside, 30)
    except Failure:
        j.shot("frame-" + title.lower().replace(" ", "-"))
        raise Failure("under openbox on %s (free area %s) the %s window is framed at %s (x, y, width, height), "
                      "not inside it" % (where, area, title, seen))
    log("%s: %s framed at %s in %s on %s" % (j.scheme, title, frame, area, where))
    return frame


def _dialog_node(j, title):
    """The dialog or alert titled `title` a reader finds, or None."""
    return next((n for n in j.screen.find(name=title) if n.role in ("dialog", "alert")), None)


def _buttons_whole(j, dialog_title, frame, names, where):
    """The push buttons `names` of the dialog titled `dialog_title` lie whole inside its frame."""
    dialog = wait_for('the "%s" dialog' % dialog_title, lambda: _dialog_node(j, dialog_title), 30)
    x, y, w, h = frame
    for name in names:
        button = wait_for('"%s" in "%s"' % (name, dialog_title), lambda: next(
            (n for n in j.screen.nodes() if n.role == "push button" and n.name == name and _inside(n, dialog)),
            None), 20)
        e = button.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if not (x <= e.x and y <= e.y and e.x + e.width <= x + w and e.y + e.height <= y + h):
            j.shot("cut-" + dialog_title.lower().replace(" ", "-"))
            raise Failure('under openbox on %s "%s" of "%s" lies at %s, not whole inside its frame %s' % (
                where, name, dialog_title, (e.x, e.y, e.width, e.height), frame))


def _alert_whole(j, title, area, where, cancel):
    """The alert titled `title`: framed inside the free area, wide enough for openbox to show its
    whole title, its focus on `cancel`; Return gives that answer and closes it."""
    wait_for('the "%s" alert' % title, lambda: _dialog_node(j, title), 30)
    frame = _dialog_framed(j, title, area, where)
    need = _openbox_title_width(title)
    if frame[2] < need:
        j.shot("title-" + title.lower().replace(" ", "-"))
        raise Failure('under openbox on %s the "%s" alert is %d px wide: its title bar cuts its title, which '
                      'takes %d px' % (where, title, frame[2], need))
    _buttons_whole(j, title, frame, [cancel], where)
    j.take_keyboard()
    focused = wait_for('the focus on "%s"' % cancel, lambda: (lambda f: f if f is not None and f.name == cancel
                                                              else None)(j.screen.focused()), 20)
    j.shot("window-manager-" + title.lower().replace(" ", "-"))
    before = len(j.commands())
    j.press("Return")
    wait_for('the "%s" alert to close' % title, lambda: not _dialog_node(j, title), 30)
    return focused, before


def dialogs_under_a_window_manager(j):
    """Once (in light), on a 1366x768 and on a 1280x720 screen that openbox manages: the "Set exact time"
    picker over Retry Time shows "Set Time" and "Cancel" whole inside its frame, inside the screen;
    the "Reset Device to Factory Defaults" question and the "Unknown Link" alert are framed inside
    the screen, wide enough for their titles, and open on their cancel answer: Return there sends
    the dongle nothing."""
    if j.scheme != "light":
        return
    missing = [tool for tool in ("openbox", "xwininfo", "xprop") if shutil.which(tool) is None]
    if missing:
        raise Failure("missing %s (scripts/install-deps installs them)" % ", ".join(missing))
    saved = os.environ["DISPLAY"], j.desktop.display
    try:
        for size in ((1366, 768), (1280, 720)):
            where = "%dx%d" % size
            if j.app.poll() is None:  # one instance at a time
                j.processes.stop(j.app)
            area = _under_openbox(j, size)

            open_tab(j, "Control")
            j.focus_until("the connection card", lambda n: n.name.startswith("Connection") and n.role != "label")
            j.press("Return")
            wait_for('"Reset device" usable', lambda: (lambda b: b and b[0].has(pyatspi.STATE_SENSITIVE))(
                j.screen.find(role="push button", name="Reset device")), 60)
            j.focus_until('"Reset device"', lambda n: n.name == "Reset device")
            j.press("space")
            _, before = _alert_whole(j, "Reset Device to Factory Defaults", area, where, "Cancel")
            time.sleep(2)  # what an answer sends reaches the dongle within this
            sent = j.commands()[before:]
            if "AT+RESE" in sent:
                raise Failure("under openbox on %s Return on the reset question reset the dongle (sent %s)" % (
                    where, sent))
            j.press("Escape")
            wait_for("the Connection popup to close", lambda: not j.screen.find(role="push button",
                                                                                name="Reset device"), 30)

            # A link Voltaro does not know, handed over by a second start.
            subprocess.run([j.args.voltaro, "voltaro:bogus-link"], env=dict(j.env, DISPLAY=os.environ["DISPLAY"]),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
            _alert_whole(j, "Unknown Link", area, where, "OK")

            # The picker over Retry Time, the dongle connected (its tiles open only then).
            open_tab(j, "HW Mode")
            wait_for("the Retry Time tile usable", lambda: (lambda b: b and b[0].has(pyatspi.STATE_SENSITIVE))(
                j.screen.find(role="push button", name="Retry Time")), 60)
            j.focus_until("the Retry Time tile", lambda n: n.role == "push button" and n.name == "Retry Time",
                          limit=80)
            j.press("Return")
            try:
                j.screen.one('the "Retry Time" sheet', role="dialog", name="Retry Time", timeout=30)
            except Failure:
                j.shot("window-manager-no-retry-time-sheet-" + where)
                raise
            j.focus_until('"Set exact time"', lambda n: n.name == "Set exact time")
            j.press("space")
            j.screen.one("the picker", role="dialog", name="Set Retry Time")
            frame = _dialog_framed(j, "Set Retry Time", area, where)
            _buttons_whole(j, "Set Retry Time", frame, ["Set Time", "Cancel"], where)
            j.shot("window-manager-picker-" + where)
            j.press("Escape")
            wait_for("the picker to close", lambda: not j.screen.find(role="dialog", name="Set Retry Time"), 30)
            j.press("Escape")
            wait_for("the Retry Time sheet to close", lambda: not j.screen.find(role="dialog", name="Retry Time"), 30)
    finally:
        os.environ["DISPLAY"], j.desktop.display = saved


def leaving_scan_by_the_tab_keys(j):
    """From the Scan tab, Left (to Help) or Right (to Control) and Return choose the tab and leave
    the focus on it, as from any other tab, also when the Scan screen had the focus before."""
    for key, name in (("Left", "Help"), ("Right", "Control")):
        open_tab(j, "Scan")
        # Into the screen and back to its page tab: the screen keeps a focus of its own.
        j.focus_until("a control of the Scan screen", lambda n: n.role != "page tab")
        j.focus_until('the "Scan" page tab', lambda n: n.role == "page tab" and n.name == "Scan", key="shift+Tab")
        j.press(key)
        wait_for('the focus on the "%s" page tab' % name, lambda: (lambda f: f is not None and f.name == name)(
            j.screen.focused()), 20)
        j.press("Return")
        selected_tab(j, name)
        time.sleep(1.5)  # the Scan screen goes, and whatever it does on its way
        focused = j.screen.focused()
        log("%s: Scan, %s, Return: the focus is on %s" % (j.scheme, key, focused))
        if focused is None or focused.role != "page tab" or focused.name != name:
            j.shot("scan-to-%s-focus" % name.lower())
            raise Failure("from Scan by %s and Return the focus is on %s, not on the %s tab" % (key, focused, name))
    j.shot("scan-to-control-by-keys")


def _popup_named(node, name):
    """The outermost object named `name` around `node` (a popup's card and its content share it)."""
    found = None
    p = node
    while p is not None:
        if p.name == name:
            found = p
        p = p.parent
    return found


def _inside(node, outer):
    p = node
    while p is not None:
        if identity(p) == identity(outer):
            return True
        p = p.parent
    return False


def manual_switch_by_space(j):
    """Control's "Manual Switch" opens its popup by Return; Space on its toggle turns the mode on
    and off with the focus staying on the toggle; from on, two Spaces 60 ms apart are both taken
    (off, then on again once the dongle has confirmed the switch-off), and a third turns it off,
    the popup still open. Behind the popup a reader finds no control of the page."""
    open_tab(j, "Control")
    j.focus_until('the "Manual Switch" card', lambda n: n.name == "Manual Switch" and n.role != "label")
    j.press("Return")
    toggle = j.screen.one("the Manual Switch toggle", name="Enable Manual Switch")
    j.shot("manual-switch-popup")
    popup = _popup_named(toggle, "Manual Switch")
    nodes = j.screen.nodes()
    # The window's menu (Quit) stays usable under a popup.
    behind = [n for n in nodes if n.role in INTERACTIVE_ROLES and not _inside(n, popup)
              and n.parent is not None and n.parent.role != "menu bar"]
    log("%s: behind the Manual Switch popup a reader finds %d controls" % (j.scheme, len(behind)))
    if behind:
        raise Failure("behind the Manual Switch popup a reader finds %s" % ", ".join(n.says() for n in behind[:20]))
    j.audit(nodes)
    j.focus_until("the Manual Switch toggle", lambda n: n.name == "Enable Manual Switch")

    def mode_is(on):
        def check():
            t = j.screen.one("the toggle", name="Enable Manual Switch")
            waiting = j.screen.find(name=re.compile("Waiting for Voltaro"))
            return t.has(pyatspi.STATE_CHECKED) == on and not waiting and t
        return check

    def focus_on_toggle(after):
        focused = j.screen.focused()
        if focused is None or focused.name != "Enable Manual Switch":
            j.shot("manual-switch-focus")
            raise Failure("after %s on the Manual Switch toggle the focus is on %s" % (after, focused))

    j.press("space")
    wait_for("the Manual Switch on", mode_is(True), 30)
    focus_on_toggle("Space (on)")
    j.press("space")
    wait_for("the Manual Switch off", mode_is(False), 30)
    focus_on_toggle("Space (off)")
    j.press("space")
    wait_for("the Manual Switch on again", mode_is(True), 30)
    before = len(j.commands())
    j.take_keyboard()
    j.xdotool("key", "--delay", "60", "space", "space")
    wait_for("the switch-off of the first quick Space at the dongle", lambda: "AT+PWMT2" in j.commands()[before:], 30)
    wait_for("the Manual Switch on after two quick Spaces", mode_is(True), 30)
    time.sleep(2)  # nothing more is coming
    if not mode_is(True)():
        raise Failure("after two quick Spaces from on the Manual Switch is off")
    focus_on_toggle("two quick Spaces")
    log("%s: two quick Spaces: off, then on again; the focus on the toggle" % j.scheme)
    j.press("space")
    wait_for("the Manual Switch off after a third Space", mode_is(False), 30)
    focus_on_toggle("a third Space")
    if not j.screen.find(name="Enable Manual Switch"):
        raise Failure("a Space on the Manual Switch toggle closed the popup")
    j.shot("manual-switch-off-by-keys")
    # Every switch-off was the dongle's off-timer: at no moment was its output off with none.
    if j.offs_without_timer():
        raise Failure("the dongle was left off with no timer after %s" % ", ".join(j.offs_without_timer()))
    j.press("Escape")
    wait_for("the Manual Switch popup to close", lambda: not j.screen.find(name="Enable Manual Switch"), 30)


def _ring_contrast(j, node, inside=False):
    """The strongest contrast, along the left and right sides of `node`, of a pixel just outside
    its edge (or in the band inside it, for a button that reaches its card's edges) with the
    surface there (sampled next to the edge)."""
    from PIL import ImageGrab
    time.sleep(0.5)
    e = node.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    image = ImageGrab.grab(xdisplay=j.desktop.display).convert("RGB")
    y0, y1 = e.y + 4, e.y + e.height - 4
    if inside:
        surface = image.getpixel((e.x + 3, (y0 + y1) // 2))
        columns = list(range(e.x + 4, e.x + 14)) + list(range(e.x + e.width - 14, e.x + e.width - 4))
    else:
        surface = image.getpixel((e.x - 8, (y0 + y1) // 2))
        columns = (e.x - 3, e.x - 2, e.x - 1, e.x + e.width, e.x + e.width + 1, e.x + e.width + 2)
    return max(_contrast(image.getpixel((x, y)), surface) for y in range(y0, y1) for x in columns)


def rings_of_reset_and_cancel(j):
    """The focused "Reset to 3%" (the allowed drop above 3 %) and the "Cancel" the "Disable Manual
    Switch?" question opens on both show a focus ring a person sees (3:1 on what is around)."""
    open_tab(j, "Control")
    j.focus_until('"Increase allowed charge drop"', lambda n: n.name == "Increase allowed charge drop")
    j.press("space")
    reset = j.focus_until('"Reset to 3%"', lambda n: n.name == "Reset to 3%")
    best = _ring_contrast(j, reset)
    log("%s: focus ring of \"Reset to 3%%\": %.1f:1" % (j.scheme, best))
    j.shot("reset-ring")
    if best < 3.0:
        raise Failure('the focused "Reset to 3%%" shows no ring (%.1f:1 around it)' % best)
    j.press("space")
    # Its focus may wait in its place, heard as it, unavailable.
    wait_for('"Reset to 3%" to go once the drop is back at 3%', lambda: not _usable(j, "Reset to 3%"), 30)

    # Moving the limit with the Manual Switch on asks first.
    j.focus_until('the "Manual Switch" card', lambda n: n.name == "Manual Switch" and n.role != "label")
    j.press("Return")
    j.focus_until("the Manual Switch toggle", lambda n: n.name == "Enable Manual Switch")
    j.press("space")
    wait_for("the Manual Switch on", lambda: j.screen.one("the toggle", name="Enable Manual Switch").has(
        pyatspi.STATE_CHECKED), 30)
    j.press("Escape")
    wait_for("the Manual Switch popup to close", lambda: not j.screen.find(name="Enable Manual Switch"), 30)
    j.focus_until("the charge limit slider", lambda n: n.role == "slider" and n.name == "Charge limit")
    j.press("Left")
    j.screen.one("the question", name="Disable Manual Switch?")
    cancel = wait_for('the focus on "Cancel"', lambda: (lambda f: f if f is not None and f.name == "Cancel" else None)(
        j.screen.focused()), 20)
    best = _ring_contrast(j, cancel, inside=True)
    log("%s: focus ring of \"Cancel\" as the question opens: %.1f:1" % (j.scheme, best))
    j.shot("disable-question-cancel-ring")
    if best < 3.0:
        raise Failure('"Disable Manual Switch?" opens on "Cancel" with no ring drawn (%.1f:1)' % best)
    j.press("Return")
    wait_for("the question to close", lambda: not j.screen.find(name="Disable Manual Switch?"), 30)
    # The Manual Switch off again, for the steps after.
    j.focus_until('the "Manual Switch" card', lambda n: n.name == "Manual Switch" and n.role != "label",
                  key="shift+Tab")
    j.press("Return")
    j.focus_until("the Manual Switch toggle", lambda n: n.name == "Enable Manual Switch")
    j.press("space")
    wait_for("the Manual Switch off", lambda: not j.screen.one("the toggle", name="Enable Manual Switch").has(
        pyatspi.STATE_CHECKED), 30)
    j.press("Escape")
    wait_for("the Manual Switch popup to close", lambda: not j.screen.find(name="Enable Manual Switch"), 30)



def _space_after_an_unasked_switch_to_control(j, after):
    """Once the window has moved to Control by itself, the focus is where Space changes nothing
    (the chosen tab, a control that opens a popup): a Space there leaves the stored limit and the
    slider as they were."""
    wait_for("the window on Control %s" % after, lambda: j.screen.find(role="slider", name="Charge limit"))
    selected_tab(j, "Control")
    time.sleep(1.5)  # the screen builds itself as the dongle answers: where the focus settles counts
    focused = j.screen.focused()
    log("%s: %s the focus is on %s" % (j.scheme, after, focused))
    j.shot("unasked-switch-focus")
    if focused is None:
        raise Failure("%s nothing has the focus" % after)
    if focused.role == "slider" or re.match(r"^(Lower|Raise) charge limit$", focused.name) or DESTRUCTIVE.match(
            focused.name):
        raise Failure("%s the focus is on %s, where Space acts" % (after, focused))
    limit = stored_limit(j)
    shown = j.screen.one("the charge limit slider", role="slider", name="Charge limit").value()
    j.press("space")
    time.sleep(2)
    if stored_limit(j) != limit or j.screen.one("the slider", role="slider", name="Charge limit").value() != shown:
        raise Failure("a Space %s on %s changed the limit from %d%% to %d%%" % (after, focused, limit, stored_limit(j)))
    if j.screen.find(name=re.compile(r"^(Disable Manual Switch\?|Reset)")) and j.screen.find(role="dialog"):
        raise Failure("a Space %s on %s opened a question" % (after, focused))
    selected_tab(j, "Control")


def space_after_the_switch_to_control(j):
    """After the first launch the window moves to Control by itself once the dongle is connected:
    a Space then changes no setting."""
    _space_after_an_unasked_switch_to_control(j, "after the first launch's switch to Control")


def scan_buttons_hand_on_the_focus(j):
    """Space on Scan's "Disconnect" leaves the focus on the "Start Scanning" that takes its place,
    and Space on "Start Scanning" on the button that takes its place as the scan goes on ("Cancel",
    or the "Rescan" under a dongle found), never on nothing; the reconnection's move to Control then
    leaves the focus where Space changes nothing."""
    open_tab(j, "Scan")
    for pressed, replaced_by in (("Disconnect", ("Start Scanning",)), ("Start Scanning", ("Cancel", "Rescan"))):
        j.focus_until('"%s"' % pressed, lambda n: n.name == pressed)
        j.press("space")
        try:
            focused = wait_for('the focus on %s after Space on "%s"' % (" or ".join(replaced_by), pressed), lambda: (
                lambda f: f if f is not None and f.name in replaced_by else None)(j.screen.focused()), 20, 0.05)
        except Failure:
            j.shot("scan-%s-focus" % pressed.lower().replace(" ", "-"))
            raise Failure('after Space on "%s" the focus is on %s, not on %s' % (
                pressed, j.screen.focused(), " or ".join(replaced_by)))
        log('%s: Space on "%s": the focus on %s' % (j.scheme, pressed, focused))
        if pressed == "Disconnect":
            time.sleep(0.5)  # still there as the screen goes on drawing
            if j.screen.focused() is None or j.screen.focused().name != "Start Scanning":
                raise Failure('after Space on "Disconnect" the focus went on to %s' % j.screen.focused())
    # As the scan goes on to the connection, the focus is always somewhere, never on "Disconnect".
    seen = []
    nothing = 0  # samples in a row with nothing focused
    deadline = time.monotonic() + PATIENCE
    while not j.screen.find(role="slider", name="Charge limit"):
        if time.monotonic() > deadline:
            raise Failure("no reconnection after Start Scanning (the focus was on %s)" % ", ".join(seen))
        try:
            f = j.screen.focused()
        except Exception:
            continue
        said = repr(f)
        if not seen or seen[-1] != said:
            seen.append(said)
        if f is not None and DESTRUCTIVE.match(f.name):
            raise Failure("as the scan went on the focus went to %s" % f)
        nothing = nothing + 1 if f is None else 0
        if nothing >= 3:
            raise Failure("as the scan went on nothing had the focus: %s" % " -> ".join(seen))
        time.sleep(0.1)
    log("%s: the focus as the scan went on: %s" % (j.scheme, " -> ".join(seen)))
    _space_after_an_unasked_switch_to_control(j, "after Scan's Disconnect and the reconnection")


def _usable(j, name):
    return [n for n in j.screen.find(name=name) if n.has(pyatspi.STATE_SENSITIVE)]


def reset_pressed_twice(j):
    """"Reset to 3%" pressed twice keeps the allowed drop at 3 %: the first Space hides it, and the
    focus it leaves is nowhere a second Space lowers the drop."""
    open_tab(j, "Control")
    j.focus_until('"Increase allowed charge drop"', lambda n: n.name == "Increase allowed charge drop")
    j.press("space")
    wait_for("the allowed drop at 4%", lambda: int(stored_settings(j)[0]["allowedChargeDrop"]) == 4, 30)
    j.focus_until('"Reset to 3%"', lambda n: n.name == "Reset to 3%")
    j.press("space")
    wait_for('"Reset to 3%" to go', lambda: not _usable(j, "Reset to 3%"), 30)
    focused = j.screen.focused()
    log('%s: after "Reset to 3%%" the focus is on %s' % (j.scheme, focused))
    j.press("space")
    time.sleep(1.5)
    drop = int(stored_settings(j)[0]["allowedChargeDrop"])
    if drop != 3:
        j.shot("reset-pressed-twice")
        raise Failure('"Reset to 3%%" pressed twice leaves the allowed drop at %d%% (the focus was on %s)' % (
            drop, focused))

def tray_menu_choose(j, label):
    """Opens the tray icon's menu and chooses `label`, over the menu protocol a panel speaks."""
    import dbus
    bus = dbus.bus.BusConnection(j.desktop.session)
    watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
    items = wait_for("the tray icon", lambda: watcher.Get(
        "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
        dbus_interface="org.freedesktop.DBus.Properties"))
    item = str(items[-1])
    service, _, path = item.partition("/")
    path = "/" + path if path else "/StatusNotifierItem"
    menu_path = bus.get_object(service, path).Get("org.kde.StatusNotifierItem", "Menu",
                                                  dbus_interface="org.freedesktop.DBus.Properties")
    menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")
    menu.AboutToShow(0)  # the menu fills itself as it opens

    def find():
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        stack = [layout]
        while stack:
            node_id, props, children = stack.pop()
            if str(props.get("label", "")).replace("_", "") == label:
                return int(node_id)
            stack.extend(children)
        return None

    node = wait_for('"%s" in the tray menu' % label, find)
    menu.Event(node, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))


def connected_on_control(j):
    """The window on Control with the dongle connected, as the first launch leaves it: where a part
    of the journey that does not begin with the first launch's own checks starts."""
    wait_for("the window on Control after the connection", lambda: j.screen.find(role="slider", name="Charge limit"))
    selected_tab(j, "Control")


# The journey in parts, each a run of its own (a fresh program, home and dongle) that can go beside
# the others on a display of its own. A part that is not the first begins with the first launch and
# the connection; each reads the logs of its run for words of another platform (at its end, or once
# the program has quit).
PARTS = (
    ("start", (space_after_the_switch_to_control, scan, scan_buttons_hand_on_the_focus, window_and_view,
               tabs_by_keyboard, leaving_scan_by_the_tab_keys)),
    ("control", (manual_switch_by_space, rings_of_reset_and_cancel, reset_pressed_twice, control,
                 battery_picture_follows_the_limit, held_keys,
                 sections, alt_down_keeps_the_order_seen, hardware_mode, limiter_sheets_whole)),
    ("settings", (schedule_card, schedule_editor_by_keys, schedule, settings_and_help,
                  browse_products_gives_the_focus_back, log_row_buttons_by_return, choices_named_by_their_labels,
                  charge_history, what_a_reader_hears)),
    ("popups", (chosen_states_and_rings, tx_power_level_by_space, power_modes_by_keys, known_devices_rows,
                help_in_a_small_window, control_heard_as_seen, covers_hold_no_nameless_parts,
                new_history_row_heard_where_drawn, manual_tile_heard_as_chosen, quit_through_the_window,
                logs_in_this_computers_words, frames_under_a_window_manager, dialogs_under_a_window_manager)),
)


def part_steps(part):
    steps = dict(PARTS)[part]
    opening = (first_launch,) if part == PARTS[0][0] else (first_launch, connected_on_control)
    return opening + steps + (() if logs_in_this_computers_words in steps else (logs_in_this_computers_words,))


def run_journey(j, steps, until=None, skip=()):
    for step in steps:
        if until and step.__name__ == until:
            j.shot("until-" + until)
            return
        if step.__name__ in skip:
            continue
        log("%s: %s" % (j.scheme, step.__name__))
        j.step = step.__name__
        began, readings, reading = time.monotonic(), j.screen.readings, j.screen.reading_seconds
        name_waits = j.name_waits
        try:
            step(j)
        finally:
            took = time.monotonic() - began
            j.timings.append((step.__name__, took))
            log("%s: %s took %.1f s, %d readings of the tree in %.1f s, %d names waited for" % (
                j.scheme, step.__name__, took, j.screen.readings - readings, j.screen.reading_seconds - reading,
                j.name_waits - name_waits))


if __name__ == "__main__":
    sys.exit(main())
