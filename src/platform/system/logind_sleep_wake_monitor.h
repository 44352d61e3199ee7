#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/system/logind_inhibitor.h"
#include "platform/system/sleep_wake_monitor.h"

#include <QDBusConnection>
#include <QObject>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

// Sleep and wake from logind's PrepareForSleep signal. While anyone is registered it holds a
// "delay" sleep inhibitor, so that the work the handlers queue before sleep (commands to the
// dongle) can go out; the lock is released a short while after the handlers ran and taken again on
// wake. logind caps the delay itself (InhibitDelayMaxSec), so a stuck handler cannot hold sleep off.
class LogindSleepWakeMonitor : public QObject, public SleepWakeMonitor {
    Q_OBJECT
public:
    // How long the delay lock stays after the handlers of a sleep message ran.
    static constexpr double kPreSleepWorkWindow = 1.5;

    explicit LogindSleepWakeMonitor(QDBusConnection bus = QDBusConnection::systemBus());
    ~LogindSleepWakeMonitor() override;

    std::unique_ptr<SleepWakeRegistration> registerForSystemPowerEvents(Handler handler) override;

    bool holdsDelayInhibitor() const { return inhibitor_.has_value(); }

public slots:
    void onPrepareForSleep(bool start);

private:
    class Registration;
    void unregister(int id);
    void takeInhibitor();

    QDBusConnection bus_;
    bool connected_ = false;
    std::map<int, Handler> handlers_;
    int nextId_ = 1;
    std::optional<LogindInhibitor> inhibitor_;
    WorkItem release_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
