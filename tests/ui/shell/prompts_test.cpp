/*
 * Checks what the shell tells a person when Bluetooth can't be used and when a pairing link
 * arrives. The banner test drives a permission monitor through its availability states and reads
 * the banner that follows it, with the launcher replaced by a counter. The link tests send a fleet
 * address into a tab model by its different entrances and read the model's fleet state, which
 * holds the prompts, the waiting payload and the last error. Pairing goes through a hook that
 * records the payload and then fails, so no server is needed.
 */
#include "ble/bluetooth_permission_monitor.h"
#include "platform/storage/user_defaults.h"
#include "shell_fixture.h"
#include "ui/shell/bluetooth_permission_banner.h"
#include "ui/shell/main_tab_model.h"
#include "ui/shell/shell_state.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

class PromptsTest : public test::ShellTest { };

TEST_F(PromptsTest, TheBannerExplainsEachUnreachableState)
{
    BluetoothPermissionMonitor monitor;
    int opened = 0;
    monitor.setLauncherForTesting(
        [&](const QString&, const QStringList&) {
            ++opened;
            return true;
        },
        [](const QString& name) { return name; });
    BluetoothPermissionBanner banner(monitor);
    banner.resize(700, 100);
    struct Case {
        BluetoothAvailability availability;
        bool visible;
        QString title;
        bool button;
    };
    const Case cases[] = {
        {BluetoothAvailability::permissionDenied, true, QStringLiteral("Bluetooth permission needed"), true},
        {BluetoothAvailability::bluetoothOff, true, QStringLiteral("Bluetooth is off"), true},
        {BluetoothAvailability::unsupported, true, QStringLiteral("Bluetooth not available"), false},
        {BluetoothAvailability::ready, false, {}, false},
        {BluetoothAvailability::resetting, false, {}, false},
        {BluetoothAvailability::unknown, false, {}, false},
    };
    // One banner goes through all the cases in order, so leaving a state is checked too: going
    // from unsupported to ready must hide it and empty its title.
    for (const auto& c : cases) {
        monitor.availability.set(c.availability);
        EXPECT_EQ(!banner.isHidden(), c.visible) << c.title.toStdString();
        EXPECT_EQ(banner.title(), c.title);
        EXPECT_EQ(banner.hasButton(), c.button) << c.title.toStdString();
    }
    // Without an adapter the banner says why: BlueZ itself is missing, or it has no adapter; and it
    // follows the cause when only that changes.
    monitor.update(BleManagerState::unsupported, false);
    EXPECT_EQ(banner.title(), QStringLiteral("Bluetooth service not running"));
    EXPECT_TRUE(banner.message().contains(QStringLiteral("BlueZ"))) << banner.message().toStdString();
    monitor.update(BleManagerState::unsupported, true);
    EXPECT_EQ(banner.title(), QStringLiteral("Bluetooth not available"));
    EXPECT_TRUE(banner.message().contains(QStringLiteral("No Bluetooth adapter"))) << banner.message().toStdString();
    // Unsupported offers no button, so the state has to change before there is one to click.
    monitor.availability.set(BluetoothAvailability::bluetoothOff);
    banner.show();
    QTest::mouseClick(banner.button(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

namespace {

Task<std::optional<FleetError>> failingPair(QString)
{
    co_return std::optional<FleetError>(FleetError {FleetError::Kind::server, QStringLiteral("Code expired"), 410});
}

} // namespace

TEST_F(PromptsTest, APairLinkNeedsADongleFirstThenAsksAndReportsAFailure)
{
    QStringList paired;
    // The hook is a plain lambda, not a coroutine: it records the payload as soon as it is called,
    // then hands back the failing task.
    MainTabModel model(MainTabModel::Hooks {{}, [&](QString payload) {
                                                paired << payload;
                                                return failingPair(payload);
                                            }});
    const QUrl link(QStringLiteral("voltaro://fleet/pair?p=QUJDREVGR0g"));
    model.openURL(link);
    EXPECT_TRUE(model.fleet.get().showNeedsVoltaro);
    EXPECT_FALSE(model.fleet.get().showLinkedPairConfirm);
    // A refused link leaves no payload behind that a later confirmation could pick up.
    EXPECT_FALSE(model.fleet.get().linkedPairPayload);
    model.dismissNeedsVoltaro();

    // A host that ran a control engine once may pair, through the stored deep link as well.
    UserDefaults::standard().set(QStringLiteral("fleet_promo_seen_device"), true);
    // Storing the link is enough: the living model takes it and clears the pending one before this
    // call returns.
    ShellState::shared().storeDeepLink(link);
    EXPECT_TRUE(model.fleet.get().showLinkedPairConfirm);
    EXPECT_FALSE(ShellState::shared().pendingDeepLink());
    EXPECT_TRUE(model.confirmationMessage().startsWith(
        QStringLiteral("Server: fleet.voltaro.app\n\nThis computer will appear")))
        << model.confirmationMessage().toStdString();

    model.cancelLinkedPair();
    model.pairLinkedPayload(); // nothing waits any more
    EXPECT_TRUE(paired.isEmpty());

    model.handleIncomingURL(link);
    model.pairLinkedPayload();
    runPending();
    // The hook gets the decoded payload, not the text after p= in the link. A single entry also
    // shows that the call after the cancel queued nothing.
    EXPECT_EQ(paired, QStringList {QStringLiteral("ABCDEFGH")});
    ASSERT_TRUE(model.fleet.get().pairError);
    EXPECT_FALSE(model.fleet.get().pairError->isEmpty());
    model.dismissPairError();
    EXPECT_FALSE(model.fleet.get().pairError);

    // Not a fleet address: nothing shows.
    model.handleIncomingURL(QUrl(QStringLiteral("voltaro://somewhere/else")));
    EXPECT_FALSE(model.fleet.get().showLinkedPairConfirm);
}

TEST_F(PromptsTest, ALinkFollowedInTheDashboardIsHandledAfterItCloses)
{
    // Must be set before the link is handed over, or the model would ask for a dongle instead of a
    // confirmation.
    UserDefaults::standard().set(QStringLiteral("fleet_promo_seen_device"), true);
    MainTabModel model;
    model.setShowFleetDashboard(true);
    model.dashboardHandedPairLink(QUrl(QStringLiteral("voltaro://fleet/pair?p=QUJDREVGR0g")));
    EXPECT_FALSE(model.fleet.get().showFleetDashboard);
    EXPECT_TRUE(model.fleet.get().showLinkedPairConfirm);
    // The link the dashboard handed over is used up, not kept for a second round.
    EXPECT_FALSE(model.fleet.get().dashboardPairLink);
}
