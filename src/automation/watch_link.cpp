#include "automation/watch_link.h"

#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"

#include <QMetaType>

namespace voltaro {

void handleWatchMessage(const QVariantMap& message)
{
    const QVariant value = message.value(QStringLiteral("chargingLevel"));
    const int type = value.metaType().id();
    // Integers only: a real number, a text or a flag is not a level.
    if (type != QMetaType::Int && type != QMetaType::LongLong)
        return;
    const int level = value.toInt();
    consoleLine(QStringLiteral("Received charging level: %1").arg(level));
    UserInfo info;
    info.set<int>(QStringLiteral("chargingLevel"), level);
    NotificationCenter::shared().post(watchControllerDidReceiveChargingLevel, info);
}

} // namespace voltaro
