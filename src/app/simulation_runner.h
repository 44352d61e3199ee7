#pragma once

#include "app/simulation_chaos_run.h"
#include "app/simulation_rig.h"

#include <QStringList>
#include <optional>

namespace voltaro {

// `voltaro --simulate`: the demo against the simulated dongle and laptop, in its own directories so
// that it never touches a real user's settings, logs or history.
class SimulationRunner {
public:
    struct Options {
        SimulationRig::Options rig;
        // --sim-limit: the limit of this run, stored as the user's; without it the stored one stands.
        std::optional<int> chargeLimit;
        double speed = 1; // simulated seconds per real second
        bool maxSpeed = false; // as fast as the machine allows
        std::optional<double> duration; // simulated seconds, then stop
        bool headless = false; // a window when there is a display
        bool verbose = false; // every log line and console diagnostic on the terminal, not only the notices
        QString dataRoot; // where the demo keeps its files
        std::optional<SimulationChaosRun::Options> chaos; // random faults, reproducible from their seed
    };

    // What the options accept: a speed that ends a run within a lifetime and that a busy machine
    // keeps up with (a real-time run faster than that loses the dongle's link and the limit with
    // each stall of the process; `max` runs faster in virtual time), a run of at most ten simulated
    // years.
    static constexpr double kMinSpeed = 0.01;
    static constexpr double kMaxSpeed = 100;
    static constexpr double kMinDuration = 1;
    static constexpr double kMaxDuration = 3650.0 * 86400;

    // Reads the simulation options; on a bad value returns nothing and sets `error`.
    static std::optional<Options> parse(const QStringList& arguments, QString& error);
    // "90", "90s", "45m", "6h", "2d" -> seconds.
    static std::optional<double> parseDuration(const QString& text);
    // "RATE" or "RATE:SEED": faults per simulated hour, and the seed (1 when left out).
    static std::optional<SimulationChaosRun::Options> parseChaos(const QString& text);

    // Runs until the duration has passed (or forever without one); returns the exit code.
    static int run(const Options& options);
};

} // namespace voltaro
