#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace voltaro {

// The verdict on a power adapter that stays on low power behind the laptop dongle.
struct ChargerStuckPrompt {
    enum class State {
        none, // "0": no stuck charger
        stuckAfterWorking, // "1": stuck on low power although high voltage was seen before
        neverWorked, // "2": only low power has been seen
    };

    static QString caseName(State state);
    // The dongle's own verdict: the payload's digits with anything else at both ends ignored.
    static std::optional<State> parseReport(const std::optional<QString>& payload);
};

// What the app-side check remembers across readings; one per process, so it survives reconnections.
struct ChargerStuckWatchState {
    static constexpr int highAdapterMillivolts = 15000;
    static constexpr double highOutputVolts = 16.0;
    static constexpr double stuckOutputVolts = 6.5;
    static constexpr double window = 20.0; // seconds

    struct VoltageSample {
        double time;
        double volts;
    };

    std::vector<double> highVoltageOnsets; // epoch seconds the adapter rose to high voltage
    std::vector<VoltageSample> voltageSamples;
    bool adapterAtHighVoltage = false;
    bool outputEverHighVoltage = false; // never cleared once set
    std::optional<double> lastStuckReadingAt;

    // Records one reading: the adapter voltage in mV (nil when unknown), the dongle's measured output
    // voltage and the current epoch time.
    void record(std::optional<int> adapterMillivolts, double volts, double now);
    ChargerStuckPrompt::State verdict(double now) const;
};

} // namespace voltaro
