#pragma once

class QWidget;

namespace voltaro {

// A control that cannot be used takes no focus: while `widget` (or a parent) is disabled its focus
// policy is set aside, so Tab passes it and a screen reader hears it as not focusable; it comes
// back when the control is enabled again.
namespace DisabledFocus {
void follow(QWidget* widget);
}

} // namespace voltaro
