// The battery manager over the Linux backend reading kernel-shaped sysfs trees.
#include "battery/battery_manager.h"

#include "common/log_capture.h"
#include "platform/power/linux_power_source.h"
#include "support/sysfs_fixture.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class NoEvents final : public PowerEventSource {
public:
    bool start(Handler) override { return true; }
    void stop() override { }
};

class LinuxBatteryReadingsTest : public test::VirtualTimeTest {
protected:
    // A copy of the fixture with one attribute of BAT0 changed, read by the manager.
    BatteryManager& managerOver(const QString& fixture, const QString& attribute, const QByteArray& value)
    {
        const QString root = test::copySysfsFixture(fixture, tempPath() + QStringLiteral("/sys"));
        EXPECT_TRUE(test::writeSysfsAttribute(root + QStringLiteral("/class/power_supply/BAT0/") + attribute, value));
        context_.context().set<PowerSourceProvider>(
            std::make_shared<LinuxPowerSource>(root, std::make_unique<NoEvents>()));
        return BatteryManager::shared();
    }

    test::LogCapture log_;
};

// The backend gives a capacity above 100 as full, so the level is kept rather than refused.
TEST_F(LinuxBatteryReadingsTest, ACapacityAboveOneHundredIsFull)
{
    auto& manager = managerOver(QStringLiteral("laptop_bat0_ac"), QStringLiteral("capacity"), "104");
    EXPECT_EQ(manager.batteryLevel(), 100);
    EXPECT_EQ(manager.latestBatteryLevel(), 100);
}

// An adapter that does not charge the battery (a charge threshold, or a 5 V supply the laptop
// cannot charge from): power comes in, but the battery itself is not charging, at any level.
TEST_F(LinuxBatteryReadingsTest, AnAdapterThatDoesNotChargeTheBatteryIsNotBatteryCharging)
{
    for (const QByteArray capacity : {"40", "95"}) {
        SCOPED_TRACE(capacity.toStdString());
        const QString root = test::copySysfsFixture(QStringLiteral("usbc_laptop"), tempPath() + "/sys-" + capacity);
        for (const auto& [attribute, value] :
            std::vector<std::pair<QString, QByteArray>> {{QStringLiteral("status"), "Not charging"},
                {QStringLiteral("current_now"), "0"}, {QStringLiteral("capacity"), capacity}})
            ASSERT_TRUE(
                test::writeSysfsAttribute(root + QStringLiteral("/class/power_supply/BAT1/") + attribute, value));
        LinuxPowerSource source(root, std::make_unique<NoEvents>());
        BatteryManager manager(source);
        EXPECT_TRUE(manager.isCharging());
        EXPECT_EQ(manager.hostExternalPower(), true);
        EXPECT_EQ(manager.hostBatteryChargingState(), false);
    }
}

} // namespace
