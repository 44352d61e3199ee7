#!/usr/bin/python3
"""The demo's window as a person meets it on Xvfb with a private session bus: closed as a window
manager closes it, it comes back with `voltaro --show` and with the launcher's "show" action, and
Ctrl+Q ends the run. Without a window manager, the close is the WM_DELETE_WINDOW message one sends."""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from live_window_test import Failure, PATIENCE, Processes, start_bus, start_xvfb, wait_for  # noqa: E402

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voltaro", required=True)
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "xdotool", "dbus-daemon", "gdbus") if shutil.which(tool) is None]
    if missing:
        print("simulation window test: missing %s (scripts/install-deps installs them)" % ", ".join(missing))
        return 1 if os.environ.get("CI") else SKIP
    processes = Processes()
    home = tempfile.mkdtemp(prefix="voltaro-sim-window-")
    log_path = os.path.join(home, "voltaro.log")
    try:
        env = dict(os.environ)
        env["DISPLAY"] = start_xvfb(processes)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(processes, home, "session")
        env.pop("WAYLAND_DISPLAY", None)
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
        app = processes.start("voltaro", [args.voltaro, "--simulate", "--speed", "60"], env=env, stdout=out,
                              stderr=subprocess.STDOUT)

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
