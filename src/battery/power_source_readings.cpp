/*
 * Turns loosely typed platform power data into checked values: flags, positive numbers, the
 * adapter contract, battery health and temperature, and the port feeding the host. The small
 * parsers return none for input they cannot interpret, and the larger readers build on them so
 * that one bad field drops only what depends on it. detectSelectedHostPowerPort joins the port
 * list with the adapter contract and hands both to the port selection functions. The last function
 * is separate and only reorders a command list.
 */
#include "battery/power_source_readings.h"

#include "common/voltaro_logger.h"
#include "platform/power/power_source_provider.h"

#include <cmath>

namespace voltaro {

// Bool is not in the list, so a flag is never taken for the number 0 or 1.
bool isIntegerReading(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isDecimalReading(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

namespace {

bool isBool(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool;
}

bool isNumber(const QVariant& v)
{
    return isIntegerReading(v) || isDecimalReading(v);
}

bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}

} // namespace

std::optional<bool> parseFlagValue(const QVariant& value)
{
    // Missing is kept apart from false: a caller gets none here, not false.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (isBool(value))
        return value.toBool();
    if (isNumber(value)) {
        const double number = value.toDouble();
        // Must precede the cast below, since converting NaN or infinity to an integer is
        // undefined.
        if (!std::isfinite(number))
            return std::nullopt;
        // The cast drops the fraction, so 1.9 reads as true and -0.5 as false, while 2 gives none.
        const auto integer = static_cast<long long>(number); // its integer value, as the platform reads it
        if (integer == 0)
            return false;
        if (integer == 1)
            return true;
        return std::nullopt;
    }
    if (isText(value)) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1")
            || text == QLatin1String("ac") || text == QLatin1String("ac power"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("0")
            || text == QLatin1String("battery") || text == QLatin1String("battery power"))
            return false;
    }
    return std::nullopt;
}

std::optional<double> parsePositiveNumber(const QVariant& value)
{
    std::optional<double> number;
    if (isNumber(value)) {
        number = value.toDouble();
    } else if (isText(value)) {
        bool ok = false;
        // ok is true only if the whole trimmed text is a number: " 20000 " parses, "20000 mV" does
        // not.
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            number = parsed;
    }
    if (!number || !std::isfinite(*number) || *number <= 0)
        return std::nullopt;
    return number;
}

std::optional<AdapterContract> parseAdapterDetails(const QVariantMap& details)
{
    auto voltage = parsePositiveNumber(details.value(QStringLiteral("AdapterVoltage")));
    // The fallback also applies when AdapterVoltage is present but zero, negative or unreadable.
    if (!voltage)
        voltage = parsePositiveNumber(details.value(QStringLiteral("Voltage")));
    std::optional<double> current;
    if (voltage)
        current = parsePositiveNumber(details.value(QStringLiteral("Current")));
    auto watts = parsePositiveNumber(details.value(QStringLiteral("Watts")));
    if (!watts && voltage && current) {
        // Millivolts times milliamps gives microwatts: 20000 x 3000 / 1,000,000 = 60 W. A reported
        // Watts value takes precedence over this product.
        const double computed = *voltage * *current / 1'000'000.0;
        // The product of two valid numbers can still overflow to infinity or underflow to zero, so
        // it is checked again.
        if (computed > 0 && std::isfinite(computed))
            watts = computed;
    }
    if (!voltage && !watts)
        return std::nullopt;
    return AdapterContract {voltage, watts};
}

// None covers two cases, no details from the provider and details without a usable voltage or
// wattage; only the first is logged.
std::optional<AdapterContract> getHostNegotiatedPDContract(PowerSourceProvider& provider, bool log)
{
    const auto details = provider.externalPowerAdapterDetails();
    if (!details) {
        if (log)
            VoltaroLogger::debug(
                QStringLiteral("Power supply: No external power adapter details available"), LogCategory::battery);
        return std::nullopt;
    }
    return parseAdapterDetails(*details);
}

std::optional<SelectedPowerPort> detectSelectedHostPowerPort(
    PowerSourceProvider& provider, std::optional<bool> externalPower)
{
    // Unknown counts as not on external power, and the provider is not asked in either case.
    if (externalPower != true)
        return std::nullopt;
    const auto ports = provider.powerInputPorts();
    if (!ports)
        return std::nullopt;
    std::vector<SelectedPowerPortInput> inputs;
    std::vector<SelectedPowerPortWinner> winners;
    for (const auto& port : *ports) {
        // A disconnected port is still recorded as an input, because selectPortFromInputs reasons
        // from explicit disconnections. Only its negotiated options are left out below.
        inputs.push_back({port.type, port.connected, port.supplying});
        if (port.connected == false)
            continue;
        for (const auto& option : port.winningOptions)
            winners.push_back({port.type, static_cast<int>(option.millivolts), static_cast<int>(option.milliwatts)});
    }
    // Only whole adapter figures take part in matching the negotiated options.
    const auto contract = getHostNegotiatedPDContract(provider, false);
    std::optional<int> adapterMillivolts;
    std::optional<int> adapterWatts;
    // A fractional figure such as 19999.5 leaves adapterMillivolts unset. selectPortFromWinners
    // then returns none and the port flags decide.
    if (contract && contract->millivolts && std::floor(*contract->millivolts) == *contract->millivolts)
        adapterMillivolts = static_cast<int>(*contract->millivolts);
    if (contract && contract->watts && std::floor(*contract->watts) == *contract->watts)
        adapterWatts = static_cast<int>(*contract->watts);
    // A match on negotiated figures wins; the flags are consulted only when it gives no single
    // answer.
    if (auto port = selectPortFromWinners(winners, adapterMillivolts, adapterWatts, externalPower))
        return port;
    return selectPortFromInputs(inputs);
}

std::optional<double> smartBatteryHealthPercent(const QVariantMap& service)
{
    const QVariant design = service.value(QStringLiteral("DesignCapacity"));
    if (!isNumber(design) || design.toDouble() <= 0)
        return std::nullopt;
    QVariant full = service.value(QStringLiteral("NominalChargeCapacity"));
    // The second key is used only when the first is missing or not a number; a numeric zero is
    // kept and ends in none below.
    if (!isNumber(full))
        full = service.value(QStringLiteral("AppleRawMaxCapacity"));
    if (!isNumber(full) || full.toDouble() <= 0)
        return std::nullopt;
    // 4500 over 5000 gives 90. The result is not capped, so a full capacity above the design value
    // gives more than 100.
    return full.toDouble() / design.toDouble() * 100.0;
}

// Temperature and health are read independently, so either may be set without the other; both are
// unset when the provider has no battery properties.
SmartBatteryReading readSmartBatteryTemperature(PowerSourceProvider& provider)
{
    const auto service = provider.smartBatteryProperties();
    if (!service)
        return {};
    SmartBatteryReading reading;
    const QVariant raw = service->value(QStringLiteral("Temperature"));
    if (isNumber(raw)) {
        // Integers and decimals are both taken as hundredths of a degree here, so 3050 and 3050.0
        // each give 30.5. BatteryTemperatureMonitor::readBatteryTemperature treats decimals as
        // degrees instead.
        const double celsius = raw.toDouble() / 100.0;
        // A reading outside the range is dropped, not clamped.
        if (celsius >= -40 && celsius <= 125)
            reading.temperature = celsius;
    }
    reading.health = smartBatteryHealthPercent(*service);
    return reading;
}

QStringList placePIO21BeforePDMO(const QStringList& commands, bool isLaptop, bool enabled)
{
    if (!isLaptop || !enabled)
        return commands;
    const QString pio21 = QStringLiteral("AT+PIO21");
    QStringList result;
    // Removing each existing copy first is what guarantees a single one afterwards, wherever it
    // stood before.
    for (const auto& command : commands)
        if (command != pio21)
            result << command;
    // Starting at the end makes the insert below an append when no AT+PDMO command is found. The
    // position is searched in the filtered list, so the removals cannot shift it.
    qsizetype at = result.size();
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i].startsWith(QLatin1String("AT+PDMO"))) {
            at = i;
            break;
        }
    }
    result.insert(at, pio21);
    return result;
}

} // namespace voltaro
