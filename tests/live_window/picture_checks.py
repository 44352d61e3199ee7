"""What the window draws, seen on the screen itself: checks for the live window journey.

Each check takes the journey (`j`: its screen, its keys and its display) and the journey's own
`wait_for` and `Failure`, so that it waits and fails as every other step does.
"""


def _battery_picture(j, wait_for):
    """The screen where the charge-limit battery is drawn, as pixels."""
    import pyatspi
    from PIL import ImageGrab

    slider = wait_for("the charge limit slider",
                      lambda: j.screen.find(role="slider", name="Charge limit"))[0]
    e = slider.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if e.width <= 0 or e.height <= 0:
        return None
    return ImageGrab.grab(bbox=(e.x, e.y, e.x + e.width, e.y + e.height), xdisplay=j.desktop.display)


def battery_follows(j, wait_for, Failure, what, change, target):
    """Runs `change` (a key, a terminal command: whatever a user does to the limit) and sees the
    battery drawn anew for `target`: the zone above the limit moves with it, with no switch of tab
    to draw it. The program's own value (the slider's, as a reader hears it) is waited for first,
    then the picture; a picture that never changes is the failure."""
    slider = wait_for("the charge limit slider", lambda: j.screen.find(role="slider", name="Charge limit"))[0]
    start = int(slider.value())
    before = _battery_picture(j, wait_for)
    if before is None:
        raise Failure("the charge limit slider has no place on the screen")
    change()
    wait_for("the slider at %d%% after %s" % (target, what),
             lambda: int(j.screen.one("the slider", role="slider", name="Charge limit").value()) == target, 30)

    def redrawn():
        after = _battery_picture(j, wait_for)
        if after is not None and after.size == before.size and after.tobytes() != before.tobytes():
            return after
        return None

    try:
        wait_for("the battery drawn anew for %d%%" % target, redrawn, 20)
    except Failure:
        j.shot("battery-not-redrawn")
        raise Failure("%s took the limit from %d%% to %d%%, and the battery still shows %d%%"
                      % (what, start, target, start))


def battery_follows_the_limit(j, wait_for, Failure, presses=10):
    """Presses "Lower charge limit" `presses` times on Control and sees the battery drawn anew for
    the lower limit. Leaves the limit lowered by `presses` steps."""
    slider = wait_for("the charge limit slider", lambda: j.screen.find(role="slider", name="Charge limit"))[0]
    target = int(slider.value()) - presses
    j.focus_until('"Lower charge limit"', lambda n: n.name == "Lower charge limit")
    battery_follows(j, wait_for, Failure, '"-" pressed %d times' % presses,
                    lambda: j.press(*["space"] * presses), target)
    j.shot("battery-follows-limit")
