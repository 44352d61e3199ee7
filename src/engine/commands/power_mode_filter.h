#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace voltaro {

// The pure rules of the power-mode command filter: what a charge decision's PD level and
// half-power commands may still send. Each rule logs what it drops.

// Drops every "AT+PDMO..." command when the dongle cannot do USB-PD; "AT+HALF..." commands stay.
QStringList filterPowerModeCommandsForCapability(const QStringList& commands, bool deviceHasPDCapability);

// While the engine commands a pause: false for the commands that would deliver power again.
// `bufferedDischargeSetting` is the selected record's stored bufferedDischargeWhilePaused, none when
// there is no valid record (which keeps "AT+PDMO1").
bool powerModeCommandAllowedDuringPause(const QString& command, std::optional<bool> bufferedDischargeSetting);

// A list that goes from PD level 1 to level 2 is split so the supply renegotiates: the index of the
// first "AT+PDMO1" that goes out at once, when the list has two or more commands and holds both
// levels; none otherwise.
std::optional<qsizetype> powerModeUpgradeSplitIndex(const QStringList& commands);

} // namespace voltaro
