/*
 * Names power commands as text, finds the registered CommandLayerServices through the current
 * AppContext, and offers plain functions that an implementation of it can forward to. Two of these
 * hand over to the plug-event functions of the enclosing namespace, one reads the host adapter's
 * voltage and one posts a notification. No state is kept here, so shared() relies on the service
 * having been registered beforehand.
 */
#include "engine/services/engine_commands_services.h"

#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/events/plug_event_handlers.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/system/local_notifications.h"

#include <QVariant>
#include <cmath>

namespace voltaro {

QString powerCmdName(PowerCmd command)
{
    switch (command) {
    case PowerCmd::pdmo2:
        return QStringLiteral("pdmo2");
    case PowerCmd::pdmo1:
        return QStringLiteral("pdmo1");
    case PowerCmd::pio20:
        return QStringLiteral("pio20");
    case PowerCmd::pio21:
        return QStringLiteral("pio21");
    }
    // Reached only by a value outside the enumerators, which then reads as pio21.
    return QStringLiteral("pio21");
}

CommandLayerServices& CommandLayerServices::shared()
{
    return AppContext::current().require<CommandLayerServices>();
}

namespace command_layer {

void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin)
{
    // The qualifier is needed: the bare name would also find this wrapper.
    voltaro::noteSelfCommandedPowerOn(engine, command, origin);
}

void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin)
{
    voltaro::cancelStalePlugConfirmation(engine, command, origin);
}

std::optional<int> hostAdapterMillivolts()
{
    // Hosts without USB-C power data give no adapter details: then only the dongle's own verdict counts.
    const std::optional<QVariantMap> details = PowerSourceProvider::shared().externalPowerAdapterDetails();
    if (!details)
        return std::nullopt;
    for (const char* key : {"AdapterVoltage", "Voltage"}) {
        const QVariant value = details->value(QString::fromLatin1(key));
        if (!value.isValid() || value.typeId() == QMetaType::Bool)
            continue;
        bool ok = false;
        const double millivolts = value.toDouble(&ok);
        // An unusable value moves on to the next key: "AdapterVoltage" 0 with "Voltage" 20000
        // gives 20000. The upper bound also keeps the rounded result within int.
        if (ok && std::isfinite(millivolts) && millivolts > 0 && millivolts < 1e6)
            return static_cast<int>(std::lround(millivolts));
    }
    return std::nullopt;
}

void showDesktopNotification(const QString& identifier, const QString& title, const QString& body,
    std::function<void(std::optional<QString>)> completion)
{
    // The desktop service replaces a shown notification with the same identifier.
    NotificationRequest request;
    request.identifier = identifier;
    request.content.title = title;
    request.content.body = body;
    request.content.defaultSound = true;
    LocalNotifications::shared().add(request, [completion = std::move(completion)](std::optional<QString> error) {
        // Calling an empty std::function throws, so a caller may pass none.
        if (completion)
            completion(std::move(error));
    });
}

} // namespace command_layer

} // namespace voltaro
