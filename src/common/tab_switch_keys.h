#pragma once

#include <QString>

namespace voltaro::NotificationKeys {

// With switchTabBarIndex, besides its index: the switch happens only while this tab is shown. A
// switch nobody asked for leaves a user who is elsewhere where they are.
inline const QString onlyFromTab = QStringLiteral("onlyFromTab");

} // namespace voltaro::NotificationKeys
