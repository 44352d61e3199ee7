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

} // namespace
} // namespace voltaro
