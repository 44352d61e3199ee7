/*
 * Derives the layer the window shows from a stored preference and two in-memory flags, and
 * publishes it for the views to follow. Notifications change the flags and evaluate() turns them
 * into a layer. Once the main layer is up, the fleet methods raise and lower two further published
 * values.
 */
#include "ui/shell/root_view_model.h"

#include "common/notification_names.h"
#include "fleet/fleet_session.h"
#include "platform/storage/user_defaults.h"
#include "common/app_preferences.h"

namespace voltaro {

RootViewModel::RootViewModel()
{
    // A stored "don't show" keeps the first-launch screen away from the first frame on.
    if (!AppPreferencesManager::shared().preferences.get().showLaunchScreen)
        showLaunchScreen_ = false;
    // Runs before the observers are added, so the layer is settled by the time a handler tests it.
    evaluate();
    auto& center = NotificationCenter::shared();
    dismissObserver_ = center.addObserver(Notifications::dismissLaunchScreen, [this](const Notification&) {
        if (layer.get() != Layer::launch)
            return; // only observed while the first-launch screen is shown
        showLaunchScreen_ = false;
        userRequestedLaunchScreen_ = false;
        evaluate();
    });
    showObserver_ = center.addObserver(Notifications::showLaunchScreen, [this](const Notification&) {
        if (layer.get() != Layer::main)
            return;
        // Outweighs a stored "don't show": with stored false and this flag true, evaluate() still
        // gives the launch layer.
        userRequestedLaunchScreen_ = true;
        evaluate();
    });
}

void RootViewModel::evaluate()
{
    // Read again on each call, so a preference changed while the screen is up counts at the next
    // evaluation.
    const bool stored = AppPreferencesManager::shared().preferences.get().showLaunchScreen;
    layer.setIfChanged((showLaunchScreen_ && stored) || userRequestedLaunchScreen_ ? Layer::launch : Layer::main);
}

void RootViewModel::mainLayerAppeared()
{
    if (FleetSession::shouldShowPromo() && !UserDefaults::standard().boolForKey(QStringLiteral("fleet_intro_shown")))
        showFleetIntro.setIfChanged(true);
}

void RootViewModel::fleetIntroGetStarted()
{
    showFleetIntro.setIfChanged(false);
    showFleetPairingSheet.setIfChanged(true);
}

void RootViewModel::fleetIntroDismissed()
{
    showFleetIntro.setIfChanged(false);
}

} // namespace voltaro
