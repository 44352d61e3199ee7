/*
 * Turns charging state into wording and numbers for display. The functions keep no state and
 * depend only on their arguments; both percent functions cut downwards with the same slack, so
 * that they agree.
 */
#include "common/charging_display_helpers.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

PausedChargingExplanation explainPausedCharging(bool enginePaused, bool passthroughPause, bool firmwareReportsAAUT1)
{
    // The order decides the reason given: a commanded passthrough is named before the firmware's
    // report, and full-off is concluded only when neither holds.
    if (!enginePaused)
        return {false, QStringLiteral("engine is not holding a pause — charging is an ordinary plug")};
    if (passthroughPause)
        return {true, QStringLiteral("this pause was commanded as AAUT1 passthrough — the trickle is ours")};
    if (firmwareReportsAAUT1)
        return {true, QStringLiteral("firmware still reports AAUT=1 — the trickle is ours until it echoes otherwise")};
    return {false, QStringLiteral("pause is full-off (AAUT=0) — charging from elsewhere is a bypass")};
}

namespace {

// A level computed as 77 may come out a hair below it.
constexpr double kLevelSlack = 1e-9;

} // namespace

int wholeBatteryPercent(double percent)
{
    return static_cast<int>(std::floor(percent + kLevelSlack));
}

QString batteryLevelText(double percent, int decimals)
{
    if (decimals <= 0)
        return QStringLiteral("%1%").arg(wholeBatteryPercent(percent));
    // Cutting comes before formatting, which would round: 76.95 with one decimal becomes 769.5,
    // then 769, then "76.9%".
    const double scale = std::pow(10.0, decimals);
    return QStringLiteral("%1%").arg(std::floor((percent + kLevelSlack) * scale) / scale, 0, 'f', decimals);
}

SampleFreshness isSampleFresh(Date now, Date sampleTime, double expectedInterval)
{
    const double age = now.timeIntervalSince(sampleTime);
    double window;
    // The window is the interval plus 6 s, kept between 9 and 66: an interval of 2 gives 9, 10
    // gives 16, 300 gives 66. NaN, infinity and anything below 1 get 9.
    if (!std::isfinite(expectedInterval) || expectedInterval < 1.0)
        window = 9.0;
    else if (expectedInterval < 60.0)
        window = std::max(expectedInterval + 6.0, 9.0);
    else
        window = 66.0;
    return {age >= 0.0 && age < window, age};
}

QString targetReachedLabel(std::int64_t activeLimit, std::int64_t allowedChargeDrop,
    std::optional<std::int64_t> batteryLevel, bool isBaseTarget)
{
    // For a limit of 0 or more the drop stays within 0 and the limit, so the target cannot go
    // negative: limit 5 with drop 10 gives 0.
    const std::int64_t drop
        = std::min(std::max<std::int64_t>(activeLimit, 0), std::max<std::int64_t>(allowedChargeDrop, 0));
    const std::int64_t target = activeLimit - drop;
    QString text = isBaseTarget ? QStringLiteral("Base Target") : QStringLiteral("Target");
    // "Reached" means the level is at or below the target; a level outside 0 to 100 counts as
    // unknown.
    if (batteryLevel && *batteryLevel >= 0 && *batteryLevel <= 100 && target >= *batteryLevel)
        text += QStringLiteral(" Reached");
    text += QStringLiteral(": %1%").arg(target);
    if (drop > 0)
        text += QStringLiteral(" (%1% − %2%)").arg(activeLimit).arg(drop);
    return text;
}

} // namespace voltaro
