#pragma once

// Small helpers shared by the engine's power-command files (filter, protected mode, pause tracking,
// passthrough, watchdogs). Internal to the engine library.

#include "common/settings_store.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_commands_services.h"

#include <QString>
#include <QStringList>

namespace voltaro::power_command {

// The record of the engine's selected device, or null when the index lies outside the array.
inline const SettingsStruct* selectedRecord(int index)
{
    const SettingsArray& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return nullptr;
    return &settings[static_cast<std::size_t>(index)];
}

// Readers of the battery cache refresh it only when it is 0.5 s old or older.
inline void refreshBatteryCacheIfStale(EngineBatteryReadings& battery)
{
    if (battery.cacheAge() >= 0.5)
        battery.updateCachedValues();
}

// With both flags: every "AT+PIO21" removed and one put right before the first "AT+PDMO..."
// command (at the end when there is none), so a dongle that delivers nothing has its output on
// before the PD level is asked for again. Otherwise the list unchanged.
inline QStringList placePIO21BeforePDMO(QStringList commands, bool isLaptop, bool enabled)
{
    if (!isLaptop || !enabled)
        return commands;
    const QString pio21 = QStringLiteral("AT+PIO21");
    commands.removeAll(pio21);
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (commands[i].startsWith(QLatin1String("AT+PDMO"))) {
            commands.insert(i, pio21);
            return commands;
        }
    }
    commands.append(pio21);
    return commands;
}

// A command that switches the output on marks the next plug event as the engine's own doing.
inline void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin)
{
    CommandLayerServices::shared().noteSelfCommandedPowerOn(engine, command, origin);
}

} // namespace voltaro::power_command
