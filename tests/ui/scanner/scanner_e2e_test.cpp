// The scanner screen against the simulated world in virtual time: two named dongles in range
// (only one powers this computer), a nameless one and one whose name carries markup and a control
// character. The screen lists them as the scan finds them, follows the verification to the right
// dongle and shows it connected, and the tabs move to the control tab.
#include "ble/ble_manager.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "sim/simulated_dongle_field.h"
#include "support/app_world.h"
#include "ui/kit/screen_header.h"
#include "ui/scanner/known_devices_model.h"
#include "ui/scanner/scanner_screen.h"
#include "ui/shell/main_tab_model.h"

#include <QLabel>
#include <QSet>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class ScannerEndToEndTest : public test::AppWorldTest {
protected:
    // Two dongles of the demo in range, and two more: one without a name, one whose name is markup.
    void startDongles()
    {
        graph();
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
        startWorld({.dongles = 2});
        SimulatedDongle::Config nameless;
        nameless.name = QString();
        rig->field().add(kNameless, -50, nameless);
        SimulatedDongle::Config marked;
        marked.name = QStringLiteral("<b>Desk</b>\x07");
        rig->field().add(kMarked, -52, marked);
    }

    const QUuid kNameless = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4F01"));
    const QUuid kMarked = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4F02"));
};

TEST_F(ScannerEndToEndTest, ShowsTheDonglesFollowsTheVerificationAndHandsOverToTheControlTab)
{
    startDongles();
    MainTabModel tabs;
    ScannerScreen screen(ScannerServices::live());
    screen.resize(1000, 700);
    screen.show();
    ScannerScreenModel& model = screen.model();
    test::ConsoleCapture console;

    QSet<QUuid> listed;
    QSet<QUuid> tested;
    QSet<ScannerState> states;
    auto watch = model.changes.subscribe([&](const std::uint64_t&) {
        for (const auto& d : model.discoveredDevices())
            listed.insert(d.id);
        if (model.testingDeviceID())
            tested.insert(*model.testingDeviceID());
        states.insert(model.currentState());
    });
    launch();

    ASSERT_TRUE(advanceUntil(
        400, [&] { return model.currentState() == ScannerState::connected; }, 0.5))
        << "the screen never showed a connection; title: " << model.currentStatusTitle().toStdString();
    EXPECT_TRUE(listed.contains(rig->dongleIdentifiers()[0]));
    EXPECT_TRUE(listed.contains(rig->dongleIdentifiers()[1]));
    EXPECT_TRUE(states.contains(ScannerState::scanning));
    EXPECT_TRUE(states.contains(ScannerState::connecting) || states.contains(ScannerState::verifying));
    ASSERT_NE(rig->engine(), nullptr);
    EXPECT_EQ(BLEManager::shared().blePeripheral.get()->identifier(), rig->dongleIdentifier());
    EXPECT_TRUE(model.confirmedDeviceIDs().contains(rig->dongleIdentifier()) || tested.isEmpty());
    EXPECT_EQ(
        model.currentStatusTitle(), QStringLiteral("Connected to ") + BLEManager::shared().currentDeviceDisplayName());
    EXPECT_TRUE(model.currentStatusSubtitle().startsWith("Signal strength: "))
        << model.currentStatusSubtitle().toStdString();
    EXPECT_EQ(model.actionArea(), ScannerScreenModel::ActionArea::disconnect);

    ASSERT_TRUE(advanceUntil(
        10, [&] { return tabs.selectedTab.get() == 1; }, 0.5))
        << "the control tab never followed";

    // Outside text stays text: no label of the screen renders markup, and no console line carries
    // a raw control character.
    auto* header = screen.findChild<ScreenHeader*>();
    for (auto* label : screen.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !header->isAncestorOf(label)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    for (const auto& line : console.lines())
        EXPECT_FALSE(line.contains(QChar(0x07))) << line.toStdString();
}

// Disconnect, then the same dongle picked by hand on the scanner screen: the known list says it was
// connected just now, not when the scan last found it.
TEST_F(ScannerEndToEndTest, AReconnectionByHandIsTheLastConnection)
{
    startApplication({.dongles = 2});
    ASSERT_TRUE(advanceUntil(
        400, [&] { return controlling(); }, 0.5));
    auto stored = readPreviouslyConnectedDevices();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0].uuid, rig->dongleIdentifier());
    stored[0].lastConnected = Clock::now().addingTimeInterval(-3 * 3600);
    writePreviouslyConnectedDevices(stored);

    NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
    advance(1);
    ASSERT_FALSE(controlling());
    const auto peripheral = BLEManager::shared().centralManager->retrievePeripherals({rig->dongleIdentifier()});
    ASSERT_EQ(peripheral.size(), 1u);
    ScannerServices::live()->connectToDeviceManually(peripheral[0], peripheral[0]->name());
    ASSERT_TRUE(advanceUntil(
        60, [&] { return controlling(); }, 0.5));

    KnownDevicesModel sheet;
    sheet.loadDevices();
    ASSERT_EQ(sheet.devices.get().size(), 1u);
    EXPECT_EQ(sheet.devices.get()[0].uuid, rig->dongleIdentifier());
    const QString when = KnownDevicesModel::row(sheet.devices.get()[0]).lastConnectedText;
    EXPECT_TRUE(when == QStringLiteral("now") || when.endsWith(QStringLiteral("sec. ago"))) << when.toStdString();
}

} // namespace
