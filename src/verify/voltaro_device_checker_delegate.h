#pragma once

#include "verify/voltaro_device_scan_result.h"

namespace voltaro {

// The owner of a verification run (the connection orchestration). Called on the main thread; the
// owner may destroy the checker inside any of these calls, and must after noMoreDevicesToTry() and
// after a confirmation once it is done with the link.
class VoltaroDeviceCheckerDelegate {
public:
    virtual ~VoltaroDeviceCheckerDelegate() = default;
    // The candidate is proven to power this computer; its link stays up for the control engine.
    virtual void onPhysicalVoltaroDeviceConfirmed(const VoltaroDeviceScanResult& device) = 0;
    // The candidate's link came up and was accepted.
    virtual void onDeviceConnected(const VoltaroDeviceScanResult& device) = 0;
    // The last candidate did not connect in time, or the host began charging while it was connecting.
    virtual void onDeviceConnectionTimeout(const VoltaroDeviceScanResult& device) = 0;
    // Nothing (more) to try, or the run stops early (the host is unplugged).
    virtual void noMoreDevicesToTry() = 0;
    // The candidate was tested and did not prove to power this computer; the checker goes on with
    // the next one. The owner may remember it so that the next runs leave it alone.
    virtual void onCandidateFailedPowerTest(const VoltaroDeviceScanResult&) { }
    // The candidate said its output is on, and this computer still saw no power: whatever timer it
    // holds, it is not keeping this computer off power now. Called before the candidate's failure.
    // True: the candidate is left passing power with its timer cleared, instead of getting its own
    // timer back.
    virtual bool onOutputOnBroughtNoPower(const VoltaroDeviceScanResult&) { return false; }
};

} // namespace voltaro
