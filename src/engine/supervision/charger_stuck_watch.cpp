/*
 * Judges from recent readings whether the adapter rises to high voltage again and again while the
 * dongle's output stays low. Each reading goes through record, which keeps a 20 s history, and
 * verdict then evaluates that history without changing it. Times come from the caller, so both
 * calls must use the same clock.
 */
#include "engine/supervision/charger_stuck_watch.h"

#include "engine/commands/dongle_command.h"

#include <algorithm>

namespace voltaro {

QString ChargerStuckPrompt::caseName(State state)
{
    switch (state) {
    case State::none:
        return QStringLiteral("none");
    case State::stuckAfterWorking:
        return QStringLiteral("stuckAfterWorking");
    case State::neverWorked:
        return QStringLiteral("neverWorked");
    }
    return QStringLiteral("none");
}

std::optional<ChargerStuckPrompt::State> ChargerStuckPrompt::parseReport(const std::optional<QString>& payload)
{
    const QString digits = dongle::trimmedToDigits(payload.value_or(QString()));
    if (digits == QLatin1String("0"))
        return State::none;
    if (digits == QLatin1String("1"))
        return State::stuckAfterWorking;
    if (digits == QLatin1String("2"))
        return State::neverWorked;
    // Unrecognised digits give no verdict, which callers must keep apart from State::none.
    return std::nullopt;
}

void ChargerStuckWatchState::record(std::optional<int> adapterMillivolts, double volts, double now)
{
    if (!adapterMillivolts) {
        // Unknown counts as not high, so the next high reading is a new onset.
        adapterAtHighVoltage = false;
    } else {
        const bool high = *adapterMillivolts >= highAdapterMillivolts;
        // Only the rise counts: 5000, 20000, 20000, 5000, 20000 mV gives two onsets.
        if (high && !adapterAtHighVoltage)
            highVoltageOnsets.push_back(now);
        adapterAtHighVoltage = high;
    }
    if (volts >= highOutputVolts)
        outputEverHighVoltage = true;
    voltageSamples.push_back({now, volts});
    // Needs the adapter flag already updated from this reading.
    if (adapterAtHighVoltage && volts < stuckOutputVolts)
        lastStuckReadingAt = now;

    std::erase_if(highVoltageOnsets, [&](double t) { return now - t > window; });
    std::erase_if(voltageSamples, [&](const VoltageSample& s) { return now - s.time > window; });
}

ChargerStuckPrompt::State ChargerStuckWatchState::verdict(double now) const
{
    const auto onsets = std::count_if(
        highVoltageOnsets.begin(), highVoltageOnsets.end(), [&](double t) { return now - t <= window; });
    std::vector<VoltageSample> kept;
    std::copy_if(voltageSamples.begin(), voltageSamples.end(), std::back_inserter(kept),
        [&](const VoltageSample& s) { return now - s.time <= window; });
    const bool allLow
        = std::all_of(kept.begin(), kept.end(), [](const VoltageSample& s) { return s.volts < stuckOutputVolts; });
    // Takes at least three onsets and 15 samples, all below 6.5 V; the count also rules out an
    // empty history, for which allLow is true.
    if (onsets > 2 && kept.size() >= 15 && allLow)
        return outputEverHighVoltage ? ChargerStuckPrompt::State::stuckAfterWorking
                                     : ChargerStuckPrompt::State::neverWorked;
    return ChargerStuckPrompt::State::none;
}

} // namespace voltaro
