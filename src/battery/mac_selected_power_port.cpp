/*
 * Works out which physical port powers the host, by two independent methods. selectPortFromWinners
 * matches the adapter's voltage and wattage against the options negotiated per port, while
 * selectPortFromInputs uses only the supplying and connected flags. Both return none when the
 * evidence is missing or points to more than one kind of port.
 */
#include "battery/mac_selected_power_port.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

QString toString(MacSelectedPowerPort port)
{
    switch (port) {
    case MacSelectedPowerPort::usbC:
        return QStringLiteral("usbC");
    case MacSelectedPowerPort::magSafe:
        return QStringLiteral("magSafe");
    case MacSelectedPowerPort::acAdapter:
        return QStringLiteral("acAdapter");
    }
    // Reached only for a value outside the enumerators; the result is a null string.
    return {};
}

namespace {

const QString kUsbC = QStringLiteral("USB-C");
const QString kAcAdapter = QStringLiteral("AC adapter");

bool isMagSafeInput(const std::optional<QString>& type)
{
    return type && type->startsWith(QLatin1String("MagSafe"));
}

} // namespace

std::optional<MacSelectedPowerPort> selectPortFromWinners(const std::vector<MacSelectedPowerPortWinner>& winners,
    std::optional<int> adapterMillivolts, std::optional<int> adapterWatts, std::optional<bool> externalPower)
{
    // Unknown external power is treated like no external power, and without a positive adapter
    // voltage there is nothing to match.
    if (externalPower != true || !adapterMillivolts || *adapterMillivolts <= 0)
        return std::nullopt;
    std::vector<MacSelectedPowerPortWinner> candidates;
    std::copy_if(winners.begin(), winners.end(), std::back_inserter(candidates),
        [&](const auto& w) { return w.millivolts == *adapterMillivolts && w.milliwatts > 0; });
    // Several ports can share a voltage, so wattage breaks the tie. With an adapter of 20000 mV
    // and 100 W, options of 60000 mW and 100000 mW at 20000 mV leave only the second. Without an
    // adapter wattage, or with no voltage match at all, the narrowed list is empty and the result
    // is none.
    if (candidates.size() != 1) {
        std::vector<MacSelectedPowerPortWinner> byWatts;
        if (adapterWatts)
            std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(byWatts),
                [&](const auto& w) { return std::lround(w.milliwatts / 1000.0) == *adapterWatts; });
        candidates = std::move(byWatts);
        if (candidates.size() != 1)
            return std::nullopt;
    }
    const auto& type = candidates.front().portType;
    if (!type)
        return std::nullopt;
    if (*type == kUsbC)
        return MacSelectedPowerPort::usbC;
    // Accepts the bare name or the name followed by a space, such as "MagSafe 3"; isMagSafeInput
    // is looser and takes any text with that prefix.
    if (*type == QLatin1String("MagSafe") || type->startsWith(QLatin1String("MagSafe ")))
        return MacSelectedPowerPort::magSafe;
    if (*type == kAcAdapter)
        return MacSelectedPowerPort::acAdapter;
    return std::nullopt;
}

std::optional<MacSelectedPowerPort> selectPortFromInputs(const std::vector<MacSelectedPowerPortInput>& inputs)
{
    // An unset connected flag does not rule a port out; only an explicit false does.
    auto supplies = [](const MacSelectedPowerPortInput& i) { return i.supplying && i.connected != false; };
    auto isUsbC = [](const MacSelectedPowerPortInput& i) { return i.type == kUsbC; };
    auto isMagSafe = [](const MacSelectedPowerPortInput& i) { return isMagSafeInput(i.type); };
    auto isAc = [](const MacSelectedPowerPortInput& i) { return i.type == kAcAdapter; };

    const bool usbCSupplies
        = std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return isUsbC(i) && supplies(i); });
    const bool magSafeSupplies
        = std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return isMagSafe(i) && supplies(i); });
    // If both kinds claim to supply, the flags contradict each other and no port is picked.
    if (magSafeSupplies)
        return usbCSupplies ? std::nullopt : std::optional(MacSelectedPowerPort::magSafe);
    if (usbCSupplies)
        return MacSelectedPowerPort::usbC;
    // Linux laptops often report their ACPI adapter online for a USB-C charger as well, so the
    // adapter inlet counts only when no USB-C port supplies.
    if (std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return isAc(i) && supplies(i); }))
        return MacSelectedPowerPort::acAdapter;

    // True when at least one input of the kind exists and each of them has exactly this flag. An
    // unset connected differs from false, so one port of unknown state makes the result false.
    auto all = [&](auto kind, std::optional<bool> flag) {
        bool any = false;
        for (const auto& i : inputs) {
            if (!kind(i))
                continue;
            any = true;
            if (i.connected != flag)
                return false;
        }
        return any;
    };
    auto some = [&](auto kind) {
        return std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return kind(i) && i.connected == true; });
    };
    // Nothing is marked as supplying at this point, so the port is inferred by exclusion: one kind
    // must be explicitly disconnected throughout and the other have a connected port. A host with
    // no MagSafe input at all gets no answer from this check.
    if (all(isMagSafe, false) && some(isUsbC))
        return MacSelectedPowerPort::usbC;
    if (all(isUsbC, false) && some(isMagSafe))
        return MacSelectedPowerPort::magSafe;
    return std::nullopt;
}

} // namespace voltaro
