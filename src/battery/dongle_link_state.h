#pragma once

namespace voltaro {

// Whether the Bluetooth link to the dongle is up. Registered in the AppContext by the Bluetooth
// link; without one the link counts as down.
class DongleLinkState {
public:
    virtual ~DongleLinkState() = default;
    static DongleLinkState* current();
    // The current peripheral exists and is connected.
    virtual bool isPeripheralConnected() const = 0;
};

} // namespace voltaro
