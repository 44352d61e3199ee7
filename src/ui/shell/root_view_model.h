#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

namespace voltaro {

// Decides between the first-launch screen and the main tab view, and lets the settings screen
// bring the first-launch screen back. The flags live as long as the window; nothing is stored.
class RootViewModel {
public:
    RootViewModel();

    enum class Layer { launch, main };
    Published<Layer> layer {Layer::launch};

    // Whether the first-launch screen, when shown, was asked for from the settings screen.
    bool launchedFromSettings() const { return userRequestedLaunchScreen_; }

    // The fleet introduction is due when the main view shows (and it was never answered).
    Published<bool> showFleetIntro {false};
    Published<bool> showFleetPairingSheet {false};
    void mainLayerAppeared();
    void fleetIntroGetStarted();
    void fleetIntroDismissed();

private:
    void evaluate();

    bool showLaunchScreen_ = true;
    bool userRequestedLaunchScreen_ = false;
    ObserverToken dismissObserver_;
    ObserverToken showObserver_;
};

} // namespace voltaro
