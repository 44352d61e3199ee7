/*
 * Formats voltages for the alert and takes its two readings out of a notification's user info.
 */
#include "ui/control/popups/voltage_watcher_model.h"

#include "platform/format/text_format.h"

#include <cstdint>

namespace voltaro {

QString VoltageWatcherModel::voltageText(double volts)
{
    return formatC("%.1fV", volts);
}

bool VoltageWatcherModel::applyUpdate(const UserInfo& info)
{
    const auto voltage = info.get<double>(QStringLiteral("voltage"));
    std::optional<std::int64_t> seconds;
    // Accepts the remaining time as an int or as a 64-bit integer.
    if (auto i = info.get<int>(QStringLiteral("timeRemaining")))
        seconds = *i;
    else if (auto l = info.get<std::int64_t>(QStringLiteral("timeRemaining")))
        seconds = *l;
    // Checked before either field is written, so an incomplete update leaves both old readings in
    // place.
    if (!voltage || !seconds)
        return false;
    currentVoltage = *voltage;
    timeRemaining = int(*seconds);
    return true;
}

} // namespace voltaro
