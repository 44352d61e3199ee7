#pragma once

#include <cstddef>
#include <cstdint>

namespace voltaro {

// A limit the user sets by hand (the window's slider and buttons, the tray menu, the simulation's
// command line): stored in the dongle's record, lifting a stop the fleet service imposed, saved,
// and announced, so that a running engine decides on it at once.
void setManualChargeLimit(std::size_t index, std::int64_t limit);

} // namespace voltaro
