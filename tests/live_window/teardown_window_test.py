#!/usr/bin/python3
"""The program's end with a popup open over its window and a screen reader listening: the Manual
Switch popup open on the Control tab (once only opened, once with the switch on Output off in it),
then the signal of a logout or a closed terminal (SIGTERM, SIGHUP), Ctrl-C (SIGINT) or the window's
Ctrl+Q. Each time the program ends by itself with exit code 0, and the dongle is let go: its output
on, no timer. The demo (`voltaro --simulate`) with the popup open ends with exit code 0 at a SIGTERM
too.

The program runs as a user starts it, on Xvfb with the accessibility bus, against the stand-in
BlueZ and the simulated dongle of the live window test (the live_window_world helper), which
writes down the dongle's state after every command it takes."""

import argparse
import os
import re
import signal
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_window_test  # noqa: E402
from live_window_test import Desktop, Failure, Journey, PATIENCE, Processes, log, wait_for  # noqa: E402

SKIP = 77
BUTTONS = ("push button", "toggle button", "check box")


def readers_press(node):
    """What a click does, through the reader's action the node offers."""
    action = node.acc.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for name in ("Press", "Toggle", "Click"):
        if name in offered:
            action.doAction(offered.index(name))
            return
    raise Failure("%s offers a reader none of Press, Toggle, Click (%s)" % (node, offered))


def dongle_states(j):
    """The dongle after each command it took: (command, output on, timer mode)."""
    try:
        with open(j.commands_file + ".states") as f:
            return [tuple(line.split()) for line in f if len(line.split()) == 3]
    except FileNotFoundError:
        return []


def manual_switch_popup(j, output_off):
    """On Control once the dongle is connected, the Manual Switch card opens its popup; with
    `output_off` the switch goes on and onto Output off, and the dongle takes it."""
    live_window_test.first_launch(j)
    wait_for("the window on Control after the connection", lambda: j.screen.find(role="slider", name="Charge limit"))

    def popup_open():
        if j.screen.find(name="Enable Manual Switch"):
            return True
        card = next((n for n in j.screen.find(name="Manual Switch") if n.role not in ("label", "heading")), None)
        if card:
            readers_press(card)
        return False

    wait_for("the Manual Switch popup", popup_open, PATIENCE, 1)
    if not output_off:
        return

    def switch_on():
        toggle = j.screen.find(name="Enable Manual Switch")
        if toggle and toggle[0].has(live_window_test.pyatspi.STATE_CHECKED):
            return True
        if toggle:
            readers_press(toggle[0])
        return False

    wait_for("the Manual Switch on", switch_on, PATIENCE, 2)
    readers_press(wait_for("Output off", lambda: next(
        (n for n in j.screen.find(name="Output off") if n.role in BUTTONS), None)))
    wait_for("the dongle's output off", lambda: (dongle_states(j) or [("", "1", "0")])[-1][1] == "0", PATIENCE, 1)


def ends_and_lets_go(j, how):
    """`how` (a signal, or the window's Ctrl+Q) ends the program with exit code 0, and the dongle's
    last state is its let-go."""
    name = "Ctrl+Q" if how is None else signal.Signals(how).name
    taken = len(dongle_states(j))
    if how is None:
        j.press("ctrl+q")
    else:
        os.kill(j.app.pid, how)
    try:
        code = j.app.wait(PATIENCE)
    except Exception:
        raise Failure("the program still runs after %s" % name)
    problems = []
    if code != 0:
        problems.append("%s ended the program with exit code %d" % (name, code))
    states = dongle_states(j)
    if len(states) == taken:
        problems.append("the dongle took nothing at the end")
    else:
        command, output, timer = states[-1]
        if output != "1" or timer != "0":
            problems.append("the dongle was left with its output %s, timer mode %s (its last command %s)" % (
                "on" if output == "1" else "off", timer, command))
    if problems:
        raise Failure("; ".join(problems))
    log("%s: exit code 0; the dongle took %s and was let go" % (name, " ".join(s[0] for s in states[taken:])))


def simulated_end(args, sig):
    """The demo with its window (`voltaro --simulate`): past the first launch, the Manual Switch
    popup open on Control, then `sig`: the demo ends with exit code 0."""
    import simulation_window_test as demo
    home = live_window_test.tempfile.mkdtemp(prefix="voltaro-teardown-demo-")
    processes = Processes()
    out_path = os.path.join(home, "voltaro.log")
    try:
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
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        with open(out_path, "w") as out:
            app = processes.start("voltaro", [args.voltaro, "--simulate"], env=env, stdout=out,
                                  stderr=live_window_test.subprocess.STDOUT)

        def windows():
            found = live_window_test.subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "Voltaro"],
                env=env, capture_output=True, text=True, timeout=30)
            return [int(w) for w in found.stdout.split()]

        wait_for("the demo's window", windows, PATIENCE)
        screen = live_window_test.Screen("voltaro")
        wait_for("the demo on the accessibility bus", screen.application, PATIENCE)
        demo.past_the_first_launch(env, screen, windows)
        demo.open_tab(screen, "Control")

        def popup_open():
            if screen.find(name="Enable Manual Switch"):
                return True
            card = next((n for n in screen.find(name="Manual Switch") if n.role not in ("label", "heading")), None)
            if card:
                readers_press(card)
            return False

        wait_for("the demo's Manual Switch popup", popup_open, PATIENCE, 1)
        os.kill(app.pid, sig)
        try:
            code = app.wait(PATIENCE)
        except Exception:
            raise Failure("the demo still runs after %s" % signal.Signals(sig).name)
        if code != 0:
            with open(out_path) as f:
                print("--- the demo's output ---\n" + f.read()[-4000:])
            raise Failure("%s ended the demo with exit code %d" % (signal.Signals(sig).name, code))
        log("the demo, %s: exit code 0" % signal.Signals(sig).name)
    finally:
        processes.stop_all()
        live_window_test.shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voltaro", required=True)
    parser.add_argument("--world", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    missing = live_window_test.missing_tools()
    if missing:
        print("teardown window test: missing %s (scripts/install-deps installs them)" % ", ".join(missing))
        return 1 if os.environ.get("CI") else SKIP
    os.makedirs(args.out, exist_ok=True)
    processes = Processes()
    directory = live_window_test.tempfile.mkdtemp(prefix="voltaro-teardown-")
    failures = []
    # A signal, or None: the window's Ctrl+Q.
    cases = [(signal.SIGTERM, False), (signal.SIGHUP, True), (signal.SIGINT, False), (signal.SIGTERM, True),
             (None, True)]
    try:
        desktop = Desktop(processes, directory)
        for how, output_off in cases:
            name = "%s%s" % ("Ctrl+Q" if how is None else signal.Signals(how).name,
                             " with Output off" if output_off else "")
            journey = Journey(args, desktop, "light", re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-"))
            try:
                journey.start()
                manual_switch_popup(journey, output_off)
                ends_and_lets_go(journey, how)
            except Exception as error:
                failures.append("%s: %s" % (name, error))
                traceback.print_exc()
                try:
                    with open(os.path.join(journey.out, "voltaro.log")) as f:
                        print("--- the program's output ---\n" + f.read()[-4000:])
                except OSError:
                    pass
            finally:
                journey.stop()
        try:
            simulated_end(args, signal.SIGTERM)
        except Exception as error:
            failures.append("the demo, SIGTERM: %s" % error)
            traceback.print_exc()
    finally:
        processes.stop_all()
        live_window_test.shutil.rmtree(directory, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("teardown window test passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
