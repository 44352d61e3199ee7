#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace voltaro {

// A note in the user-defaults store that this application itself cut the dongle's output, so a
// later launch or background refresh knows the missing charge is its own doing.
class ChargePathMemory {
public:
    static void recordCut(const std::optional<QString>& deviceUUID);
    // Forgets a recorded cut; does nothing when none is recorded.
    static void clear(const QString& reason);
    static bool wasCutByUs(const QSet<QUuid>& devices);
};

} // namespace voltaro
