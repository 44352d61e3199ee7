#pragma once

class QWidget;

namespace voltaro {

// A control that cannot be used takes no focus, and one that stops being usable while it has the
// focus keeps it near: Qt would hand it to the next control it finds, wherever that is (a level
// being written handed it to "Disconnect", whose next Space let go of the dongle).
namespace DisabledFocus {
// While `widget` (or a parent) is disabled its focus policy is set aside, so Tab passes it and a
// screen reader hears it as not focusable; it comes back when the control is enabled again.
void follow(QWidget* widget);

// The rule for every control of the application (one filter; later calls do nothing; `follow`
// installs it too):
// - a focused control that is disabled keeps the focus in its place: the focus waits there (its
//   ring still drawn, a reader hearing the control, unavailable) and goes back to the control once
//   it is enabled again, unless the person has moved it meanwhile;
// - a focused control that hides itself, or the part of a card holding it, hands the focus to the
//   next harmless control of its own card (the widget it stands in, see `markHarmless`), never to
//   one whose Space changes a setting, runs an action, deletes or disconnects; with none there, a
//   control's focus waits on its card, the ring drawn around the card's content, until it shows
//   again (a part's goes where its owner puts it).
// Space and Return do nothing where the focus waits; Tab goes on from the control's place (from the
// card, for a hidden control).
void install();

// A press on `widget` changes no setting and runs no action: it opens a popup, a sheet or a page,
// or shows where the person is (the chosen tab). Only such a control takes a focus handed on
// unasked; a control not marked is taken to act.
void markHarmless(QWidget* widget);
bool isHarmless(const QWidget* widget);

// The control whose focus waits at `widget`, if `widget` is such a place.
QWidget* waitingFor(const QWidget* widget);
// `control` has the focus, or its focus waits in its place: what its ring shows.
bool holdsFocus(const QWidget* control);
} // namespace DisabledFocus

} // namespace voltaro
