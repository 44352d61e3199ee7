#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace voltaro {

class AutomationDBusService;

// org.freedesktop.Application on the application's object (/com/voltaro/app): how the desktop
// and a second start of `voltaro` reach the running one. It hands each call to the application
// delegate; without one the calls do nothing.
class ApplicationBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // `object` must be exported with its adaptors.
    explicit ApplicationBusAdaptor(QObject* object);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);
};

// One Voltaro per session: the first start owns the application id on the session bus; a later
// one hands its request over to it and ends.
class SingleInstance {
public:
    static inline const QString applicationId = QStringLiteral("com.voltaro.app");
    static inline const QString objectPath = QStringLiteral("/com/voltaro/app");
    static inline const QString interface = QStringLiteral("org.freedesktop.Application");

    enum class Role {
        primary, // this process owns the id: it runs
        handedOver, // the running one took the request: this process ends
        unanswered, // another process owns the id and did not take the request
        noBus, // no session bus: nothing to be single on, this process runs
    };

    // The call that hands `arguments` (the command line after the program name) to the running
    // instance: Open for voltaro: links, Activate for "--show" or nothing; none for a start that
    // has nothing to hand over ("--background", "--headless").
    static std::optional<QDBusMessage> handOverCall(const QStringList& arguments);
    // The voltaro: links among the arguments.
    static QList<QUrl> links(const QStringList& arguments);

    // Takes the id on `bus`, or hands the request over to its owner.
    static Role claim(QDBusConnection bus, const QStringList& arguments);
};

// `voltaro ctl`, the launcher's actions and a second start reach a run here: the automation
// interface and org.freedesktop.Application on the session bus. Where the bus refuses them the run
// goes on without them and says so once, as a warning; null then.
std::unique_ptr<AutomationDBusService> publishOnSessionBus();

} // namespace voltaro
