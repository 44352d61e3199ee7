/*
 * Follows the fail-safe through written commands and their replies, arming it only when a
 * confirmed TMON is followed by a confirmed PWMT1.
 */
#include "engine/supervision/desktop_output_failsafe.h"

#include "engine/commands/dongle_command.h"

#include <limits>

namespace voltaro {

void LaptopActiveFailsafe::recordTransmitted(const QString& command, Date now)
{
    static const QLatin1String kTMON("AT+TMON");
    if (command.startsWith(kTMON)) {
        const auto number = dongle::parseIntegerExact(QStringView(command).mid(kTMON.size()));
        if (number && *number > 0 && *number <= std::numeric_limits<int>::max()) {
            // A new window starts unconfirmed, so replies to an earlier one cannot arm it.
            reset();
            seconds = static_cast<int>(*number);
            deadline = now.addingTimeInterval(static_cast<double>(*number));
            return;
        }
    }
    if (command == dongle::kPWMT1)
        sentPWMT1 = true;
}

void LaptopActiveFailsafe::recordTMONReply(std::optional<long long> value)
{
    confirmedTMON = value.has_value() && seconds.has_value() && *value == *seconds;
}

void LaptopActiveFailsafe::recordPWMTReply(std::optional<long long> value)
{
    if (value == 1) {
        if (sentPWMT1) {
            ownsLiveWindow = confirmedTMON;
            // One written command accepts one reply; a repeated 1 changes nothing.
            sentPWMT1 = false;
        }
        return;
    }
    // Any other reply, or a missing number, drops the whole record.
    reset();
}

bool LaptopActiveFailsafe::isOverdue(bool vbusOn, bool externalPower, Date now) const
{
    // With "AT+TMON30" written at 100 s, the deadline is 130 s and overdue begins after 136 s.
    return vbusOn && ownsLiveWindow && externalPower && deadline.has_value()
        && now.timeIntervalSince(*deadline) > kOverdueGrace;
}

} // namespace voltaro
