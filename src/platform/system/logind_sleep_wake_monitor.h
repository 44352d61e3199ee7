#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/system/logind_inhibitor.h"
#include "platform/system/sleep_wake_monitor.h"

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

// Sleep and wake from logind's PrepareForSleep signal, and a shutdown from PrepareForShutdown. While
// anyone is registered it holds a "delay" inhibitor of both, so that the work the handlers start
// before the sleep or the shutdown (commands to the dongle) can go out. The lock goes once that work
// is done (the handlers' deferrals are dropped) or shortly before logind's own delay runs out
// (preSleepDeadline()), and is taken again only after the wake (or a shutdown called off): a lock
// taken between PrepareFor...(true) and (false) would hold the system off for logind's whole maximum
// delay. The calls to logind never wait on the main thread.
class LogindSleepWakeMonitor : public QObject, public SleepWakeMonitor {
    Q_OBJECT
public:
    // The longest the pre-sleep work may hold the sleep off: logind's InhibitDelayMaxUSec, read at
    // the first registration (its default until logind answered), less a margin, so that the lock
    // goes before logind gives up on it.
    double preSleepDeadline() const { return sleepDeadlineWithin(inhibitDelay_); }
    double inhibitDelay() const { return inhibitDelay_; }

    explicit LogindSleepWakeMonitor(QDBusConnection bus = QDBusConnection::systemBus());
    ~LogindSleepWakeMonitor() override;

    std::unique_ptr<SleepWakeRegistration> registerForSystemPowerEvents(Handler handler) override;
    std::shared_ptr<SleepDeferral> deferSleep() override;

    bool holdsDelayInhibitor() const { return inhibitor_.has_value(); }

public slots:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    class Registration;
    class Deferral;
    void unregister(int id);
    void requestInhibitor();
    void readInhibitDelay();
    void deferralEnded(std::uint64_t sleep);
    void prepare(bool start, SystemPowerEvent event);
    // The pre-sleep work is done or out of time: let the system sleep.
    void releaseForSleep();

    QDBusConnection bus_;
    bool connected_ = false;
    std::map<int, Handler> handlers_;
    int nextId_ = 1;
    std::optional<LogindInhibitor> inhibitor_;
    bool requestPending_ = false;
    double inhibitDelay_ = kDefaultSleepInhibitDelay;
    bool preparingForSleep_ = false; // between PrepareForSleep (or PrepareForShutdown) true and false
    std::uint64_t sleep_ = 0; // counts the signals; a deferral belongs to one
    int deferrals_ = 0; // deferrals of the current sleep still held
    bool delivering_ = false; // the handlers of a signal are running
    WorkItem deadline_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
