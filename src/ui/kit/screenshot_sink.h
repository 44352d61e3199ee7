#pragma once

#include <QString>

class QWidget;

namespace voltaro {

// Where `make screenshots` puts its pictures. Each screen folder has a function that shows its
// widgets in fixed states and hands them here; the runner calls it once in light and once in
// dark, with the simulated dongle connected and the engine running.
class ScreenshotSink {
public:
    virtual ~ScreenshotSink() = default;

    // Lets pending events, posted work and layouts settle, then writes `widget` as
    // "<name>-<light|dark>.png".
    virtual void save(QWidget* widget, const QString& name) = 0;
    // Moves virtual time on, so timers and the simulated world advance.
    virtual void advance(double seconds) = 0;
};

} // namespace voltaro
