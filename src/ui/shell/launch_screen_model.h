#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/published.h"

#include <memory>

namespace voltaro {

// The first-launch screen's state: the entrance steps, the card pager, the "Don't show this
// again" box and finishing. Finishing stores the choice where allowed and posts
// "DismissLaunchScreen"; the root view takes the screen away.
class LaunchScreenModel {
public:
    explicit LaunchScreenModel(bool launchedFromSettings);
    ~LaunchScreenModel();
    LaunchScreenModel(const LaunchScreenModel&) = delete;
    LaunchScreenModel& operator=(const LaunchScreenModel&) = delete;

    struct State {
        int currentCardIndex = 0;
        bool showCards = false;
        bool dontShowAgain = false;
        bool showGetStarted = false;
        bool contentShown = false; // logo, title block, close button and footer
        bool operator==(const State&) const = default;
    };
    Published<State> state;

    bool launchedFromSettings() const { return launchedFromSettings_; }
    int cardCount() const;

    // On display: the logo and content at once, the cards 0.8 s later, "Get Started" 0.3 s after.
    void startEntranceAnimation();
    void showPreviousCard();
    void showNextCard();
    void showCard(int index); // the pager's own paging
    // A drag of more than 50 px to the right brings the previous card, to the left the next; only
    // once the cards are shown.
    void handleSwipeEnded(double x);
    void toggleDontShowAgain();
    void finishLaunchScreen();

private:
    void update(const std::function<void(State&)>& change);

    bool launchedFromSettings_;
    WorkItem cardsStep_;
    WorkItem getStartedStep_;
};

} // namespace voltaro
