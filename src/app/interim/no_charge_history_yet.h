#pragma once

#include "engine/decision/charge_history_decision_tracker.h"

namespace voltaro {

// Interim, until the charge history store is built: charge decisions are not recorded.
class NoChargeHistoryYet : public ChargeHistoryRecorder {
public:
    void record(Date, ChargeEventKind, int, int, bool) override { }
};

} // namespace voltaro
