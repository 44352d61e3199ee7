/*
 * Exposes the automation actions and status queries as D-Bus slots. publish exports the object and
 * then claims the name, and the destructor undoes whichever of the two succeeded. The actions run
 * an intent and hand its dialog to answer, which turns a failure into an error reply, while the
 * queries read VoltaroMCPBridge directly. Connect is the exception: it keeps a task in pending_
 * and sends its own reply when the task ends.
 */
#include "automation/automation_dbus_service.h"

#include "automation/voltaro_mcp_bridge.h"
#include "common/voltaro_logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace voltaro {

QString AutomationDBusService::errorName(const QString& failure)
{
    QString name = failure;
    // Keeps the index below off an empty string. "notConnected" becomes
    // "com.voltaro.app.Automation.Error.NotConnected".
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return kInterface + QStringLiteral(".Error.") + name;
}

AutomationDBusService::AutomationDBusService(QDBusConnection connection)
    : connection_(std::move(connection))
{
}

AutomationDBusService::~AutomationDBusService()
{
    // The two flags are separate because publish can stop halfway: when the name was refused, the
    // object still has to be withdrawn, and the name belongs to someone else.
    if (published_)
        connection_.unregisterObject(kObjectPath);
    if (ownsName_)
        connection_.unregisterService(kServiceName);
    // Calls still waiting get no answer; their tasks stop with the list.
}

bool AutomationDBusService::publish(QString& error, bool claimName)
{
    if (!connection_.isConnected()) {
        error = QStringLiteral("no session bus");
        return false;
    }
    // ExportAllSlots makes the public slots the bus interface: adding one adds a remote method,
    // and changing a signature changes what clients must send. The object goes first so that a
    // client which sees the name also finds the object.
    if (!connection_.registerObject(
            kObjectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAdaptors)) {
        error = QStringLiteral("the object path %1 is taken").arg(kObjectPath);
        return false;
    }
    published_ = true;
    if (claimName) {
        if (!connection_.registerService(kServiceName)) {
            error = QStringLiteral("%1 is owned by another process (is Voltaro already running?)").arg(kServiceName);
            return false;
        }
        ownsName_ = true;
    }
    return true;
}

std::unique_ptr<AutomationDBusService> AutomationDBusService::startOnSessionBus()
{
    auto service = std::make_unique<AutomationDBusService>(QDBusConnection::sessionBus());
    QString error;
    if (!service->publish(error)) {
        VoltaroLogger::error(QStringLiteral("Automation interface not available: ") + error, LogCategory::app);
        // Dropping the service here also withdraws the object if it was exported before the name
        // was refused.
        return nullptr;
    }
    return service;
}

// sendErrorReply answers the D-Bus call being handled and suppresses the normal reply, so the text
// returned after a failure is not sent a second time. A failing dialog therefore needs a slot that
// was invoked over D-Bus.
QString AutomationDBusService::answer(const IntentDialog& dialog)
{
    if (!dialog.ok())
        sendErrorReply(errorName(*dialog.failure), dialog.text);
    return dialog.text;
}

QString AutomationDBusService::Connect()
{
    // Stops Qt from replying with the empty string returned below; the callback sends the real
    // answer.
    setDelayedReply(true);
    // message() is only valid during the call, so the callback keeps its own copy to reply to.
    const QDBusMessage request = message();
    pending_.push_back(intents::connectToDevice());
    // A list keeps the iterators to its other elements valid when one is added or erased.
    // Overlapping Connect calls can therefore each hold on to their own entry; a vector would
    // break this when it grows.
    auto task = std::prev(pending_.end());
    task->start([this, request, task](Result<IntentDialog> outcome) {
        // connectToDevice words a failed connection itself and returns it as a dialog. This covers
        // an error of the task itself, so that the client gets an answer in that case too.
        const IntentDialog dialog = outcome.ok()
            ? outcome.value()
            : IntentDialog {
                QStringLiteral("An unexpected error occurred while connecting: ") + userDescription(outcome.error()),
                QStringLiteral("failed")};
        connection_.send(dialog.ok() ? request.createReply(dialog.text)
                                     : request.createErrorReply(errorName(*dialog.failure), dialog.text));
        pending_.erase(task); // allowed here, and the last thing done
    });
    return {};
}

QString AutomationDBusService::StartCharging()
{
    return answer(intents::startCharging());
}

QString AutomationDBusService::StopCharging(bool allowBufferedDischarge)
{
    return answer(intents::stopCharging(allowBufferedDischarge));
}

QString AutomationDBusService::SetChargeLimit(int limit)
{
    return answer(intents::setChargeLimit(limit));
}

QString AutomationDBusService::SetPowerMode(const QString& mode)
{
    const auto option = powerModeOptionFromRawValue(mode);
    // An unknown word is answered here, before any intent runs, under the error name ending in
    // ".InvalidArgument".
    if (!option)
        return answer({QStringLiteral("Unknown power mode %1: choose basic, fullPD or halfPD.").arg(echoedInput(mode)),
            QStringLiteral("invalidArgument")});
    return answer(intents::setPowerMode(*option));
}

QString AutomationDBusService::SetBufferedDischargeMode(bool enable)
{
    return answer(intents::toggleBufferedDischargeMode(enable));
}

int AutomationDBusService::BatteryLevel()
{
    return VoltaroMCPBridge::shared().batteryLevel();
}

bool AutomationDBusService::IsConnected()
{
    return VoltaroMCPBridge::shared().isConnected();
}

QString AutomationDBusService::ConnectedDeviceIdentifier()
{
    const auto identifier = VoltaroMCPBridge::shared().connectedDeviceIdentifier();
    return identifier ? uuidText(*identifier) : QString();
}

QString AutomationDBusService::PowerMode()
{
    const auto mode = VoltaroMCPBridge::shared().powerMode();
    return mode ? mcpPowerModeRawValue(*mode) : QString();
}

bool AutomationDBusService::BufferedDischargeMode(bool& enabled)
{
    // Qt sends the return value first and `enabled` second. An unknown mode gives false for both,
    // so a client has to read the first before it trusts the second.
    const auto mode = VoltaroMCPBridge::shared().bufferedDischargeMode();
    enabled = mode.value_or(false);
    return mode.has_value();
}

QString AutomationDBusService::ChargingStatus()
{
    return VoltaroMCPBridge::shared().chargingStatusText();
}

QString AutomationDBusService::DeviceStatusJSON()
{
    return VoltaroMCPBridge::shared().deviceStatusJSON();
}

QString AutomationDBusService::SchedulerStatusJSON()
{
    return VoltaroMCPBridge::shared().schedulerStatusJSON();
}

} // namespace voltaro
