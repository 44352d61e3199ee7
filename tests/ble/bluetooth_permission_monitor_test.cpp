/*
 * Checks how the adapter state becomes an availability, when a change is announced and logged,
 * which banner belongs to it, and how the system's Bluetooth settings are opened. No radio takes
 * part: tests pass states straight to the shared monitor and compare the notifications and log
 * lines the fixture has collected.
 */
#include "ble_test_fixture.h"

#include "ble/bluetooth_permission_monitor.h"
#include "platform/runtime/notification_center.h"

namespace voltaro::test {
namespace {

class PermissionMonitorTest : public VirtualTimeTest {
protected:
    PermissionMonitorTest()
    {
        VoltaroLogger::resetForTesting();
        VoltaroLogger::setLineSinkForTesting([this](LogLevel, LogCategory, const QString& l) { lines << l; });
    }
    // The line sink captures this object, so the logger is reset before lines is destroyed.
    ~PermissionMonitorTest() override { VoltaroLogger::resetForTesting(); }

    BluetoothPermissionMonitor& monitor = BluetoothPermissionMonitor::shared();
    QList<BluetoothAvailability> announced;
    // Declared after announced, so it is destroyed first and the list outlives the observer's
    // token.
    ObserverToken token = NotificationCenter::shared().addObserver(
        BluetoothPermissionMonitor::availabilityChangedNotification, [this](const Notification& n) {
            announced << *n.userInfo.get<BluetoothAvailability>(BluetoothPermissionMonitor::availabilityKey);
        });
    QStringList lines;
};

TEST_F(PermissionMonitorTest, MapsEveryStateAndAnnouncesOnlyChanges)
{
    // Raw numbers instead of enumerators, so that values without a mapping of their own can be
    // tried: 6 and 42 both end as unknown.
    const std::pair<int, BluetoothAvailability> cases[] = {
        {0, BluetoothAvailability::unknown},
        {1, BluetoothAvailability::resetting},
        {2, BluetoothAvailability::unsupported},
        {3, BluetoothAvailability::permissionDenied},
        {4, BluetoothAvailability::bluetoothOff},
        {5, BluetoothAvailability::ready},
        {6, BluetoothAvailability::unknown},
        {42, BluetoothAvailability::unknown},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(BluetoothPermissionMonitor::availabilityFor(static_cast<BleManagerState>(raw)), expected) << raw;

    monitor.update(BleManagerState::unknown);
    EXPECT_TRUE(announced.isEmpty()) << "unknown while unknown is no change";
    // The four updates make two changes: unknown to ready, then ready to unknown, since 9 has no
    // mapping. The repeated poweredOn is neither announced nor logged.
    monitor.update(BleManagerState::poweredOn);
    monitor.update(BleManagerState::poweredOn);
    monitor.update(static_cast<BleManagerState>(9));
    EXPECT_EQ(announced, (QList<BluetoothAvailability> {BluetoothAvailability::ready, BluetoothAvailability::unknown}));
    EXPECT_EQ(lines.filter(QStringLiteral("BluetoothPermissionMonitor: ")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("BluetoothPermissionMonitor: ready → unknown")).size(), 1);
}

TEST_F(PermissionMonitorTest, BannerExplainsOnlyProblems)
{
    const auto denied = BluetoothPermissionMonitor::bannerContent(BluetoothAvailability::permissionDenied);
    // Ends the test on an empty result, since the lines below read through the optional.
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->tint, QStringLiteral("red"));
    EXPECT_TRUE(denied->showButton);
    EXPECT_EQ(denied->buttonLabel, QStringLiteral("Open Settings"));
    const auto unsupported = BluetoothPermissionMonitor::bannerContent(BluetoothAvailability::unsupported);
    ASSERT_TRUE(unsupported);
    EXPECT_FALSE(unsupported->showButton);
    EXPECT_EQ(
        BluetoothPermissionMonitor::bannerContent(BluetoothAvailability::bluetoothOff)->tint, QStringLiteral("orange"));
    // These three give no content at all, so a caller has to test the result before reading it.
    for (auto hidden : {BluetoothAvailability::ready, BluetoothAvailability::resetting, BluetoothAvailability::unknown})
        EXPECT_FALSE(BluetoothPermissionMonitor::bannerContent(hidden));
}

TEST_F(PermissionMonitorTest, SettingsOpenAFixedProgramWithFixedArguments)
{
    QStringList started;
    // The first function stands for starting a program and reports success, the second turns a
    // program name into its path, empty if there is none. Only systemsettings is found here, so
    // the recorded text is its path followed by the one argument.
    monitor.setLauncherForTesting(
        [&](const QString& program, const QStringList& args) {
            started << program + QStringLiteral(" ") + args.join(u' ');
            return true;
        },
        [](const QString& name) { return name == QStringLiteral("systemsettings") ? "/usr/bin/" + name : QString(); });
    monitor.openBluetoothSettings();
    EXPECT_EQ(started, QStringList {"/usr/bin/systemsettings kcm_bluetooth"});

    // Now no program is found and no start succeeds; the call must still return and leave exactly
    // one error line. The new functions also replace the one that refers to started.
    monitor.setLauncherForTesting(
        [&](const QString&, const QStringList&) { return false; }, [](const QString&) { return QString(); });
    monitor.openBluetoothSettings();
    EXPECT_EQ(lines.filter(QStringLiteral("ERROR: SettingsDeepLink:")).size(), 1);
}

} // namespace
} // namespace voltaro::test
