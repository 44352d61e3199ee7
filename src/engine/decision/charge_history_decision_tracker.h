#pragma once

#include "platform/runtime/date.h"

#include <optional>

namespace voltaro {

enum class ChargeEventKind { chargingStarted, chargingStopped };

// Remembers the last decision written to the charge history, so that only changes are recorded.
struct ChargeHistoryDecisionTracker {
    std::optional<bool> lastDecisionIsCharging;

    // The kind to record when the decision differs from the last recorded one (or is the first);
    // none when unchanged or suppressed.
    std::optional<ChargeEventKind> transition(bool isCharging, bool suppressed);
};

// The charge history store, as the charge action pass records into it. Registered in the
// AppContext by the history store.
class ChargeHistoryRecorder {
public:
    virtual ~ChargeHistoryRecorder() = default;
    virtual void record(Date date, ChargeEventKind kind, int batteryLevel, int target, bool lowPower) = 0;
};

} // namespace voltaro
