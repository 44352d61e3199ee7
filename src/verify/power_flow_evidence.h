#pragma once

#include "battery/power_source_readings.h"

#include <cstddef>
#include <optional>

namespace voltaro {

// What the host showed while a candidate dongle was switched off and on: the final judgement of
// whether power really flowed from that dongle into this computer.
struct PowerFlowEvidence {
    int batteryLevel = 0; // percent
    bool bufferedDischargeActive = false;
    std::optional<AdapterContract> adapter; // none: no adapter reading at all
    bool osCharging = false;
    int completedPhases = 0;
    std::size_t recordedChanges = 0; // charging-state changes seen during the test

    // A full battery draws nothing, so it proves nothing either way and is accepted. In buffered
    // discharge the adapter's voltage must fit the host's state (above 6 V while charging, the 5 V
    // band otherwise), falling back to the changes when there is no adapter reading. Otherwise the
    // three phases must have run and the host must have changed state at least once.
    bool proven() const;
    // The buffered-discharge part of proven().
    bool bufferedDischargeProven() const;
};

// The adapter delivers more than 1 W.
bool adapterShowsPower(const std::optional<AdapterContract>& adapter);

} // namespace voltaro
