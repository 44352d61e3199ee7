#pragma once

#include <functional>

namespace voltaro {

// The explainer of the device-less sound alert mode and its switch-on.
class OfflineModePopupModel {
public:
    explicit OfflineModePopupModel(std::function<void()> dismiss);

    bool dontShowAgain = false;
    // "Close" and "Maybe Later".
    void close();
    // "Start Using Sound Alert": switches the mode on for the selected record, closes, and moves
    // to the control tab half a second later.
    void start();

private:
    void storeOptOut();
    std::function<void()> dismiss_;
};

} // namespace voltaro
