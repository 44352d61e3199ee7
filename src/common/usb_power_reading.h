#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// One power measurement of the dongle's output.
struct USBPowerReading {
    std::optional<double> volts;
    std::optional<double> amps;
    double watts = 0.0;

    bool operator==(const USBPowerReading&) const = default;
};

// Reads a status payload: "watts", or "amps/volts" (a third piece is ignored). Nothing for any
// other shape, a negative or unparsable number, or a power outside 0...300 W.
std::optional<USBPowerReading> parseSlashSeparatedValues(const QString& text);

} // namespace voltaro
