#pragma once

#include <QString>
#include <QStringList>

namespace voltaro {

// The AT commands one charge decision wants sent. The empty plan means nothing is to be sent.
struct ChargingCommandPlan {
    QStringList powerModeCommands; // USB-PD level and half-power commands, in their order
    QStringList failsafeCommands; // laptop fail-safe: "AT+TMON<seconds>", "AT+PWMT1"
    QString finalCommand; // "AT+PIO21", "AT+PIO20" or "AT+PDMO1"; logged as "Primary"
    QStringList auxiliaryCommands; // "AT+FET20" first when present, then "AT+AAUT0" or "AT+AAUT1"

    bool isEmpty() const
    {
        return powerModeCommands.isEmpty() && failsafeCommands.isEmpty() && finalCommand.isEmpty()
            && auxiliaryCommands.isEmpty();
    }
    bool operator==(const ChargingCommandPlan&) const = default;
};

// The send path calls the same record a command set.
using ChargingCommandSet = ChargingCommandPlan;

} // namespace voltaro
