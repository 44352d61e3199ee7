#pragma once

#include "automation/automation_intents.h"
#include "platform/runtime/task.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <list>

namespace voltaro {

// The automation interface of the running application on the session bus: the six automation
// actions answer with their sentence (a failed one with a D-Bus error carrying the sentence), and
// the status queries with their values. Connect answers late (a delayed reply): it may wait 30 s
// for the dongle, longer than the bus's default call time-out, so clients set their own.
class AutomationDBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.voltaro.app.Automation")

public:
    static inline const QString kServiceName = QStringLiteral("com.voltaro.app");
    static inline const QString kObjectPath = QStringLiteral("/com/voltaro/app");
    static inline const QString kInterface = QStringLiteral("com.voltaro.app.Automation");
    // "com.voltaro.app.Automation.Error." + the failure's name with a capital ("NotConnected").
    static QString errorName(const QString& failure);

    explicit AutomationDBusService(QDBusConnection connection);
    ~AutomationDBusService() override;

    // Exports the object and, with `claimName`, takes the well-known name; false with the reason
    // when either is refused (another Voltaro owns the name).
    bool publish(QString& error, bool claimName = true);

    // On the session bus, for the running application; logs and returns null when refused.
    static std::unique_ptr<AutomationDBusService> startOnSessionBus();

public Q_SLOTS:
    QString Connect();
    QString StartCharging();
    QString StopCharging(bool allowBufferedDischarge);
    QString SetChargeLimit(int limit);
    QString SetPowerMode(const QString& mode);
    QString SetBufferedDischargeMode(bool enable);

    int BatteryLevel();
    bool IsConnected();
    QString ConnectedDeviceIdentifier(); // empty when none
    QString PowerMode(); // "basic", "fullPD", "halfPD", or empty when none
    bool BufferedDischargeMode(bool& enabled); // returns whether it is known
    QString ChargingStatus();
    QString DeviceStatusJSON();
    QString SchedulerStatusJSON();

private:
    QString answer(const IntentDialog& dialog);

    QDBusConnection connection_;
    bool published_ = false;
    bool ownsName_ = false;
    std::list<Task<IntentDialog>> pending_; // delayed replies still running
};

} // namespace voltaro
