#pragma once

#include "engine/decision/charge_history_decision_tracker.h"
#include "history/charge_session_accumulator.h"
#include "platform/format/json.h"
#include "platform/runtime/date.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace voltaro {

QString chargeEventKindName(ChargeEventKind kind); // "chargingStarted", "chargingStopped"
std::optional<ChargeEventKind> chargeEventKindFromName(const QString& name);

// One change of the charge decision, with the measurements of the period it closes.
struct ChargeEvent {
    Date date;
    ChargeEventKind kind = ChargeEventKind::chargingStarted;
    std::int64_t batteryLevel = 0; // percent at the decision
    std::int64_t target = 0; // the active charge limit at the decision
    bool lowPower = false; // a stop that leaves the host on a buffered discharge
    std::optional<ChargeSessionStats> session;

    bool operator==(const ChargeEvent&) const = default;
    json::Json toJson() const;
    static ChargeEvent fromJson(const json::Json& j);
};

// An event as the log keeps it: with the number that tells the order in which events were recorded
// (dates alone do not, once the clock has been set back).
struct RecordedChargeEvent {
    std::int64_t serial = 0;
    ChargeEvent event;

    bool operator==(const RecordedChargeEvent&) const = default;
};

} // namespace voltaro
