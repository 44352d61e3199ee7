#pragma once

#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// The generic numeric setting sheet's behaviour without its widgets: the value label, the range
// (which two variants extend after the value is held at the maximum for 3 s), and the exact-time
// picker of the time variant. The value belongs to the presenter and is read and written through
// `get`/`set`.
class PowerSettingSheetModel : public std::enable_shared_from_this<PowerSettingSheetModel> {
public:
    enum class Variant { threshold, energy, time, generic };
    static constexpr double holdTick = 0.1;
    static constexpr double holdStep = 1.0 / 30.0;

    struct Config {
        QString titleIcon;
        std::function<float()> get;
        std::function<void(float)> set;
        float lower = 0;
        float upper = 100;
        float step = 1;
        std::optional<QString> valueLabelFormat; // one floating-point conversion
        std::optional<float> valueDivisor;
        std::function<QString(float)> valueLabelTransform;
    };

    static std::shared_ptr<PowerSettingSheetModel> create(Config config);
    ~PowerSettingSheetModel();

    static Variant variantFor(const QString& titleIcon);
    Variant variant() const { return variant_; }
    bool extends() const { return variant_ == Variant::threshold || variant_ == Variant::energy; }
    // 5000 or 10000 for the extending variants.
    std::optional<float> extendedMaximum() const;

    float value() const { return config_.get(); }
    float effectiveUpper() const;
    float lower() const { return config_.lower; }
    bool isExtended() const { return extends() && value() > config_.upper; }
    QString valueLabelText() const;
    // The value as a reader says it: the number a person reads on the sheet with its unit apart
    // ("7.71 W"), or the label's own words where the label is words.
    QString spokenValueText() const;
    QString boundText(float bound) const;
    // The typed field speaks the unit the label shows (watts, not hundredths of a watt): a typed
    // number times this is the value.
    float typedScale() const { return config_.valueDivisor.value_or(1.0f); }
    int typedDecimals() const;
    // The unit after the label's number ("W", "Wh"); empty when the label has none.
    QString unit() const;
    std::optional<QString> hint() const;

    // A new value from the slider, the typed field or the picker: written, then the handler.
    void setValue(float value);
    // The value-change handler (also for changes the presenter makes).
    void valueChanged(float value);
    void disappear();

    bool isAtMaximum = false;
    bool showHoldIndicator = false;
    double holdProgress = 0;
    int holdSecondsLeft() const { return static_cast<int>((1 - holdProgress) * 3); }

    // The time variant's exact-time picker.
    bool showTimePicker = false;
    long long selectedHours = 0;
    long long selectedMinutes = 0;
    void tapValueCard();
    void pickTime(long long hours, long long minutes);

    Published<std::uint64_t> revision {0};

private:
    explicit PowerSettingSheetModel(Config config);
    void changed() { revision.set(revision.get() + 1); }
    void startHoldTimer();
    void stopHoldTimer();
    void tick();

    Config config_;
    Variant variant_;
    std::shared_ptr<Timer> longPressTimer_;
};

} // namespace voltaro
