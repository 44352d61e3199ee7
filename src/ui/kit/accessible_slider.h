#pragma once

#include <functional>

class QSlider;
class QString;

namespace voltaro {

// A slider whose steps are not the unit it shows (hundredths of a watt behind "7.71 W"): a reader
// gets its value, bounds and step in the unit shown (the raw step divided by `per`), and the value
// in words (`spoken`) as its value text and description, so it never says "771".
class AccessibleSlider {
public:
    static void speakIn(QSlider* slider, double per, std::function<QString()> spoken);
};

} // namespace voltaro
