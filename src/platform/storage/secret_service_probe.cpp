/*
 * Asks the Secret Service over D-Bus with blocking calls, each bounded by a timeout. answers()
 * tests whether the service replies at all; defaultCollectionLocked() resolves the "default" alias
 * to a collection path, then reads that collection's Locked property. Failures come back as false
 * or an empty optional, without a reason.
 */
#include "platform/storage/secret_service_probe.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace voltaro {

namespace {

// Applies to each call: the lock check makes two, so it can block for about 10 s.
constexpr int kCallTimeoutMs = 5000;

} // namespace

SecretServiceProbe::SecretServiceProbe(QDBusConnection bus)
    : bus_(std::move(bus))
{
}

bool SecretServiceProbe::answers() const
{
    if (!bus_.isConnected())
        return false;
    // A ping starts the service when the bus knows how to, and fails when nothing answers: being
    // installed is not enough.
    const auto ping
        = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    return bus_.call(ping, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

std::optional<bool> SecretServiceProbe::defaultCollectionLocked() const
{
    if (!bus_.isConnected())
        return std::nullopt;
    auto alias
        = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> path = bus_.call(alias, QDBus::Block, kCallTimeoutMs);
    // The service answers "/" when the alias names no collection, so there is no lock state to ask
    // for.
    if (!path.isValid() || path.value().path() == QLatin1String("/"))
        return std::nullopt;
    auto get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path.value().path(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> locked = bus_.call(get, QDBus::Block, kCallTimeoutMs);
    // The type is checked because toBool() converts other types too, which would give a made-up
    // answer instead of none.
    if (!locked.isValid() || locked.value().variant().typeId() != QMetaType::Bool)
        return std::nullopt;
    return locked.value().variant().toBool();
}

} // namespace voltaro
