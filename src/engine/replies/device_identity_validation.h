#pragma once

// Checks on the dongle's self-description before it is stored or reported: a value that fails its
// rule is never kept.

#include <QString>
#include <optional>

namespace voltaro {

// Exactly 12 ASCII characters without white space, not all "0"; returned trimmed.
std::optional<QString> validatedDeviceSerial(const std::optional<QString>& text);
// 1 to 6 ASCII digits, not all "0".
std::optional<QString> validatedFirmwareVersion(const std::optional<QString>& text);
// At most 8 characters of ASCII digits and ".", whose value lies strictly between 0 and 100.
std::optional<QString> validatedHardwareRevision(const std::optional<QString>& text);
// At most 6 characters of ASCII digits and ".", whose value lies between 3 and 48 volts inclusive.
std::optional<QString> validatedMaxPDVoltage(const std::optional<QString>& text);

} // namespace voltaro
