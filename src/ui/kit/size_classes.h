#pragma once

#include <QSize>

class QWidget;

namespace voltaro {

// The desktop form of the size classes: compact below 700 pixels of window width (horizontal) and
// below 500 of height (vertical).
enum class SizeClass { compact, regular };

struct SizeClasses {
    SizeClass horizontal = SizeClass::regular;
    SizeClass vertical = SizeClass::regular;
    bool operator==(const SizeClasses&) const = default;

    static SizeClasses forSize(QSize windowContentSize);
    // The size classes of the window that holds `widget` (regular when it has none yet).
    static SizeClasses of(const QWidget* widget);

    bool isRegularWidthCompactHeight() const
    {
        return horizontal == SizeClass::regular && vertical == SizeClass::compact;
    }
};

} // namespace voltaro
