#pragma once

#include "common/settings_struct.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_scheduler.h"
#include "platform/runtime/date.h"
#include "platform/runtime/published.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// Everything the status card's translation reads besides the text, taken at one moment.
struct StatusCardInputs {
    using Phase = EngineScheduler::SchedulerPhase;
    using Reason = ControlEngine::PowerChangeReason;

    bool manualMode = false;
    std::optional<bool> manualPower; // the switch's position
    bool floorHoldsSwitchedOff = false; // the battery floor keeps the output on at the switch's OFF
    bool hostChargingOrFull = false;
    bool hasEngine = false;
    bool engineRunning = false;
    bool intentionallyPaused = false;
    std::optional<Phase> phase; // none without an engine or scheduler
    int topupLevel = 0;
    int activeLimit = 0; // the engine's active limit
    Reason reason = Reason::unknown;
    std::optional<SettingsStruct> record; // the selected dongle's record
    // The control screen's figures.
    bool schedulerPending = false;
    int chargeLimit = 90;
    int schedulerTargetLevel = 0;
    int currentSoC = 0;
    int allowedChargeDropPercentage = 3;
    std::optional<Date> schedulerStartTime;
    // The scheduler's estimate of seconds to charge between two levels; 0 when it has none.
    std::function<int(int from, int to)> estimatedSecondsToCharge;
    Date now;
};

// What the card shows for one text: a symbol name, an accent colour name (a palette name or
// "alarmRed", the fixed pure red), a title and a subtitle. The glass tint is the accent colour.
struct StatusDisplay {
    QString icon;
    QString color;
    QString title;
    QString subtitle;
    bool operator==(const StatusDisplay&) const = default;
};

struct ScheduledTopUp {
    int topupLevel = 0;
    Date date;
};

namespace ChargingStatusCard {

StatusDisplay statusDisplay(const QString& text, const StatusCardInputs& in);
// The two-line subtitle of the paused states.
QString statusSubtitle(const StatusCardInputs& in);
// The text without its first two space-separated words, when it has at least four.
QString statusDetail(const QString& text);
QString normalizedForComparison(const QString& line);
// The earliest future active week-schedule entry of the record within eight days.
std::optional<ScheduledTopUp> nextScheduledTopUp(const std::optional<SettingsStruct>& record, Date now);
// Seconds until the top-up charge has to begin; none when not positive.
std::optional<long long> topUpCountdownSeconds(const StatusCardInputs& in);
// "Top-up starts in HH:MM".
QString countdownText(long long seconds);
bool isSchedulerStatus(const QString& title);
// The slides replace the subtitle: an engine, phase maintainAtBase and a countdown.
bool showsSlides(const StatusCardInputs& in);
// Tap outcome: the Scheduler tab (true) or the charge history (false).
bool tapOpensScheduler(const QString& text, const StatusCardInputs& in);

// The live inputs: shared state, engine, settings and battery.
StatusCardInputs liveInputs();

} // namespace ChargingStatusCard

// The card's timed state: the slide shown (rotating every 3 s while the slides are on screen),
// a refresh tick every 60 s, and the tap.
class ChargingStatusModel {
public:
    ChargingStatusModel();
    ~ChargingStatusModel();
    ChargingStatusModel(const ChargingStatusModel&) = delete;
    ChargingStatusModel& operator=(const ChargingStatusModel&) = delete;

    // The slides came on screen / left it.
    void startSlideRotation();
    void stopSlideRotation();
    void advanceSlide();
    bool rotating() const;

    // Posts the Scheduler tab switch, or raises showingHistory.
    void handleTap(const QString& text, const StatusCardInputs& in);

    Published<int> currentSlide {0};
    Published<bool> refreshTrigger {false};
    Published<bool> showingHistory {false};

private:
    std::shared_ptr<Timer> rotationTimer_;
    std::shared_ptr<Timer> countdownTimer_;
};

} // namespace voltaro
