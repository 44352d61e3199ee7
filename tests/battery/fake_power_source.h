/*
 * Plays the power hardware for tests. Writing a new answer raises no event: the code under test
 * sees it at its next query, or once the test calls `fire()`, so the new state is written first
 * and fired second.
 */
#pragma once

#include "platform/power/power_source_provider.h"

namespace voltaro::test {

// A power-source provider whose answers tests write directly, counting the queries.
class FakePowerSource final : public PowerSourceProvider {
public:
    std::optional<QVariantList> powerSourceList() override
    {
        // Counted whatever the answer is, so a test can tell a cached value from a new query.
        ++listQueries;
        return list;
    }
    std::optional<QVariantMap> externalPowerAdapterDetails() override { return adapter; }
    std::optional<std::vector<PowerInputPort>> powerInputPorts() override { return ports; }
    std::optional<QVariantMap> smartBatteryProperties() override { return smartBattery; }
    DeviceBatteryState deviceBatteryState() override { return state; }
    double deviceBatteryLevel() override { return level; }

    // One internal battery with the given level and flags.
    void setBattery(int percent, bool charging, bool onAc = true)
    {
        QVariantMap d;
        d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
        // Must stay an integer type: the battery manager takes no level from a floating-point
        // capacity.
        d.insert(QStringLiteral("Current Capacity"), qint64(percent));
        d.insert(QStringLiteral("Max Capacity"), qint64(100));
        d.insert(QStringLiteral("Is Charging"), charging);
        d.insert(QStringLiteral("Is Charged"), false);
        // AC power alone makes the manager report charging, so an unplug needs both flags off, as
        // in `setBattery(60, false, false)`.
        d.insert(
            QStringLiteral("Power Source State"), onAc ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
        list = QVariantList {d};
    }
    void setDescription(const QVariantMap& d) { list = QVariantList {d}; }
    void fire(PowerSourceChange change) { emitChange(change); }

    std::optional<QVariantList> list = QVariantList {};
    std::optional<QVariantMap> adapter;
    std::optional<std::vector<PowerInputPort>> ports;
    std::optional<QVariantMap> smartBattery;
    DeviceBatteryState state = DeviceBatteryState::unknown;
    double level = -1;
    int listQueries = 0;
};

} // namespace voltaro::test
