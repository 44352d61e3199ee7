#pragma once

#include <QPointF>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// The allowed charge drop stepper. Every write is checked against the edit target taken when the
// press began, so a press that outlives a change of dongle, link or engine writes nothing; holding
// a step button repeats the step every 0.25 s from this model's own timer.
class AllowedDropModel {
public:
    static constexpr int kDefaultDrop = 3;
    static constexpr double kRepeatInterval = 0.25;
    static constexpr double kMaxPressTravel = 50;

    struct EditTarget {
        int index = 0;
        std::optional<QUuid> address;
        std::uint64_t generation = 0;
        bool connected = false;
        std::uint64_t engine = 0; // the engine's serial, 0 without one
        bool operator==(const EditTarget&) const = default;
    };
    struct StepPress {
        QUuid id;
        EditTarget target;
        int direction = 0;
        QPointF origin;
    };

    AllowedDropModel();
    ~AllowedDropModel();
    AllowedDropModel(const AllowedDropModel&) = delete;
    AllowedDropModel& operator=(const AllowedDropModel&) = delete;

    static std::optional<EditTarget> currentEditTarget();
    static int maxAllowedDrop();

    // The stored value as the control screen hands it.
    void setAllowedChargeDropPercentage(int value) { input_ = value; }
    int shownValue() const;
    int resetValue() const;
    bool minusEnabled() const;
    bool plusEnabled() const;
    bool resetShown() const { return shownValue() != resetValue(); }
    bool resetEnabled() const { return currentEditTarget().has_value(); }

    void commitDrop(int value, const EditTarget& target);
    void step(int direction, const std::optional<EditTarget>& target);
    bool canStep(const StepPress& press) const;
    void resetDrop();

    // Pointer: down (the first update), moves, and the release.
    void pressUpdate(int direction, QPointF location);
    void pressEnded();
    // The press ends without the pointer lifting (window focus lost); nothing more until release.
    void cancelPress();
    // Called on every layout pass: a changed edit target ends the press.
    void sync();
    bool pressing() const { return press_.has_value(); }

private:
    void holdTimerFired(const StepPress& press);

    int input_ = kDefaultDrop;
    std::optional<StepPress> press_;
    std::shared_ptr<Timer> holdTimer_;
    bool cancelledPress_ = false;
    std::optional<EditTarget> lastTarget_;
};

} // namespace voltaro
