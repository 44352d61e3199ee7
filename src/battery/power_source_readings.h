#pragma once

#include "battery/pd_verification_window.h"
#include "battery/selected_power_port.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace voltaro {

class PowerSourceProvider;

using AdapterContract = PDVerificationWindow::Contract;

// A flag of a power-source description: a bool, the numbers 0 and 1, or one of the texts
// "true"/"yes"/"1"/"ac"/"ac power" and "false"/"no"/"0"/"battery"/"battery power" (any case,
// surrounding white space ignored). Anything else, and a missing value, is none.
// The value types a power-source reading comes in: integers and decimals stay apart, because some
// readings mean different units depending on which one the system gives.
bool isIntegerReading(const QVariant& value);
bool isDecimalReading(const QVariant& value);

std::optional<bool> parseFlagValue(const QVariant& value);

// A number (not a bool) or a text that parses whole as a decimal number; none unless positive
// and finite.
std::optional<double> parsePositiveNumber(const QVariant& value);

// (millivolts, watts) from adapter details: "AdapterVoltage" or "Voltage", "Current" (mA), and
// "Watts" or else voltage x current. None when neither voltage nor watts can be read.
std::optional<AdapterContract> parseAdapterDetails(const QVariantMap& details);

// The adapter contract the host reports now.
std::optional<AdapterContract> getHostNegotiatedPDContract(PowerSourceProvider& provider, bool log = true);

// The input feeding the host, when it is on external power.
std::optional<SelectedPowerPort> detectSelectedHostPowerPort(
    PowerSourceProvider& provider, std::optional<bool> externalPower);

// Full-charge capacity over design capacity, in percent (not rounded).
std::optional<double> smartBatteryHealthPercent(const QVariantMap& service);

struct SmartBatteryReading {
    std::optional<double> temperature; // degrees Celsius, -40...125
    std::optional<double> health; // percent
};
SmartBatteryReading readSmartBatteryTemperature(PowerSourceProvider& provider);

// With both flags set: exactly one "AT+PIO21", right before the first "AT+PDMO..." command (or at
// the end). Otherwise the list comes back unchanged.
QStringList placePIO21BeforePDMO(const QStringList& commands, bool isLaptop, bool enabled);

} // namespace voltaro
