/*
 * Holds back a key release seen at a window until it is known whether a press of the same key
 * follows at once. If it does, both go on as auto-repeats; otherwise the release goes on
 * unchanged, before the event that ended the wait or when the timer runs out. One release at most
 * is held, together with its window.
 */
#include "ui/kit/key_repeat_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace voltaro {

namespace {
// Long enough for the press that X11 sends with the release to be read; short enough that nobody
// notices a release arriving late.
constexpr double kPairWait = 0.05;

// The event given to a filter belongs to its sender, so a release that is held needs a copy of its
// own. The constructor takes no timestamp; it is set afterwards because the pair test compares it.
std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent& e, bool autoRepeat)
{
    auto copy = std::make_unique<QKeyEvent>(e.type(), e.key(), e.modifiers(), e.nativeScanCode(), e.nativeVirtualKey(),
        e.nativeModifiers(), e.text(), autoRepeat, e.count(), e.device());
    copy->setTimestamp(e.timestamp());
    return copy;
}
} // namespace

void KeyRepeatFilter::install()
{
    // Without an application nothing is recorded, so a later call can still install the filter.
    static KeyRepeatFilter* installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new KeyRepeatFilter();
    installed->setParent(QCoreApplication::instance());
}

KeyRepeatFilter::KeyRepeatFilter()
{
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyRepeatFilter::~KeyRepeatFilter()
{
    // The pending work captures `this` and must not run after the filter is gone.
    flushLater_.cancel();
}

void KeyRepeatFilter::deliver(QObject* window, const QKeyEvent& event, bool autoRepeat)
{
    const auto copy = copyOf(event, autoRepeat);
    // sendEvent() runs the handlers before it returns and passes through this filter again; the
    // flag lets the copy through instead of holding it once more.
    delivering_ = true;
    QCoreApplication::sendEvent(window, copy.get());
    delivering_ = false;
}

void KeyRepeatFilter::flush()
{
    flushLater_.cancel();
    if (!release_)
        return;
    // Moved out before delivery, so a flush() reached from a handler finds nothing held and the
    // release is sent once. If the window has been destroyed, the QPointer is null and the release
    // is dropped.
    const std::unique_ptr<QKeyEvent> release = std::move(release_);
    if (window_)
        deliver(window_, *release, false);
    window_.clear();
}

bool KeyRepeatFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (delivering_ || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // An earlier release goes out before this one, which keeps their order.
        flush();
        // A release already flagged as a repeat needs no pairing, and one without a timestamp
        // cannot be compared with a press.
        if (key->isAutoRepeat() || key->timestamp() == 0)
            return false;
        window_ = watched;
        release_ = copyOf(*key, false);
        flushLater_ = MainQueue::after(kPairWait, [this] { flush(); });
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A release at 1000 pairs with a press at 1000 or 1001. A press at 999 or 1002, of another
        // key or at another window sends the release on first and then passes as a press of its
        // own.
        const bool pair = release_ && window_ == watched && release_->key() == key->key()
            && release_->nativeScanCode() == key->nativeScanCode() && key->timestamp() >= release_->timestamp()
            && key->timestamp() - release_->timestamp() <= 1;
        if (!pair) {
            flush();
            return false;
        }
        flushLater_.cancel();
        const std::unique_ptr<QKeyEvent> release = std::move(release_);
        window_.clear();
        deliver(watched, *release, true);
        deliver(watched, *key, true);
        // The press was already delivered as a flagged copy; letting the original through would
        // press twice.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusOut:
    case QEvent::Hide:
    case QEvent::Close:
        // Whatever follows a release sees it first.
        flush();
        return false;
    default:
        return false;
    }
}

} // namespace voltaro
