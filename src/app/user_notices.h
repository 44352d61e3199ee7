#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace voltaro {

// The lines a person reads on the terminal of a headless or simulated run and in the journal:
// the dongle's link coming and going, control starting and ending, and each charge decision the
// history records (charging stopped at the limit, started again), as notices of the logger. The
// rest of what the subsystems log stays in the log files. One per running application.
class UserNotices {
public:
    UserNotices();
    ~UserNotices();
    UserNotices(const UserNotices&) = delete;
    UserNotices& operator=(const UserNotices&) = delete;

private:
    void linkChanged(bool connected);
    void engineChanged(bool running);
    void chargeEventsChanged();

    Subscription link_;
    std::vector<ObserverToken> observers_;
    std::optional<bool> connected_;
    QString dongleName_;
    QUuid dongleId_;
    bool controlling_ = false;
    std::optional<std::int64_t> lastEventSerial_;
};

} // namespace voltaro
