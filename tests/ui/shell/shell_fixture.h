#pragma once

#include "app/window_session.h"
#include "common/settings_store.h"
#include "platform/storage/secret_store.h"
#include "platform/system/fake_local_notifications.h"
#include "support/app_world.h"
#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace voltaro::test {

// Virtual time, a fresh context and a secret store in memory (the settings keep PINs there).
class ShellTest : public VirtualTimeTest {
protected:
    ShellTest() { context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); }
    ConsoleCapture console;
};

// The application's graph under the window: a test builds it with buildGraph() and, to read what
// the window told the user, records the notifications first.
class ShellWorldTest : public AppWorldTest {
protected:
    // The graph with the stored settings read, as the launch reads them before the window opens.
    void buildGraph()
    {
        graph();
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
    }
    // Notifications go to `notifications` in the graphs built from here on.
    void recordNotifications() { backends.notifications = notifications; }
    int toldRunningInBackground() const
    {
        return static_cast<int>(
            std::count_if(notifications->added.begin(), notifications->added.end(), [](const NotificationRequest& r) {
                return r.identifier == WindowSession::runningInBackgroundNotificationIdentifier;
            }));
    }
    // Runs the application's event loop with `act` queued on `receiver` until something ends it;
    // ten seconds without an end set `timedOut` and end it with 1. Returns the loop's exit code.
    int runEventLoop(QObject* receiver, const std::function<void()>& act)
    {
        timedOut = false;
        QTimer::singleShot(0, receiver, act);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        guard.start(10000);
        return QCoreApplication::exec();
    }

    std::shared_ptr<FakeLocalNotifications> notifications = std::make_shared<FakeLocalNotifications>();
    bool timedOut = false;
};

} // namespace voltaro::test
