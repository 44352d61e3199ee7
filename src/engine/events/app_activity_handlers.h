#pragma once

namespace voltaro {

class ControlEngine;
struct Notification;

// The engine's handlers of the application's window coming back and becoming active. After the
// machine really slept the engine's state is refreshed and charging decided afresh; the window
// itself never takes the link down (the wake mends a link the sleep broke).
class AppActivityHandlers {
public:
    static constexpr double kRecoveryWindow = 30.0;
    static constexpr double kRefreshDelay = 2.0;
    static constexpr double kPostRefreshDecisionDelay = 3.0;
    static constexpr double kChargingWantedDecisionDelay = 1.0;
    static constexpr double kResponsivenessCheckDelay = 5.0;
    // A text received within this many seconds shows a live link.
    static constexpr double kRecentReceiveWindow = 5.5;

    void appWillEnterForeground(ControlEngine& engine, const Notification& notification);
    void appDidBecomeActive(ControlEngine& engine, const Notification& notification);
};

// Marks the application active now, together with the machine's suspended time so far: the next
// foreground counts only the time the machine was really suspended since, not time spent hidden.
void stampAppActive(ControlEngine& engine);
// Initial requests, the battery timer, the scheduler and the labels again, then a fresh decision.
void performComprehensiveStateRefresh(ControlEngine& engine);

} // namespace voltaro
