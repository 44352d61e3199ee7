/*
 * Lets a second start, the launcher or the desktop reach a running process over the session bus.
 * SingleInstance::claim either takes the application id or sends its owner the call that
 * handOverCall built from the arguments. In the owner, the adaptor's slots pass such a call to the
 * current AppDelegate. They can be reached once publishOnSessionBus has put the service object
 * carrying the adaptor on the bus.
 */
#include "app/application_bus.h"

#include "app/app_delegate.h"
#include "automation/automation_dbus_service.h"
#include "common/voltaro_logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace voltaro {

ApplicationBusAdaptor::ApplicationBusAdaptor(QObject* object)
    : QDBusAbstractAdaptor(object)
{
}

void ApplicationBusAdaptor::Activate(const QVariantMap&)
{
    if (auto* delegate = AppDelegate::current())
        delegate->activate();
}

void ApplicationBusAdaptor::Open(const QStringList& uris, const QVariantMap&)
{
    auto* delegate = AppDelegate::current();
    if (!delegate)
        return;
    for (const QString& uri : uris)
        delegate->open(QUrl(uri));
}

void ApplicationBusAdaptor::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&)
{
    if (auto* delegate = AppDelegate::current())
        delegate->activateAction(name);
}

QList<QUrl> SingleInstance::links(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        // QUrl lowercases the scheme, so "VOLTARO:x" counts as a link too, while "--show" has no
        // scheme and is dropped.
        const QUrl url(argument);
        if (url.scheme() == QLatin1String("voltaro"))
            urls.append(url);
    }
    return urls;
}

std::optional<QDBusMessage> SingleInstance::handOverCall(const QStringList& arguments)
{
    const auto urls = links(arguments);
    // Links win over "--show": given both, the call is Open.
    if (!urls.isEmpty()) {
        QStringList uris;
        for (const auto& url : urls)
            uris.append(url.toString(QUrl::FullyEncoded));
        auto call = QDBusMessage::createMethodCall(applicationId, objectPath, interface, QStringLiteral("Open"));
        call << uris << QVariantMap {};
        return call;
    }
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("--show"))) {
        auto call = QDBusMessage::createMethodCall(applicationId, objectPath, interface, QStringLiteral("Activate"));
        call << QVariantMap {};
        return call;
    }
    return std::nullopt;
}

SingleInstance::Role SingleInstance::claim(QDBusConnection bus, const QStringList& arguments)
{
    if (!bus.isConnected() || !bus.interface())
        return Role::noBus;
    // Without queueing, a taken id is refused at once; a queued start could become owner later,
    // after handing its request over.
    const auto reply = bus.interface()->registerService(
        applicationId, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Role::primary;
    const auto call = handOverCall(arguments);
    if (!call)
        return Role::handedOver; // the running one already does what this start asked for
    // Blocks for up to 10 s; an error or a timeout is not a ReplyMessage and gives unanswered.
    const QDBusMessage answer = bus.call(*call, QDBus::Block, 10000);
    return answer.type() == QDBusMessage::ReplyMessage ? Role::handedOver : Role::unanswered;
}

std::unique_ptr<AutomationDBusService> publishOnSessionBus()
{
    auto service = std::make_unique<AutomationDBusService>(QDBusConnection::sessionBus());
    // Attached before publish, so the object already has this interface when it is offered.
    new ApplicationBusAdaptor(service.get()); // owned by the exported object
    if (QString error; !service->publish(error)) {
        VoltaroLogger::warning(QStringLiteral("voltaro ctl cannot reach this run: ") + error, LogCategory::app);
        return nullptr;
    }
    return service;
}

} // namespace voltaro
