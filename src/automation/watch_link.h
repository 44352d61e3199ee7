#pragma once

#include <QString>
#include <QVariantMap>

namespace voltaro {

// What remains of the phone-watch link on the desktop, where no watch pairs with the computer: the
// handling of an incoming message. A message with an integer "chargingLevel" prints it and is
// posted as watchControllerDidReceiveChargingLevel {"chargingLevel"}; any other message is ignored.
// Nothing delivers watch messages on this platform and nothing observes the notification.
inline const QString watchControllerDidReceiveChargingLevel = QStringLiteral("WatchControllerDidReceiveChargingLevel");

void handleWatchMessage(const QVariantMap& message);

} // namespace voltaro
