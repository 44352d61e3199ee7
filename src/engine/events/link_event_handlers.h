#pragma once

namespace voltaro {

class ControlEngine;
struct Notification;

// The engine's handlers of its dongle's link going down and coming back. Neither reads the
// notification: both work from the live state of the link, the battery and the engine.
class LinkEventHandlers {
public:
    // After the link returns, the charge decision runs again once the initial replies can be in.
    static constexpr double kReconnectDecisionDelay = 2.0;

    void peripheralDisconnected(ControlEngine& engine, const Notification& notification);
    void handlePeripheralConnected(ControlEngine& engine, const Notification& notification);
};

} // namespace voltaro
