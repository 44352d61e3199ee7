/*
 * Drives SimulatedPowerSource through its setters and checks that the values come back through the
 * readings used for real hardware, and that observers hear of changes once monitoring is on.
 */
#include "platform/power/simulated_power_source.h"

#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class SimulatedPowerSourceTest : public test::VirtualTimeTest { };

TEST_F(SimulatedPowerSourceTest, SettersShowInTheReadingsAndReportChanges)
{
    SimulatedPowerSource host;
    std::vector<PowerSourceChange> changes;
    auto subscription = host.observeChanges([&](PowerSourceChange c) { changes.push_back(c); });
    host.setBatteryMonitoringEnabled(true);

    host.setLevel(79);
    host.setExternalPower(true);
    host.setCharging(true);
    host.setAdapter(60, 20, std::nullopt);
    host.setPdContract(SimulatedPowerSource::PdContract {20000, 60000});
    // Five setters give two reports: describing the adapter or its contract changes neither the
    // battery's level nor its state.
    EXPECT_EQ(changes, (std::vector {PowerSourceChange::batteryLevel, PowerSourceChange::batteryState}));

    const auto d = host.powerSourceList()->first().toMap();
    EXPECT_EQ(d.value(QStringLiteral("Current Capacity")).toLongLong(), 79);
    EXPECT_EQ(d.value(QStringLiteral("Power Source State")).toString(), QStringLiteral("AC Power"));
    EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(true));
    const auto adapter = host.externalPowerAdapterDetails();
    EXPECT_EQ(adapter->value(QStringLiteral("Voltage")).toLongLong(), 20000);
    EXPECT_EQ(adapter->value(QStringLiteral("Watts")).toLongLong(), 60);
    // The third adapter value was left out, so its key is missing instead of 0.
    EXPECT_FALSE(adapter->contains(QStringLiteral("Current")));
    EXPECT_EQ(host.powerInputPorts()->at(0).winningOptions, (std::vector<PowerInputPort::Option> {{20000, 60000}}));

    host.setLevel(std::nullopt);
    EXPECT_FALSE(host.powerSourceList()->first().toMap().contains(QStringLiteral("Current Capacity")));
    EXPECT_EQ(host.deviceBatteryLevel(), -1);
    host.setExternalPower(false);
    // Unplugging is enough to hide the adapter; the values set earlier need not be cleared first.
    EXPECT_EQ(host.externalPowerAdapterDetails(), std::nullopt);
}

} // namespace
