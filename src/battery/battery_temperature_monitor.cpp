/*
 * Reads the internal battery's temperature from the provider's power source descriptions and
 * passes each timed reading to a weakly held delegate. startMonitoring logs the sources and makes
 * a trial read before it creates the timer, so a host without a reading never starts polling. Each
 * tick runs updateTemperature, which either reports the value and clears the failure count or
 * raises that count until polling stops. Timer and count belong together: stopMonitoring drops
 * both, and a later start begins from zero.
 */
#include "battery/battery_temperature_monitor.h"

#include "battery/power_source_readings.h"

#include "platform/format/text_format.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/console.h"

#include <QVariantMap>

namespace voltaro {

namespace {

const QString kPrefix = QStringLiteral("BatteryTemperatureMonitor: ");

// An invalid QVariant has a null typeName(), hence the fallback text.
QString typeName(const QVariant& v)
{
    return QString::fromLatin1(v.typeName() ? v.typeName() : "invalid");
}

} // namespace

BatteryTemperatureMonitor::BatteryTemperatureMonitor(double interval)
    : BatteryTemperatureMonitor(interval, PowerSourceProvider::shared())
{
}

BatteryTemperatureMonitor::BatteryTemperatureMonitor(double interval, PowerSourceProvider& provider)
    : updateInterval(interval)
    , provider_(provider)
{
}

BatteryTemperatureMonitor::~BatteryTemperatureMonitor()
{
    // The timer's callback captures this, so the timer has to be invalidated before the object
    // goes away.
    stopMonitoring();
}

void BatteryTemperatureMonitor::startMonitoring()
{
    // A second call while a timer is held changes nothing, so the running interval and failure
    // count stay as they are.
    if (timer_)
        return;
    retryCount_ = 0;
    logPowerSources();
    // One failed read is enough to give up here, unlike the maxRetries allowed once polling runs.
    // The delegate is told, no timer exists yet, and startMonitoring can be called again later.
    if (!readBatteryTemperature()) {
        consoleLine(kPrefix + QStringLiteral("No temperature data available on startup"));
        if (auto d = delegate.lock())
            d->batteryTemperatureMonitorDidStopDueToUnavailableBattery(*this);
        return;
    }
    timer_ = Timer::scheduled(updateInterval, true, [this]() { updateTemperature(); });
    // Delivers the first reading at once instead of one updateInterval later; the trial read above
    // only checked that a value exists and did not reach the delegate.
    updateTemperature();
}

void BatteryTemperatureMonitor::stopMonitoring()
{
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    // Clearing the count here means retryCount() reads 0 after a stop, including the stop caused
    // by reaching maxRetries.
    retryCount_ = 0;
}

// Walks the sources in list order and returns the first usable reading of an internal battery, in
// degrees Celsius. It leaves the timer and retryCount_ alone, so it can be called at any time
// without affecting monitoring.
std::optional<double> BatteryTemperatureMonitor::readBatteryTemperature()
{
    const auto list = provider_.powerSourceList();
    if (!list) {
        consoleLine(kPrefix + QStringLiteral("Failed to get power sources list"));
        return std::nullopt;
    }
    // The order is the priority: a later key is tried only when the earlier ones are absent or
    // hold an unusable type.
    static const QStringList keys = {QStringLiteral("Temperature"), QStringLiteral("BatteryTemperature"),
        QStringLiteral("InternalBatteryTemperature"), QStringLiteral("AppleRawBatteryTemperature")};
    for (const QVariant& entry : *list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap description = entry.toMap();
        const QVariant type = description.value(QStringLiteral("Type"));
        // Type must be a string equal to InternalBattery, case included, so other kinds of source
        // are skipped even if they carry a temperature.
        if (description.isEmpty() || type.typeId() != QMetaType::QString
            || type.toString() != QLatin1String("InternalBattery"))
            continue;
        for (const QString& key : keys) {
            if (!description.contains(key))
                continue;
            const QVariant value = description.value(key);
            // Integer readings are hundredths of a degree; a floating-point reading is in degrees
            // already, even when it happens to be whole.
            if (isIntegerReading(value)) {
                // An integer 3050 becomes 30.5, while a double 30.0 takes the branch below and
                // stays 30.0.
                const double celsius = value.toLongLong() / 100.0;
                consoleLine(kPrefix
                    + QStringLiteral("Found temperature from key '%1' as Int: %2, converted: %3°C")
                          .arg(key)
                          .arg(value.toLongLong())
                          .arg(swiftDescription(celsius)));
                return celsius;
            }
            if (isDecimalReading(value)) {
                const double celsius = value.toDouble();
                consoleLine(kPrefix
                    + QStringLiteral("Found temperature from key '%1' as Double: %2°C")
                          .arg(key, swiftDescription(celsius)));
                return celsius;
            }
            // An unusable value does not end the search; the loop goes on with the next key and
            // then the next source.
            consoleLine(kPrefix
                + QStringLiteral("Found temperature from key '%1' with unexpected type: %2").arg(key, typeName(value)));
        }
    }
    consoleLine(kPrefix + QStringLiteral("No temperature data found in any power source"));
    return std::nullopt;
}

// Writes a console dump of each source for diagnosis and changes no state. An entry that is not a
// map is logged as failed, and the loop carries on with the next one.
void BatteryTemperatureMonitor::logPowerSources()
{
    const auto list = provider_.powerSourceList();
    if (!list) {
        consoleLine(kPrefix + QStringLiteral("Failed to get power sources list"));
        return;
    }
    consoleLine(kPrefix + QStringLiteral("Found %1 power source(s)").arg(list->size()));
    for (qsizetype i = 0; i < list->size(); ++i) {
        const QVariant& entry = list->at(i);
        if (entry.typeId() != QMetaType::QVariantMap) {
            consoleLine(kPrefix + QStringLiteral("Failed to get description for power source #%1").arg(i));
            continue;
        }
        const QVariantMap description = entry.toMap();
        consoleLine(QStringLiteral("Power Source #%1:").arg(i));
        for (auto it = description.cbegin(); it != description.cend(); ++it)
            consoleLine(
                QStringLiteral("  %1: %2 (type: %3)").arg(it.key(), it.value().toString(), typeName(it.value())));
        const QVariant present = description.value(QStringLiteral("Is Present"));
        // Only a real bool or string is echoed in these two summary lines; a value of another type
        // still appears in the listing above.
        if (present.typeId() == QMetaType::Bool)
            consoleLine(QStringLiteral("  Battery installed: %1").arg(swiftDescription(present.toBool())));
        const QVariant state = description.value(QStringLiteral("Power Source State"));
        if (state.typeId() == QMetaType::QString)
            consoleLine(QStringLiteral("  Power source state: %1").arg(state.toString()));
    }
}

void BatteryTemperatureMonitor::updateTemperature()
{
    if (const auto celsius = readBatteryTemperature()) {
        // A single success wipes earlier failures, so only failures in a row count towards
        // maxRetries.
        retryCount_ = 0;
        consoleLine(kPrefix + QStringLiteral("Read temperature: %1°C").arg(swiftDescription(*celsius)));
        if (auto d = delegate.lock())
            d->batteryTemperatureMonitorDidUpdate(*this, *celsius);
        return;
    }
    ++retryCount_;
    consoleLine(
        kPrefix + QStringLiteral("Failed to read temperature (attempt %1/%2)").arg(retryCount_).arg(maxRetries));
    // With maxRetries at 3, the first and second failures return here and leave the timer running;
    // the third goes on to stop it.
    if (retryCount_ < maxRetries)
        return;
    consoleLine(kPrefix + QStringLiteral("Max retries reached, stopping monitor"));
    // Stopping comes before the delegate call so that the delegate sees isMonitoring() as false
    // and may call startMonitoring() again, which would return early if timer_ were still set.
    stopMonitoring();
    if (auto d = delegate.lock())
        d->batteryTemperatureMonitorDidStopDueToUnavailableBattery(*this);
}

} // namespace voltaro
