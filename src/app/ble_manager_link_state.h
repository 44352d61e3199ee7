#pragma once

#include "battery/dongle_link_state.h"

namespace voltaro {

// The shared BLEManager's link, as the battery side reads it. A manager not created yet has no
// link; asking does not create one.
class BLEManagerLinkState : public DongleLinkState {
public:
    bool isPeripheralConnected() const override;
};

} // namespace voltaro
