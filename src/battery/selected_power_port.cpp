/*
 * Works out which port feeds the host, by two independent routes that share no state. One matches
 * the adapter's voltage and watts against the options the ports negotiated; the other reads the
 * inputs' own supplying and connected flags. Both return an empty optional when the evidence fits
 * no port, or when it fits MagSafe and USB-C equally.
 */
#include "battery/selected_power_port.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

QString toString(SelectedPowerPort port)
{
    switch (port) {
    case SelectedPowerPort::usbC:
        return QStringLiteral("usbC");
    case SelectedPowerPort::magneticConnector:
        return QStringLiteral("magSafe");
    case SelectedPowerPort::acAdapter:
        return QStringLiteral("acAdapter");
    }
    return {};
}

namespace {

const QString kUsbC = QStringLiteral("USB-C");
const QString kAcAdapter = QStringLiteral("AC adapter");

bool isMagneticConnectorInput(const std::optional<QString>& type)
{
    return type && type->startsWith(QLatin1String("MagSafe"));
}

} // namespace

std::optional<SelectedPowerPort> selectPortFromWinners(const std::vector<SelectedPowerPortWinner>& winners,
    std::optional<int> adapterMillivolts, std::optional<int> adapterWatts, std::optional<bool> externalPower)
{
    // An empty externalPower also differs from true, so unknown power is rejected just like a
    // known false.
    if (externalPower != true || !adapterMillivolts || *adapterMillivolts <= 0)
        return std::nullopt;
    std::vector<SelectedPowerPortWinner> candidates;
    std::copy_if(winners.begin(), winners.end(), std::back_inserter(candidates),
        [&](const auto& w) { return w.millivolts == *adapterMillivolts && w.milliwatts > 0; });
    // No match and several matches both come here. With winners of 60000 and 100000 mW at the
    // adapter's voltage and adapterWatts 100, only the second survives. Rounding lets 59900 mW
    // match 60 W. Without adapterWatts, byWatts stays empty and the result is empty.
    if (candidates.size() != 1) {
        std::vector<SelectedPowerPortWinner> byWatts;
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
        return SelectedPowerPort::usbC;
    // Accepts "MagSafe" alone or followed by a space, which is narrower than the bare prefix test
    // in isMagneticConnectorInput().
    if (*type == QLatin1String("MagSafe") || type->startsWith(QLatin1String("MagSafe ")))
        return SelectedPowerPort::magneticConnector;
    if (*type == kAcAdapter)
        return SelectedPowerPort::acAdapter;
    return std::nullopt;
}

std::optional<SelectedPowerPort> selectPortFromInputs(const std::vector<SelectedPowerPortInput>& inputs)
{
    // An unknown connection state does not veto a supplying port; only an explicit false does.
    auto supplies = [](const SelectedPowerPortInput& i) { return i.supplying && i.connected != false; };
    auto isUsbC = [](const SelectedPowerPortInput& i) { return i.type == kUsbC; };
    auto isMagneticConnector = [](const SelectedPowerPortInput& i) { return isMagneticConnectorInput(i.type); };
    auto isAc = [](const SelectedPowerPortInput& i) { return i.type == kAcAdapter; };

    const bool usbCSupplies
        = std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return isUsbC(i) && supplies(i); });
    const bool magneticConnectorSupplies = std::any_of(
        inputs.begin(), inputs.end(), [&](const auto& i) { return isMagneticConnector(i) && supplies(i); });
    // Two kinds supplying at once leave no way to choose, so the answer is empty.
    if (magneticConnectorSupplies)
        return usbCSupplies ? std::nullopt : std::optional(SelectedPowerPort::magneticConnector);
    if (usbCSupplies)
        return SelectedPowerPort::usbC;
    // Linux laptops often report their ACPI adapter online for a USB-C charger as well, so the
    // adapter inlet counts only when no USB-C port supplies.
    if (std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return isAc(i) && supplies(i); }))
        return SelectedPowerPort::acAdapter;

    // True only if at least one input is of this kind and each such input has exactly this flag.
    // The `any` variable keeps a host without such ports from passing, and an unset flag does not
    // equal false.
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
    // Nothing supplies here, so the choice goes by elimination: one kind is known to be unplugged
    // throughout and the other has a connected port.
    if (all(isMagneticConnector, false) && some(isUsbC))
        return SelectedPowerPort::usbC;
    if (all(isUsbC, false) && some(isMagneticConnector))
        return SelectedPowerPort::magneticConnector;
    return std::nullopt;
}

} // namespace voltaro
