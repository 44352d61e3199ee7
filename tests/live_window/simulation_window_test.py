#!/usr/bin/python3
"""The demo's window as a person meets it on Xvfb with a private session bus: Landscape Mode makes
it wider than tall, as it does the program's window; at the battery floor the Manual Switch left on
Output off shows OFF and says that the floor keeps the power on; closed as a window manager closes
it, it comes back with `voltaro --show` and with the launcher's "show" action, and Ctrl+Q ends the
run. Without a window manager, the close is the WM_DELETE_WINDOW message one sends."""

import argparse
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_window_test  # noqa: E402
from live_window_test import Desktop, Failure, PATIENCE, Processes, Screen, log, wait_for  # noqa: E402

SKIP = 77


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_window(display, window):
    """What a window manager sends when the user closes a window."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure("cannot open the X display %s" % display)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


def window_size(env, window):
    said = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=env, capture_output=True, text=True,
                          timeout=30).stdout
    match = re.search(r"Geometry: (\d+)x(\d+)", said)
    return (int(match.group(1)), int(match.group(2))) if match else None


def readers_action(node, *names):
    """The reader's action of `node` with the first of `names` it offers: what a click does."""
    action = node.acc.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for name in names:
        if name in offered:
            action.doAction(offered.index(name))
            return
    raise Failure("%s offers a reader none of %s (%s)" % (node, ", ".join(names), offered))


def past_the_first_launch(env, screen, windows):
    """Escape closes the first-launch screen and the fleet introduction, as in the program."""
    def settled():
        nodes = screen.nodes()
        cover = [name for name in ("Welcome to Voltaro", "Maybe Later") if screen.find(name=name, nodes=nodes)]
        if cover:
            window = windows()[-1]
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=env, check=True, timeout=30)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=30)
            time.sleep(1)
            return False
        return bool(screen.find(role="page tab", name="Settings", nodes=nodes))
    wait_for("the demo's tabs past the first launch", settled, PATIENCE, 1)


def one_of(screen, what, name, roles):
    return wait_for(what, lambda: next((n for n in screen.find(name=name) if n.role in roles), None), PATIENCE)


def open_tab(screen, name):
    readers_action(screen.one("the %s tab" % name, role="page tab", name=name), "Press", "Click")
    wait_for("the %s tab selected" % name, lambda: any(
        t.has(live_window_test.pyatspi.STATE_SELECTED) for t in screen.find(role="page tab", name=name)), 30)


def landscape_mode(env, screen, windows):
    """Settings' Landscape Mode makes a square window of the demo wider than tall."""
    window = windows()[-1]
    subprocess.run(["xdotool", "windowsize", "--sync", str(window), "700", "700"], env=env, check=True, timeout=30)
    wait_for("the demo's window at 700x700", lambda: window_size(env, window) == (700, 700), 30)
    open_tab(screen, "Settings")
    toggle = one_of(screen, "the Landscape Mode toggle", "Landscape Mode", ("check box", "toggle button", "switch"))
    readers_action(toggle, "Toggle", "Press", "Click")
    try:
        wait_for("the demo's window wider than tall", lambda: (lambda s: s and s[0] > s[1])(window_size(env, window)),
                 30)
    except Failure:
        raise Failure("Landscape Mode left the demo's window at %s" % (window_size(env, window),))
    log("the demo's window after Landscape Mode: %dx%d" % window_size(env, window))


def manual_switch_at_the_floor(screen, second):
    """The Manual Switch on Output off: where the battery floor switches the power on, the switch
    still shows OFF, and the card and the status card say the floor keeps the power on until 10%."""
    floor = "battery floor 5%: power kept on until 10%"
    open_tab(screen, "Control")

    def switch_on():
        toggle = screen.find(name="Enable Manual Switch")
        if not toggle:
            card = next((n for n in screen.find(name="Manual Switch") if n.role not in ("label", "heading")), None)
            if card:
                readers_action(card, "Press", "Click")
            return False
        if toggle[0].has(live_window_test.pyatspi.STATE_CHECKED):
            return True
        readers_action(toggle[0], "Toggle", "Press", "Click")
        time.sleep(2)
        return False

    # The toggle asks again until the demo's dongle is connected and takes it.
    wait_for("the Manual Switch on", switch_on, PATIENCE, 1)
    buttons = ("push button", "toggle button", "check box")
    readers_action(one_of(screen, "Output off", "Output off", buttons), "Press", "Toggle", "Click")
    held = wait_for("the battery floor to hold the power on",
                    lambda: (lambda said: "battery floor" in said and said)(second("ctl", "status")[1]), PATIENCE, 1)
    log("at the floor the demo says: %s" % held.strip().splitlines()[0])
    wait_for("the popup to say the floor keeps the power on",
             lambda: screen.find(name=re.compile(re.escape(floor))), 30)
    off = one_of(screen, "Output off", "Output off", buttons)
    on = one_of(screen, "Output on", "Output on", buttons)
    checked = live_window_test.pyatspi.STATE_CHECKED
    if not off.has(checked) or on.has(checked):
        raise Failure("at the floor the switch on Output off is heard as Output off %s, Output on %s" % (
            "checked" if off.has(checked) else "not checked", "checked" if on.has(checked) else "not checked"))
    readers_action(screen.one("the popup's Close", role="push button", name="Close"), "Press", "Click")
    wait_for("the Manual Switch popup to close", lambda: not screen.find(name="Enable Manual Switch"), 30)
    wait_for("the status card to name the floor with the switch at OFF", lambda: screen.find(
        name=re.compile(r"Manual Switch: Power OFF")) and screen.find(name=re.compile(re.escape(floor))), 30)
    if screen.find(name=re.compile(r"Manual Switch: Power ON")):
        raise Failure("at the floor the status card says Manual Switch: Power ON")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voltaro", required=True)
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "xdotool", "dbus-daemon", "gdbus") if shutil.which(tool) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    if missing:
        print("simulation window test: missing %s (scripts/install-deps installs them)" % ", ".join(missing))
        return 1 if os.environ.get("CI") else SKIP
    processes = Processes()
    home = tempfile.mkdtemp(prefix="voltaro-sim-window-")
    log_path = os.path.join(home, "voltaro.log")
    try:
        # The X server, the session bus and the accessibility bus, as the live window test has them.
        Desktop(processes, home)
        env = dict(os.environ)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("NO_AT_BRIDGE", None)
        env.pop("QT_ACCESSIBILITY", None)
        env["HOME"] = home
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(home, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        env["QT_QPA_PLATFORM"] = "xcb"
        env["LC_ALL"] = "C.UTF-8"
        # As in the live window test: the toolkit's tray menu leaves objects behind at exit.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        out = open(log_path, "w")
        # A laptop nearly empty: the battery floor is a few simulated minutes away, and the floor's
        # charge to its release level lasts half a minute.
        app = processes.start("voltaro", [args.voltaro, "--simulate", "--speed", "10", "--sim-level", "6"], env=env,
                              stdout=out, stderr=subprocess.STDOUT)

        def windows():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "Voltaro"],
                                   env=env, capture_output=True, text=True, timeout=30)
            return [int(w) for w in found.stdout.split()]

        def second(*argv):
            run = subprocess.run([args.voltaro] + list(argv), env=env, capture_output=True, text=True, timeout=PATIENCE)
            return run.returncode, run.stdout + run.stderr

        wait_for("the demo's window", lambda: windows(), PATIENCE)
        # The bus name is taken before the window shows; the automation interface answers then too.
        wait_for("the demo on the session bus", lambda: second("ctl", "status")[0] == 0, PATIENCE)
        screen = Screen("voltaro")
        wait_for("the demo on the accessibility bus", screen.application, PATIENCE)
        past_the_first_launch(env, screen, windows)
        landscape_mode(env, screen, windows)
        manual_switch_at_the_floor(screen, second)

        for window in windows():
            close_window(env["DISPLAY"], window)
        wait_for("the window to close", lambda: not windows(), PATIENCE)
        time.sleep(1)
        if app.poll() is not None:
            raise Failure("closing the window ended the demo (exit code %d)" % app.returncode)

        code, said = second("--show")
        if code != 0 or "already running" not in said:
            raise Failure("voltaro --show answered %d: %s" % (code, said.strip()))
        wait_for("the window to show again after voltaro --show", lambda: windows(), PATIENCE)

        for window in windows():
            close_window(env["DISPLAY"], window)
        wait_for("the window to close again", lambda: not windows(), PATIENCE)
        launcher = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "com.voltaro.app", "--object-path", "/com/voltaro/app",
             "--method", "org.freedesktop.Application.ActivateAction", "show", "[]", "{}"],
            env=env, capture_output=True, text=True, timeout=PATIENCE)
        if launcher.returncode != 0:
            raise Failure("the launcher's show action failed: %s" % launcher.stderr.strip())
        wait_for("the window to show again after the launcher's action", lambda: windows(), PATIENCE)

        window = windows()[-1]
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=env, check=True, timeout=30)
        subprocess.run(["xdotool", "key", "ctrl+q"], env=env, check=True, timeout=30)
        try:
            code = app.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            raise Failure("the demo still runs after Ctrl+Q")
        if code != 0:
            raise Failure("the demo ended with exit code %d after Ctrl+Q" % code)
        print("simulation window test passed")
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure)
        with open(log_path) as f:
            print("--- the demo's output ---\n" + f.read()[-4000:])
        return 1
    finally:
        processes.stop_all()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
