#pragma once

namespace voltaro {

// What the scanner screen shows of the connection flow, in the flow's order.
enum class ScannerState {
    waitingToStart,
    connectingToLast,
    scanning,
    connecting,
    verifying,
    testing,
    connected,
    disconnected,
    failed
};

// scanning, connecting, verifying or testing: the flow is at work and can be cancelled.
inline bool isBusy(ScannerState state)
{
    return state == ScannerState::scanning || state == ScannerState::connecting || state == ScannerState::verifying
        || state == ScannerState::testing;
}

} // namespace voltaro
