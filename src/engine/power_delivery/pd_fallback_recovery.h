#pragma once

#include <QString>

namespace voltaro {

class ControlEngine;

// Lifts the per-connection 5 V fallback once the battery has dropped clearly below the active limit,
// so the stored USB-PD mode is tried again.
class PdFallbackRecovery {
public:
    static void evaluate(
        ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin);
};

} // namespace voltaro
