#pragma once

#include "platform/runtime/published.h"

#include <optional>

namespace voltaro {

// Whether the window's animations move: they stand still (or jump to their end) when the desktop
// asks for reduced motion. Without a desktop setting they move.
class Motion {
public:
    static Motion& shared();

    void setDesktopReduced(std::optional<bool> reduce);

    // Compares first, so that animations restart only on a real change.
    Published<bool> reduced {false};
};

} // namespace voltaro
