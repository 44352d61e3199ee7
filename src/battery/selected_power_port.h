#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace voltaro {

// The input that feeds the host. MagSafe exists only on one maker's laptops; on Linux a host is fed
// through a USB-C port or a dedicated AC adapter inlet.
enum class SelectedPowerPort { usbC, magneticConnector, acAdapter };

QString toString(SelectedPowerPort port);

struct SelectedPowerPortInput {
    std::optional<QString> type; // "USB-C", "AC adapter", or a text beginning "MagSafe"
    std::optional<bool> connected;
    bool supplying = false;
};

struct SelectedPowerPortWinner {
    std::optional<QString> portType;
    int millivolts = 0;
    int milliwatts = 0;
};

// The port whose negotiated option matches the adapter's contract: exactly one winner at the
// adapter's voltage, or exactly one of those at its watts.
std::optional<SelectedPowerPort> selectPortFromWinners(const std::vector<SelectedPowerPortWinner>& winners,
    std::optional<int> adapterMillivolts, std::optional<int> adapterWatts, std::optional<bool> externalPower);
// The port from the inputs' own supplying and connection flags.
std::optional<SelectedPowerPort> selectPortFromInputs(const std::vector<SelectedPowerPortInput>& inputs);

} // namespace voltaro
