#pragma once

#include "platform/runtime/notification_center.h"

#include <vector>

namespace voltaro::test {

// Collects the user info of every post of one notification name, for its lifetime.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QString& name)
        : token_(NotificationCenter::shared().addObserver(
            name, [this](const Notification& n) { posts.push_back(n.userInfo); }))
    {
    }
    std::vector<UserInfo> posts;

private:
    ObserverToken token_;
};

} // namespace voltaro::test
