#pragma once

#include <QDBusConnection>
#include <optional>

namespace voltaro {

// Asks the desktop's Secret Service (org.freedesktop.secrets on the session bus) what the keychain
// library does not say: whether one answers at all, and whether the default collection is locked.
class SecretServiceProbe {
public:
    static constexpr const char* kService = "org.freedesktop.secrets";

    explicit SecretServiceProbe(QDBusConnection bus = QDBusConnection::sessionBus());

    // True when the service answers (started by the bus if need be).
    bool answers() const;
    // Whether the default collection is locked; empty when the service does not say.
    std::optional<bool> defaultCollectionLocked() const;

private:
    QDBusConnection bus_;
};

} // namespace voltaro
