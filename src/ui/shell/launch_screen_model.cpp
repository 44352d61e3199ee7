/*
 * Runs the welcome screen's state as a series of edits to one published State value, made through
 * update(). Two chained timers reveal the cards and then the button, and swipes are reduced to the
 * same paging calls the buttons can use. Finishing writes the preference if needed, then posts the
 * notification.
 */
#include "ui/shell/launch_screen_model.h"

#include "common/notification_names.h"
#include "platform/runtime/notification_center.h"
#include "common/app_preferences.h"
#include "ui/shell/feature_cards.h"

namespace voltaro {

LaunchScreenModel::LaunchScreenModel(bool launchedFromSettings)
    : launchedFromSettings_(launchedFromSettings)
{
}

LaunchScreenModel::~LaunchScreenModel()
{
    // A screen closed early leaves no late change behind.
    cardsStep_.cancel();
    getStartedStep_.cancel();
}

int LaunchScreenModel::cardCount() const
{
    return static_cast<int>(featureCards().size());
}

void LaunchScreenModel::update(const std::function<void(State&)>& change)
{
    // The change is applied to a copy, so several fields can change in one publish and an edit
    // with no effect publishes nothing.
    State next = state.get();
    change(next);
    state.setIfChanged(next);
}

void LaunchScreenModel::startEntranceAnimation()
{
    update([](State& s) { s.contentShown = true; });
    // A repeated call neither restarts a waiting timer nor replays the entrance once the cards are
    // up.
    if (state.get().showCards || cardsStep_.isPending())
        return;
    cardsStep_ = MainQueue::after(0.8, [this] {
        update([](State& s) { s.showCards = true; });
        // Started from inside the first step, so the button appears about 1.1 s after the start,
        // and cancelling the first step also prevents this one.
        getStartedStep_ = MainQueue::after(0.3, [this] { update([](State& s) { s.showGetStarted = true; }); });
    });
}

void LaunchScreenModel::showPreviousCard()
{
    update([](State& s) {
        if (s.currentCardIndex > 0)
            --s.currentCardIndex;
    });
}

void LaunchScreenModel::showNextCard()
{
    // With no cards this is -1, so the index stays at 0.
    const int last = cardCount() - 1;
    update([last](State& s) {
        if (s.currentCardIndex < last)
            ++s.currentCardIndex;
    });
}

void LaunchScreenModel::showCard(int index)
{
    if (index < 0 || index >= cardCount())
        return;
    update([index](State& s) { s.currentCardIndex = index; });
}

void LaunchScreenModel::handleSwipeEnded(double x)
{
    if (!state.get().showCards)
        return;
    // Exactly 50 or -50 does nothing.
    if (x > 50)
        showPreviousCard();
    else if (x < -50)
        showNextCard();
}

void LaunchScreenModel::toggleDontShowAgain()
{
    update([](State& s) { s.dontShowAgain = !s.dontShowAgain; });
}

void LaunchScreenModel::finishLaunchScreen()
{
    // A screen opened from settings never changes the stored preference, even with the box ticked;
    // the notification below is posted either way.
    if (state.get().dontShowAgain && !launchedFromSettings_) {
        auto& manager = AppPreferencesManager::shared();
        AppPreferences p = manager.preferences.get();
        p.showLaunchScreen = false;
        manager.preferences.set(p);
        manager.save();
    }
    NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
}

} // namespace voltaro
