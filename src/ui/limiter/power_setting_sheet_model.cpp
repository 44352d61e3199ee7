/*
 * Turns one numeric setting into label texts, a range and hold-to-extend behaviour without owning
 * the number: the config's get and set reach it. A write runs setValue and then valueChanged,
 * which starts or stops the hold timer; the timer's last tick calls setValue again with the wider
 * maximum. Observers learn of changes from the revision counter, so fields must be updated before
 * it is bumped. The variant, fixed at construction, decides which of these paths apply.
 */
#include "ui/limiter/power_setting_sheet_model.h"

#include "platform/format/text_format.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

std::shared_ptr<PowerSettingSheetModel> PowerSettingSheetModel::create(Config config)
{
    // The private constructor is out of make_shared's reach. The object must have a shared owner,
    // because startHoldTimer calls weak_from_this.
    return std::shared_ptr<PowerSettingSheetModel>(new PowerSettingSheetModel(std::move(config)));
}

PowerSettingSheetModel::PowerSettingSheetModel(Config config)
    : config_(std::move(config))
    , variant_(variantFor(config_.titleIcon))
{
}

PowerSettingSheetModel::~PowerSettingSheetModel()
{
    if (longPressTimer_)
        longPressTimer_->invalidate();
}

PowerSettingSheetModel::Variant PowerSettingSheetModel::variantFor(const QString& titleIcon)
{
    if (titleIcon == QLatin1String("slider.horizontal.3"))
        return Variant::threshold;
    if (titleIcon == QLatin1String("battery.100.bolt"))
        return Variant::energy;
    if (titleIcon == QLatin1String("clock.fill"))
        return Variant::time;
    return Variant::generic;
}

std::optional<float> PowerSettingSheetModel::extendedMaximum() const
{
    if (variant_ == Variant::threshold)
        return 5000.0f;
    if (variant_ == Variant::energy)
        return 10000.0f;
    return std::nullopt;
}

// isExtended holds just for the two variants that have an extended maximum, so the dereference has
// a value. With upper 100, a value of 100 keeps 100, while 101 gives 5000 or 10000.
float PowerSettingSheetModel::effectiveUpper() const
{
    return isExtended() ? *extendedMaximum() : config_.upper;
}

QString PowerSettingSheetModel::valueLabelText() const
{
    const float v = value();
    if (config_.valueLabelTransform)
        return config_.valueLabelTransform(v);
    // A cutoff or an energy limit of zero is none at all: the sheet says so as the card does.
    if ((variant_ == Variant::threshold || variant_ == Variant::energy) && !(v > 0))
        return QStringLiteral("Not Set");
    if (config_.valueLabelFormat) {
        // With divisor 100 and format "%.2f W", a value of 771 reads 7.71 W.
        const float shown = config_.valueDivisor ? v / *config_.valueDivisor : v;
        // The presenters' formats are fixed texts with one floating-point conversion.
        const QByteArray format = config_.valueLabelFormat->toUtf8();
        return QString::asprintf(format.constData(), static_cast<double>(shown));
    }
    return formatC("%.0f", static_cast<double>(v));
}

QString PowerSettingSheetModel::spokenValueText() const
{
    if (config_.valueLabelTransform || !config_.valueLabelFormat)
        return valueLabelText();
    const double shown = static_cast<double>(value() / typedScale());
    const QString number = QString::number(shown, 'f', typedDecimals());
    const QString u = unit();
    return u.isEmpty() ? number : number + QLatin1Char(' ') + u;
}

QString PowerSettingSheetModel::boundText(float bound) const
{
    if (config_.valueDivisor)
        return formatC("%.2f", static_cast<double>(bound / *config_.valueDivisor));
    return formatC("%.0f", static_cast<double>(bound));
}

int PowerSettingSheetModel::typedDecimals() const
{
    // Divisor 100 has log10 2, hence two decimals. The divisor must be positive.
    return config_.valueDivisor ? static_cast<int>(std::lround(std::log10(*config_.valueDivisor))) : 0;
}

QString PowerSettingSheetModel::unit() const
{
    if (!config_.valueLabelFormat || config_.valueLabelTransform)
        return {};
    const QString& format = *config_.valueLabelFormat;
    // Searching from the percent sign skips an f in any text before it; "%.2f Wh" leaves "Wh".
    const qsizetype conversion = format.indexOf(QLatin1Char('f'), format.indexOf(QLatin1Char('%')));
    return conversion < 0 ? QString() : format.mid(conversion + 1).trimmed();
}

std::optional<QString> PowerSettingSheetModel::hint() const
{
    if (variant_ == Variant::threshold)
        return QStringLiteral("Hold at maximum for 3 seconds to extend range to 50W");
    if (variant_ == Variant::energy)
        return QStringLiteral("Hold at maximum for 3 seconds to extend range to 100Wh");
    return std::nullopt;
}

void PowerSettingSheetModel::setValue(float value)
{
    config_.set(value);
    valueChanged(value);
}

void PowerSettingSheetModel::valueChanged(float value)
{
    if (extends()) {
        // Strictly within one step: for upper 100 and step 1, 99.5 counts as the maximum and 99
        // does not.
        const bool atMaximum = config_.step > std::fabs(value - config_.upper);
        // Acting just on entering or leaving the maximum means that repeated values there do not
        // restart the hold.
        if (atMaximum && !isAtMaximum) {
            isAtMaximum = true;
            showHoldIndicator = true;
            startHoldTimer();
        } else if (!atMaximum && isAtMaximum) {
            isAtMaximum = false;
            showHoldIndicator = false;
            stopHoldTimer();
        }
    }
    changed();
}

void PowerSettingSheetModel::startHoldTimer()
{
    stopHoldTimer();
    const std::weak_ptr<PowerSettingSheetModel> weak = weak_from_this();
    // A strong capture would let the timer keep its own owner alive, and the destructor that
    // invalidates it would not run.
    longPressTimer_ = Timer::scheduled(holdTick, true, [weak] {
        if (auto self = weak.lock())
            self->tick();
    });
}

void PowerSettingSheetModel::stopHoldTimer()
{
    if (longPressTimer_)
        longPressTimer_->invalidate();
    longPressTimer_.reset();
    holdProgress = 0;
}

void PowerSettingSheetModel::tick()
{
    holdProgress += holdStep;
    // Ten ticks a second, each adding 1/30, fill this in about 3 s.
    if (holdProgress >= 1.0) {
        if (const auto maximum = extendedMaximum())
            setValue(*maximum);
        // When the new value leaves the old maximum, valueChanged has already stopped the timer;
        // stopping again covers a value still within a step of it.
        showHoldIndicator = false;
        stopHoldTimer();
    }
    changed();
}

void PowerSettingSheetModel::disappear()
{
    stopHoldTimer();
    showHoldIndicator = false;
    changed();
}

void PowerSettingSheetModel::tapValueCard()
{
    if (variant_ != Variant::time)
        return;
    const double raw = std::trunc(static_cast<double>(value()));
    // The presenter keeps the value finite; clamp anyway so the conversion is defined.
    const long long m = std::isfinite(raw) ? static_cast<long long>(std::clamp(raw, -1e15, 1e15)) : 0;
    // 125 minutes splits into 2 and 5.
    selectedHours = m / 60;
    selectedMinutes = m - 60 * (m / 60);
    showTimePicker = true;
    changed();
}

void PowerSettingSheetModel::pickTime(long long hours, long long minutes)
{
    setValue(static_cast<float>(hours * 60 + minutes));
    // setValue has already published with the picker still marked open, so closing it needs its
    // own changed().
    showTimePicker = false;
    changed();
}

} // namespace voltaro
