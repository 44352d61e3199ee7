// Offscreen smoke tests of the scan tab's widgets: the keyboard forms of taps and swipes, and what
// the screen offers for a state.
#include "common/known_devices.h"
#include "fake_scanner_services.h"
#include "platform/storage/secret_store.h"
#include "stub_peripheral.h"
#include "support/virtual_time.h"
#include "ui/kit/motion.h"
#include "ui/kit/screen_header.h"
#include "ui/scanner/known_devices_model.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/scanner/manual_connect_page.h"
#include "ui/scanner/scanner_parts.h"
#include "ui/scanner/scanner_screen.h"
#include "ui/scanner/scanner_state.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Gives each test its own fake services and a context holding an in-memory secret store, on top of
// the base class's virtual time.
class ScannerWidgetsTest : public test::VirtualTimeTest {
protected:
    // The store is registered in the constructor, so it is in place before a test body builds its
    // first widget.
    ScannerWidgetsTest() { context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); }
    std::shared_ptr<test::FakeScannerServices> services = std::make_shared<test::FakeScannerServices>();

    // Lets the widgets catch up with a change. Handling events can queue pending work and that
    // work can post new events, so the two alternate for three rounds; a longer chain than that
    // would need another call.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
        }
    }
};

// Fills in only the identifier and the name; the remaining fields keep their defaults.
PreviouslyConnectedDevice known(const char* uuid, const char* name)
{
    PreviouslyConnectedDevice d;
    d.uuid = QUuid::fromString(QString::fromLatin1(uuid));
    d.name = QString::fromUtf8(name);
    return d;
}

TEST_F(ScannerWidgetsTest, TheSpinnerTurnsOnlyWhileOnScreenAndMotionIsWanted)
{
    QWidget window;
    window.resize(200, 200);
    // The spinner sits in a box inside the window, so hiding the box or the window tests that it
    // notices an ancestor disappearing, without ever being hidden itself.
    auto* box = new QWidget(&window);
    auto* spinner = new SpinnerRing(40, Qt::blue, Qt::cyan, box);
    EXPECT_FALSE(spinner->isTurning()) << "not on screen yet";
    window.show();
    EXPECT_TRUE(spinner->isTurning());

    // Each step undoes itself through its second function, so the next one starts with the spinner
    // turning again.
    struct Step {
        const char* name;
        std::function<void()> leave, back;
    };
    // The reduced motion step goes back to no value rather than to false. The setting lives in a
    // shared object, and a value left there would outlast this test.
    const Step steps[] = {
        {"its parent hidden", [&] { box->hide(); }, [&] { box->show(); }},
        {"the window hidden", [&] { window.hide(); }, [&] { window.show(); }},
        {"the window minimised", [&] { window.setWindowState(Qt::WindowMinimized); },
            [&] { window.setWindowState(Qt::WindowNoState); }},
        {"reduced motion", [] { Motion::shared().setDesktopReduced(true); },
            [] { Motion::shared().setDesktopReduced(std::nullopt); }},
    };
    for (const auto& step : steps) {
        step.leave();
        EXPECT_FALSE(spinner->isTurning()) << step.name;
        // Checking the return matters as much as the stop: a spinner that stopped for good would
        // pass the first expectation of every step.
        step.back();
        EXPECT_TRUE(spinner->isTurning()) << step.name;
    }
}

TEST_F(ScannerWidgetsTest, ScreenOffersTheActionsOfItsStateAndShowsNamesAsText)
{
    ScannerScreen screen(services);
    screen.resize(900, 700);
    screen.show();
    settle();
    // With no device listed the screen offers all four of these. The start button is looked up
    // again further down, once a device has been found, and must then be gone.
    for (const char* name : {"start", "offline", "manual", "known"})
        EXPECT_NE(screen.findChild<QAbstractButton*>(QLatin1String(name)), nullptr) << name;

    // The advertised name is deliberately markup. It comes from the device, so it has to appear
    // letter by letter.
    const QUuid id = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
    screen.model().applyDeviceList({{id, test::StubPeripheral::make(id.toString(), QStringLiteral("<b>x</b>")),
        QStringLiteral("<b>x</b>"), QString()}});
    settle();
    auto* card = screen.findChild<QAbstractButton*>(QStringLiteral("card-") + id.toString(QUuid::WithoutBraces));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleName(), "<b>x</b>");
    EXPECT_EQ(screen.findChild<QAbstractButton*>(QStringLiteral("start")), nullptr); // the cards are the controls
    card->setFocus();
    // Return on the focused card has to do what a tap does: the model records this identifier as
    // the one being connected, and the services get exactly one request.
    QTest::keyClick(card, Qt::Key_Return);
    settle();
    EXPECT_EQ(screen.model().manuallyConnectingDeviceID(), id);
    EXPECT_EQ(services->calls.filter("connectToDeviceManually").size(), 1);
    auto* header = screen.findChild<ScreenHeader*>();
    // A QLabel left at its default format guesses whether its text is rich and would draw this
    // name as a bold x. Each label with text must therefore be set to plain text, apart from those
    // within the screen's header.
    for (auto* label : screen.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !header->isAncestorOf(label)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

// The screen keeps the focus on the same control across a redraw only where the focus is: left
// for the tab bar and redrawn as it goes (leaving the tab stops its scan), it takes back nothing,
// and the page tab keeps the focus.
TEST_F(ScannerWidgetsTest, ARedrawTakesNoFocusBackFromOutsideTheScreen)
{
    // The screen and an outside button share one window, because the test is about focus moving
    // between the two.
    QWidget window;
    window.resize(900, 800);
    auto* column = new QVBoxLayout(&window);
    auto* screen = new ScannerScreen(services, &window);
    auto* tab = new QPushButton(QStringLiteral("Help"), &window);
    column->addWidget(screen, 1);
    column->addWidget(tab);
    window.show();
    // QApplication::focusWidget reports a widget only in the active window, so the window is
    // activated before any focus is set.
    QApplication::setActiveWindow(&window);
    settle();
    auto* start = screen->findChild<QAbstractButton*>(QStringLiteral("start"));
    ASSERT_NE(start, nullptr);
    start->setFocus(Qt::TabFocusReason);
    screen->rebuildNow();
    // The redraw may have replaced the button, so the focused widget is asked for its object name
    // instead of being compared with the earlier pointer.
    QWidget* again = QApplication::focusWidget();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->objectName(), QStringLiteral("start")) << "the focus is kept across a redraw";

    // The order mirrors leaving the tab: the focus moves out first, the screen is hidden, and only
    // then does the redraw come. The final settle gives any delayed focus change the chance to
    // show itself.
    tab->setFocus(Qt::TabFocusReason);
    screen->hide();
    screen->rebuildNow();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), tab) << "the redraw took the focus into the screen going";
}

// A pressed action button that the redraw replaces hands the focus to the one in its place, as
// the scan goes on: Start Scanning to Cancel, or to the picking column's Rescan once a dongle is
// found, that to Cancel as the found one is verified, and Cancel and Disconnect to Start Scanning.
// Nothing is left focused otherwise (Tab then starts again at the top of the window), and a
// Disconnect that comes in place of Cancel, as the connection comes up, never takes it.
TEST_F(ScannerWidgetsTest, AnActionButtonReplacedByAnotherHandsItTheFocus)
{
    QWidget window;
    window.resize(900, 800);
    auto* column = new QVBoxLayout(&window);
    auto* screen = new ScannerScreen(services, &window);
    column->addWidget(screen, 1);
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
    const QUuid id = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
    // Lists one dongle, or empties the list again when given false.
    const auto found = [&](bool one) {
        std::vector<DiscoveredDevice> devices;
        if (one)
            devices.push_back({id, test::StubPeripheral::make(id.toString(), QStringLiteral("Voltaro")),
                QStringLiteral("Voltaro"), QString()});
        screen->model().applyDeviceList(devices);
    };
    // The fake's flags change before the state is announced, so whatever consults the services in
    // response finds them in agreement with the new state.
    const auto connected = [&](bool on) {
        services->linked = on;
        services->engine = on;
        screen->model().updateState(on ? ScannerState::connected : ScannerState::waitingToStart);
    };
    // Returns a function instead of pressing at once, so the button is looked up when its step
    // runs. A button found while the table is being built could have been replaced by then, or
    // might not exist yet, as with Disconnect. The name is captured by value because the parameter
    // is gone by that time.
    const auto press = [&](const char* name) {
        return [screen, name] {
            auto* button = screen->findChild<QAbstractButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* focus; // the object name of the control with the focus then
    };
    // The steps form one continuous story and cannot be reordered: each starts from the state and
    // the focus that the previous one left behind.
    const Step steps[] = {
        {"Space on Start Scanning", press("start"), "cancel"},
        {"Space on Cancel", press("cancel"), "start"},
        {"Space on Start Scanning, a dongle found",
            [&] {
                // The press and the discovery happen with no settle between them, so the loop
                // settles only once for both, and the focus has to end on Rescan.
                press("start")();
                found(true);
            },
            "pickingRescan"},
        {"the found dongle being verified", [&] { found(false); }, "cancel"},
        {"connected", [&] { connected(true); }, nullptr},
        {"Space on Disconnect",
            [&] {
                // The press alone leaves the fake's flags untouched, so the test clears them and
                // reports the new state itself.
                press("disconnect")();
                connected(false);
            },
            "start"},
    };
    for (const Step& step : steps) {
        step.act();
        settle();
        QWidget* focus = QApplication::focusWidget();
        // A missing focus gets a readable name. It fails a step that expects a control, and it is
        // accepted after the connection comes up, where the only demand is that Disconnect does
        // not have the focus.
        const std::string name = focus ? focus->objectName().toStdString() : "(nothing)";
        if (step.focus)
            EXPECT_EQ(name, step.focus) << "after " << step.what;
        else
            EXPECT_NE(name, "disconnect") << "Disconnect took the focus of Cancel";
    }
}

// A row's context menu (the Menu key) is heard while open as the row's last child, named after
// the row, with its one item; closing it forgets nothing.
TEST_F(ScannerWidgetsTest, AKnownDevicesContextMenuIsHeardUnderItsRow)
{
    const auto a = known("AAAAAAAA-0000-4000-8000-000000000001", "One");
    KnownDevicesView view;
    view.resize(500, 500);
    view.show();
    settle();
    view.model().devices.set({a});
    settle();
    auto* row = view.findChild<QWidget*>(QStringLiteral("row-") + a.uuid.toString(QUuid::WithoutBraces));
    ASSERT_NE(row, nullptr);
    bool under = false;
    QString name;
    QStringList items;
    // Read while the menu runs, then closed unanswered.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            // This runs inside the event sent below, while the popup is open. The row's children
            // are read here because the menu counts among them only for that time.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(row);
            QAccessibleInterface* last = heard->child(heard->childCount() - 1);
            // Being the last child is not enough: it must also wrap this very menu object and
            // carry the popup menu role.
            under = menu && last && last->object() == menu && last->role() == QAccessible::PopupMenu;
            if (under) {
                name = last->text(QAccessible::Name);
                for (int i = 0; i < last->childCount(); ++i)
                    items << last->child(i)->text(QAccessible::Name);
            }
            // The menu is closed even if the check above failed, since otherwise the event being
            // sent would not return.
            if (menu)
                menu->close();
        },
        Qt::QueuedConnection);
    // The reading function has to be queued before this point. Nothing processes events between
    // sending this one and the expectations, so the function can run only while the menu is
    // handled within the call.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &event);
    EXPECT_TRUE(under) << "the menu is not under its row";
    // The menu has no wording of its own for its name; it repeats the accessible name of the row
    // it belongs to.
    EXPECT_EQ(name.toStdString(), row->accessibleName().toStdString());
    EXPECT_EQ(items, QStringList {"Delete"});
    EXPECT_FALSE(KnownDevices::shared().isForgotten(a.uuid));
}

TEST_F(ScannerWidgetsTest, KnownDevicesDeleteKeyAndConfirmedClear)
{
    const auto a = known("AAAAAAAA-0000-4000-8000-000000000001", "One");
    const auto b = known("BBBBBBBB-0000-4000-8000-000000000002", "Two");
    KnownDevicesView view;
    view.resize(500, 500);
    view.show();
    settle();
    view.model().devices.set({a, b});
    settle();
    // Rows are found by an object name made of a prefix and the identifier without braces, which
    // is how the other lookups in these tests work too.
    auto* row = view.findChild<QWidget*>(QStringLiteral("row-") + a.uuid.toString(QUuid::WithoutBraces));
    ASSERT_NE(row, nullptr);
    // A row is heard as an item of the list of known devices, by the device, what tells it from
    // another of its name, and when it was seen.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_TRUE(item->state().focusable);
    // The expected time text is taken from the model rather than written out. It must not be
    // empty, or the name check below would accept a row that says nothing after "last connected".
    const QString seen = KnownDevicesModel::row(a).lastConnectedText;
    ASSERT_FALSE(seen.isEmpty());
    // The middle part is the last eight digits of the identifier: the final group 000000000001
    // gives 00000001.
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("One, 00000001, last connected ") + seen);
    bool showsIdentifier = false;
    // The same short identifier must also be visible in a label of the row, not only be heard.
    for (auto* label : row->findChildren<QLabel*>())
        showsIdentifier = showsIdentifier || label->text() == QStringLiteral("00000001");
    EXPECT_TRUE(showsIdentifier);
    QAccessibleInterface* list = item->parent();
    // Other nodes may lie between the row and its list, so this climbs until it meets a list or
    // runs out of parents. The assertion after it tells the two endings apart.
    while (list && list->role() != QAccessible::List && list->parent())
        list = list->parent();
    ASSERT_TRUE(list && list->role() == QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Known Devices"));
    row->setFocus();
    // The key acts at once, without the confirmation that clearing the whole list asks for.
    QTest::keyClick(row, Qt::Key_Delete);
    settle();
    // The clearing steps below rely on exactly one device being left, so the test stops here if
    // that is not so.
    ASSERT_EQ(view.model().devices.get().size(), 1u);
    EXPECT_TRUE(KnownDevices::shared().isForgotten(a.uuid));

    // "Clear List" asks first; Cancel keeps everything.
    QMessageBox* box = view.requestClearAll();
    EXPECT_TRUE(view.model().showClearConfirmation.get());
    // The box is returned while still open, so the test can answer it by clicking the button with
    // the wanted text.
    for (auto* button : box->buttons())
        if (button->text() == "Cancel")
            button->click();
    settle();
    EXPECT_FALSE(view.model().showClearConfirmation.get());
    EXPECT_EQ(view.model().devices.get().size(), 1u);
    // The first box has been answered, so a new request is made and the pointer is replaced before
    // the buttons are searched again.
    box = view.requestClearAll();
    for (auto* button : box->buttons())
        if (button->text() == "Clear All")
            button->click();
    settle();
    EXPECT_TRUE(view.model().devices.get().empty());
    // Clearing marks the remaining device as forgotten as well, just as the Delete key did for the
    // first one.
    EXPECT_TRUE(KnownDevices::shared().isForgotten(b.uuid));
    // With nothing left to clear, the button itself goes away.
    EXPECT_EQ(view.findChild<QAbstractButton*>(QStringLiteral("clearList")), nullptr);
}

TEST_F(ScannerWidgetsTest, ManualPickArrowsEnterAndEscape)
{
    const auto a = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E5F", QStringLiteral("A"));
    const auto b = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E60", QStringLiteral("B"));
    // The page reports through a callback that it wants to close. Here that only counts, so the
    // page stays alive and can be sent further keys.
    int dismissed = 0;
    auto page = std::make_unique<ManualConnectPage>(services, [&] { ++dismissed; });
    page->resize(800, 700);
    page->show();
    settle();
    auto* connect = page->findChild<QAbstractButton*>(QStringLiteral("connect"));
    ASSERT_NE(connect, nullptr);
    // Nothing has been chosen yet, so there is nothing for Connect to act on.
    EXPECT_FALSE(connect->isEnabled());
    // The fake's peripherals and signal strengths are filled in first; devicesUpdated then tells
    // the page to take them up.
    services->peripherals = {a, b};
    services->rssis = {-60, -70};
    page->viewModel().devicesUpdated();
    settle();
    auto* first
        = page->findChild<QAbstractButton*>(QStringLiteral("manual-") + a->identifier().toString(QUuid::WithoutBraces));
    ASSERT_NE(first, nullptr);
    first->setFocus();
    // Right moves the focus from the first tile to the second, which the object name below
    // confirms.
    QTest::keyClick(first, Qt::Key_Right);
    settle();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("manual-") + b->identifier().toString(QUuid::WithoutBraces));
    // Return on a tile connects directly: one dismissal and one request, without going through the
    // Connect button.
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(services->calls.filter("connectToDeviceManually").size(), 1);
    // QUuid::toString writes lower-case digits while the recorded call holds upper-case ones, so
    // the expected text is converted before the search.
    EXPECT_TRUE(services->calls.last().contains(b->identifier().toString(QUuid::WithoutBraces).toUpper()));

    // Escape asks for dismissal as well. The count reaches 2 because the earlier request left the
    // page in existence.
    QTest::keyClick(page.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
    page.reset(); // closing after Connect does not restart the automatic flow
    EXPECT_TRUE(services->calls.filter("startConnectionFlowIfIdle").isEmpty());
}

// A reader hears the tiles as the choices of a list and which one is chosen; its press chooses
// one, as a click does, and Connect then takes it.
TEST_F(ScannerWidgetsTest, ManualPickTellsAReaderWhichTileIsChosen)
{
    const auto a = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E5F", QStringLiteral("A"));
    const auto b = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E60", QStringLiteral("B"));
    auto page = std::make_unique<ManualConnectPage>(services, [] {});
    page->resize(800, 700);
    page->show();
    settle();
    services->peripherals = {a, b};
    services->rssis = {-60, -70};
    page->viewModel().devicesUpdated();
    settle();
    // The card is looked up afresh on each call, so the checks hold even if an update has replaced
    // the tile since the last one.
    const auto heard = [&](const std::shared_ptr<test::StubPeripheral>& peripheral) {
        auto* card = page->findChild<QAbstractButton*>(
            QStringLiteral("manual-") + peripheral->identifier().toString(QUuid::WithoutBraces));
        return card ? QAccessible::queryAccessibleInterface(card) : nullptr;
    };
    for (const auto& tile : {a, b}) {
        QAccessibleInterface* node = heard(tile);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::ListItem);
        EXPECT_EQ(node->parent()->role(), QAccessible::List);
        EXPECT_TRUE(node->state().selectable);
        // Arriving in the list must not choose a tile; both have to start out unselected.
        EXPECT_FALSE(node->state().selected) << "chosen before any choice";
    }
    ASSERT_TRUE(heard(b)->actionInterface());
    // This is the path assistive technology takes: it triggers the press action on the accessible
    // node, with no mouse or key event.
    heard(b)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(heard(b)->state().selected);
    // Only one tile can be chosen, so picking the second must leave the first unselected.
    EXPECT_FALSE(heard(a)->state().selected);
    page->findChild<QAbstractButton*>(QStringLiteral("connect"))->click();
    EXPECT_TRUE(services->calls.last().contains(b->identifier().toString(QUuid::WithoutBraces).toUpper()));
}

// Two dongles of one name: each card shows, and is heard by, the identifier Known Devices shows
// for it, and the known one says that it is known.
TEST_F(ScannerWidgetsTest, ManualPickTellsTwoDonglesOfOneNameApart)
{
    const auto mine = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E5F", QStringLiteral("Voltaro"));
    const auto other = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E60", QStringLiteral("Voltaro"));
    // Only the first dongle's identifier is stored as known, though both carry the same name. A
    // match by name would wrongly mark the second one too.
    writePreviouslyConnectedDevices({known("5A3E0000-0000-4000-8000-0A1B2C3D4E5F", "Voltaro")});
    auto page = std::make_unique<ManualConnectPage>(services, [] {});
    page->resize(800, 700);
    page->show();
    settle();
    services->peripherals = {mine, other};
    // The strengths are equal on purpose, so that neither name nor signal can tell the two apart.
    services->rssis = {-60, -60};
    page->viewModel().devicesUpdated();
    settle();

    const auto heard = [&](const std::shared_ptr<test::StubPeripheral>& peripheral) {
        auto* card = page->findChild<QAbstractButton*>(
            QStringLiteral("manual-") + peripheral->identifier().toString(QUuid::WithoutBraces));
        QAccessibleInterface* node = card ? QAccessible::queryAccessibleInterface(card) : nullptr;
        return node ? node->text(QAccessible::Name) : QString();
    };
    const QString mineId = KnownDevicesModel::shortIdentifier(mine->identifier());
    const QString otherId = KnownDevicesModel::shortIdentifier(other->identifier());
    // The full identifiers differ only in their last two digits, 5F against 60. A short form that
    // dropped the end would make the comparisons below meaningless.
    ASSERT_NE(mineId, otherId);
    EXPECT_EQ(heard(mine), QStringLiteral("Voltaro, %1, known device").arg(mineId));
    EXPECT_EQ(heard(other), QStringLiteral("Voltaro, %1").arg(otherId));

    // The texts come in the order in which the peripherals were given, so index 0 is the known
    // dongle.
    const auto texts = page->viewModel().cardTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].name, QStringLiteral("Voltaro"));
    EXPECT_EQ(texts[0].identity, mineId);
    // The known mark and the signal share one line, parted by a middle dot; an unknown dongle
    // shows the signal alone.
    EXPECT_EQ(texts[0].status, QStringLiteral("Known \u00B7 -60 dBm"));
    EXPECT_EQ(texts[1].identity, otherId);
    EXPECT_EQ(texts[1].status, QStringLiteral("-60 dBm"));

    // Forgotten, it is known no more once the cards are drawn again.
    forgetPreviouslyConnectedDevices({mine->identifier()});
    page->viewModel().devicesUpdated();
    settle();
    // The name falls back to the form of an unknown dongle, so the known mark is worked out again
    // on an update and not kept from the first drawing.
    EXPECT_EQ(heard(mine), QStringLiteral("Voltaro, %1").arg(mineId));
}

} // namespace
