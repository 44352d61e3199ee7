#include "sim/simulated_dongle_field.h"

#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle_dfu.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

class SimulatedDongleFieldTest : public test::VirtualTimeTest { };

// A dongle of the field restarts into update mode, heard at the same signal strength; the field's
// switches leave a dongle that is off the air alone.
TEST_F(SimulatedDongleFieldTest, ADongleInUpdateModeKeepsItsSignalStrength)
{
    auto world = SimulatedBleWorld::install();
    SimulatedDongleField field(*world);
    const QUuid id = QUuid::fromString(QStringLiteral("{5A3E0000-0000-4000-8000-0A1B2C3D4E5F}"));
    field.add(id, -75);
    SimulatedDfuDongle* updates = field.firmwareUpdates(id);
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(field.firmwareUpdates(QUuid::createUuid()), nullptr);

    updates->restartIntoUpdateMode();
    EXPECT_EQ(field.peripheral(id), nullptr) << "off the air while it restarts";
    field.setUnreachable(id, true);
    advance(5);
    ASSERT_EQ(updates->mode(), SimulatedDfuDongle::Mode::updateMode);
    ASSERT_NE(field.peripheral(id), nullptr);
    EXPECT_EQ(field.peripheral(id)->name(), SimulatedDfuDongle::kUpdateModeName);
    EXPECT_EQ(field.peripheral(id)->rssi(), -75);
}

// A run of days keeps the most recent commands only; the count covers them all.
TEST_F(SimulatedDongleFieldTest, ACommandHistoryLimitKeepsTheMostRecentCommands)
{
    auto world = SimulatedBleWorld::install();
    SimulatedDongleField field(*world);
    const QUuid id = QUuid::fromString(QStringLiteral("{5A3E0000-0000-4000-8000-0A1B2C3D4E5F}"));
    SimulatedDongle& dongle = field.add(id, -60);
    field.setCommandHistoryLimit(3);
    ASSERT_TRUE(dongle.connect());
    for (int i = 0; i < 10; ++i)
        dongle.write(QStringLiteral("AT+PIO2%1").arg(i % 2).toUtf8());
    dongle.write("AT+STAT");
    const QStringList kept = field.commands(id);
    EXPECT_EQ(field.commandCount(id), 11);
    ASSERT_GE(kept.size(), 3);
    EXPECT_LT(kept.size(), 6);
    EXPECT_EQ(kept.mid(kept.size() - 3), (QStringList {"AT+PIO20", "AT+PIO21", "AT+STAT"}));
}

} // namespace
} // namespace voltaro
