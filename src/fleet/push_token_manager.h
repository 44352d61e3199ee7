#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// The push-token side of the fleet link. This platform has no push service, so no token ever
// arrives: setup() does nothing, nothing is written under "FCMToken", and the fleet learns of
// changes through its poller instead. A token left by an older installation is still read.
class PushTokenManager {
public:
    static inline const QString tokenDefaultsKey = QStringLiteral("FCMToken");

    void setup() { didSetup_ = true; }
    bool didSetup() const { return didSetup_; }

    // The stored token when present and non-empty.
    static std::optional<QString> storedToken();

private:
    bool didSetup_ = false;
};

} // namespace voltaro
