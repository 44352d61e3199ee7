#pragma once

#include "common/voltaro_logger.h"
#include "engine/commands/power_action_request.h"

#include <QString>
#include <QStringList>

namespace voltaro {

// The AT commands of one power action: the primary command (never empty) and the power-mode
// commands in the order they are meant to take effect, with the log line of the chosen table row.
struct PowerActionTranslation {
    QString primaryCommand;
    QStringList powerModeCommands;
    QString logLine;
    LogCategory category = LogCategory::control;
    LogLevel level = LogLevel::debug;

    bool operator==(const PowerActionTranslation&) const = default;
};

// The translation table alone: reads nothing but the request and logs nothing. The engine's
// translatePowerAction() logs the row's line and returns its commands.
PowerActionTranslation translatePowerActionRow(const PowerActionRequest& request);

} // namespace voltaro
