#pragma once

#include "platform/runtime/published.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace voltaro {

// The hidden panel's one tunable: the interval of the dongle heartbeat in the selected record.
// Every change is saved and applied at once. Main thread only.
class SecretSettingsModel {
public:
    struct Hooks {
        // The engine's selected device; none without an engine.
        std::function<std::optional<int>()> selectedDevice;
        // Restarts a running heartbeat with the stored interval.
        std::function<void()> restartHeartbeat;
        std::function<void()> successHaptic;
        std::function<void()> dismiss;
    };
    static constexpr std::array<int, 5> heartbeatPresets {1, 3, 5, 10, 30};
    static constexpr double minimumInterval = 1.0;
    static constexpr double maximumInterval = 60.0;

    explicit SecretSettingsModel(Hooks hooks = defaultHooks());
    static Hooks defaultHooks();

    Published<double> heartbeatInterval {3.0};

    // The panel came on screen: shows the stored interval (which saves it back once when it differs).
    void load();
    // The slider: every value it reports (whole seconds within 1...60) is shown and saved.
    void setInterval(double seconds);
    void choosePreset(int seconds);
    void reset();
    void lock();
    // "10s": the whole seconds, the fraction dropped.
    QString valueText() const;
    bool isPresetSelected(int seconds) const { return heartbeatInterval.get() == seconds; }

    void saveHeartbeatInterval(double seconds);

private:
    std::optional<std::size_t> selectedRecord() const;

    Hooks hooks_;
    Subscription changes_;
};

} // namespace voltaro
