#pragma once

#include <optional>

namespace voltaro {

struct SettingsStruct;

// The record of the dongle the application shell acts for: the one the connection service's engine
// has selected, else the first; none when that index is outside the settings array.
std::optional<SettingsStruct> currentDeviceRecord();

} // namespace voltaro
