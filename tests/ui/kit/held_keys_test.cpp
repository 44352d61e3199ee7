/*
 * Sends Space key events to a window and checks that a held key counts as one key-down, both for
 * real controls and for a plain widget that logs what reaches it. HeldKeys owns the virtual
 * runtime, the filter and the window; hold() and tap() build their sequences from single events
 * sent by key(). Two clocks are at work: the millisecond timestamps inside the events, and the
 * virtual time moved by runtime->advance(), which has to move on before a release reaches the
 * control. The last test sends no keys and checks what a switch card reports through QAccessible.
 */
#include "support/virtual_time.h"
#include "ui/kit/key_repeat_filter.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Key events reaching the window the way X11 hands them over: a held key is a release and a press
// of the same millisecond, not flagged as a repeat.
struct HeldKeys {
    // Members are built in this order and destroyed in reverse, so the virtual runtime exists
    // before the filter and the window and outlives both.
    test::ScopedVirtualRuntime runtime;
    KeyRepeatFilter filter;
    QWidget window;
    QWindow* handle = nullptr;

    // Adding the control to the layout makes the window its parent, so the window deletes it. That
    // is why the tests pass a bare `new` and must not delete it themselves.
    explicit HeldKeys(QWidget* control)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(control);
        window.resize(400, 200);
        window.show();
        // windowHandle() is null until the native window exists, so it is read after show().
        handle = window.windowHandle();
        control->setFocus();
    }

    void key(QEvent::Type type, quint64 at)
    {
        // The autorepeat argument stays at its default of false, so a repeat can be told from a
        // new key-down by its timestamp alone.
        QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, 65, 32, 0, QStringLiteral(" "));
        e.setTimestamp(at);
        QCoreApplication::sendEvent(handle, &e);
    }

    // Down at `from`, `repeats` repeats 40 ms apart after the keyboard's delay, up at the end.
    void hold(quint64 from, int repeats)
    {
        key(QEvent::KeyPress, from);
        // With hold(1000, 12) the press is at 1000, the release and press pairs run from 1500 to
        // 1940, and the last release comes at 1980 + 100 = 2080, with no press at that instant.
        quint64 at = from + 500;
        for (int i = 0; i < repeats; ++i, at += 40) {
            key(QEvent::KeyRelease, at);
            key(QEvent::KeyPress, at);
        }
        key(QEvent::KeyRelease, at + 100);
        // Gives the final release, which is held back at first, time to arrive before the caller
        // counts.
        runtime->advance(1);
    }

    // Pressed and let go, `times` times, a fifth of a second apart.
    void tap(quint64 from, int times)
    {
        for (int i = 0; i < times; ++i) {
            // tap(5000, 3) presses at 5000, 5200 and 5400 and releases 80 ms after each, so no
            // press shares its millisecond with a release.
            key(QEvent::KeyPress, from + 200 * i);
            key(QEvent::KeyRelease, from + 200 * i + 80);
            runtime->advance(0.2);
        }
    }
};

} // namespace

TEST(HeldKeysTest, AHeldKeyActsOncePerKeyDownAndTapsEachAct)
{
    // A button acts on the release, a card on the press: both once per key-down.
    {
        auto* button = new UnifiedButton(
            QStringLiteral("Lower"), QString(), Qt::blue, UnifiedButton::Style::primary, UnifiedButton::Size::medium);
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        HeldKeys keys(button);
        keys.hold(1000, 12);
        EXPECT_EQ(clicks, 1) << "held Space on a button";
        keys.tap(5000, 3);
        EXPECT_EQ(clicks, 4) << "three taps on a button";
    }
    {
        // Both variables are declared ahead of `keys`, whose window deletes the card, so the
        // references captured by the card's callbacks stay valid for its whole life.
        bool on = false;
        int flips = 0;
        auto* card = new ToggleCard(QString(), QStringLiteral("Sound"), QStringLiteral("Plays a sound"),
            Binding<bool> {[&] { return on; }, [&](const bool& v) { on = v; }}, false, Qt::green,
            [&](bool) { ++flips; });
        HeldKeys keys(card);
        keys.hold(1000, 12);
        EXPECT_EQ(flips, 1) << "held Space on a switch card";
        keys.tap(5000, 2);
        EXPECT_EQ(flips, 3) << "two taps on a switch card";
    }
}

TEST(HeldKeysTest, AHoldGestureSeesOneKeyDownUntilTheKeyIsLetGo)
{
    // What a hold gesture sees: presses and releases that are not repeats.
    class Probe : public QWidget {
    public:
        QStringList seen;
        Probe() { setFocusPolicy(Qt::StrongFocus); }

    protected:
        void keyPressEvent(QKeyEvent* e) override
        {
            if (!e->isAutoRepeat())
                seen << QStringLiteral("down");
        }
        void keyReleaseEvent(QKeyEvent* e) override
        {
            if (!e->isAutoRepeat())
                seen << QStringLiteral("up");
        }
    };
    auto* probe = new Probe();
    HeldKeys keys(probe);
    keys.key(QEvent::KeyPress, 1000);
    keys.key(QEvent::KeyRelease, 1500);
    // Same millisecond as the release before it, so the pair is a repeat and neither half may show
    // up in `seen`.
    keys.key(QEvent::KeyPress, 1500);
    keys.runtime->advance(5);
    EXPECT_EQ(probe->seen, QStringList({"down"})) << "still held after 5 s";
    keys.key(QEvent::KeyRelease, 6000);
    EXPECT_EQ(probe->seen, QStringList({"down"})) << "the release waits for a press of the same instant";
    keys.runtime->advance(0.1);
    EXPECT_EQ(probe->seen, QStringList({"down", "up"}));
}

TEST(AccessibleControlTest, ASwitchCardIsACheckableSwitchWithItsState)
{
    bool on = true;
    ToggleCard card(QString(), QStringLiteral("Sound"), QStringLiteral("Plays a sound"),
        Binding<bool> {[&] { return on; }, [&](const bool& v) { on = v; }}, false, Qt::green, {});
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Sound"));
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Plays a sound")) << "no state in the description";
    ASSERT_NE(a->actionInterface(), nullptr);
    // The action writes through the binding, so `on` turns false, and the state read afterwards
    // from the same interface follows it.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(on);
    EXPECT_FALSE(a->state().checked);
}
