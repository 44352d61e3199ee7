#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <optional>

namespace voltaro {

// The laptop dongle's fail-safe window: "AT+TMON" + seconds, then "AT+PWMT1". Tracks whether the
// dongle confirmed both and when the window ends, so the engine can tell a window that should have
// closed but did not. Pure state: no timer, no sending, no logging.
struct LaptopActiveFailsafe {
    std::optional<int> seconds; // window of the last accepted "AT+TMON"
    std::optional<Date> deadline; // written time + seconds
    bool confirmedTMON = false; // the TMON reply echoed exactly `seconds`
    bool sentPWMT1 = false; // "AT+PWMT1" written, its reply awaited
    bool ownsLiveWindow = false; // armed: PWMT mode 1 confirmed while TMON was confirmed

    static constexpr double kOverdueGrace = 6.0;

    // A command was just written to the dongle.
    void recordTransmitted(const QString& command, Date now);
    // The number of the dongle's TMON reply, or none when missing or not a number.
    void recordTMONReply(std::optional<long long> value);
    // The number of the dongle's PWMT reply, or none when missing or not a number.
    void recordPWMTReply(std::optional<long long> value);
    // Armed, more than 6 s past the deadline, and the output and the host's external power are
    // still on.
    bool isOverdue(bool vbusOn, bool externalPower, Date now) const;

    void reset() { *this = LaptopActiveFailsafe(); }
    bool operator==(const LaptopActiveFailsafe&) const = default;
};

} // namespace voltaro
