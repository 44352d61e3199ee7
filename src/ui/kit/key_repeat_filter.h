#pragma once

#include "platform/runtime/main_queue.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QKeyEvent;

namespace voltaro {

// X11 hands a held key over as a release and a press of the same instant, and Qt flags the pair
// as a repeat only when it sees the press already queued. Seen at the window, before any widget,
// such a pair goes on flagged as repeats, so every control that acts once per key-down (buttons,
// cards, the hold gestures that wait for the release) keeps to it. A release is held back for a
// moment to see whether its press follows; a real press comes milliseconds later at the earliest.
class KeyRepeatFilter : public QObject {
public:
    // Installs one filter on the application; later calls do nothing.
    static void install();

    KeyRepeatFilter();
    ~KeyRepeatFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliver(QObject* window, const QKeyEvent& event, bool autoRepeat);
    void flush();

    QPointer<QObject> window_;
    std::unique_ptr<QKeyEvent> release_;
    WorkItem flushLater_;
    bool delivering_ = false;
};

} // namespace voltaro
