#pragma once

namespace voltaro {

// Whether the Bluetooth link to the dongle is up. Registered in the AppContext by the composition
// root, over the Bluetooth link.
class DongleLinkState {
public:
    virtual ~DongleLinkState() = default;
    static DongleLinkState& current();
    // The current peripheral exists and is connected.
    virtual bool isPeripheralConnected() const = 0;
};

} // namespace voltaro
