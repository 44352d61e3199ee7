#include "verify/power_flow_evidence.h"

namespace voltaro {

bool PowerFlowEvidence::proven() const
{
    if (batteryLevel >= 99)
        return true;
    if (bufferedDischargeActive)
        return bufferedDischargeProven();
    return completedPhases >= 3 && recordedChanges >= 1;
}

bool PowerFlowEvidence::bufferedDischargeProven() const
{
    if (!adapter)
        return osCharging && completedPhases >= 3 && recordedChanges >= 1;
    if (completedPhases < 3)
        return false;
    const auto target = osCharging ? PDVerificationTarget::fullPower : PDVerificationTarget::lowPower;
    return matches(target, adapter->millivolts) == true;
}

bool adapterShowsPower(const std::optional<AdapterContract>& adapter)
{
    return adapter && adapter->watts && *adapter->watts > 1.0;
}

} // namespace voltaro
