/*
 * Listens on the system bus for BlueZ objects that gain or lose interfaces, and runs a callback
 * when an adapter is concerned. It also takes the device property maps out of a GetManagedObjects
 * reply. Both jobs walk D-Bus containers by hand, where each begin call needs its matching end and
 * the contents must be read in wire order.
 */
#include "platform/bluetooth/bluez_adapter_watch.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>

namespace voltaro {

namespace {

const QString kAdapterInterface = QStringLiteral("org.bluez.Adapter1");

// The interface names of an InterfacesAdded (a{sa{sv}}) or InterfacesRemoved (as) message.
QStringList interfaceNames(const QDBusMessage& message)
{
    const QVariant second = message.arguments().value(1);
    // The removed message carries a plain string list, which Qt has already decoded; the added
    // message carries a map that is still a raw QDBusArgument.
    if (second.canConvert<QStringList>() && second.userType() != qMetaTypeId<QDBusArgument>())
        return second.toStringList();
    QStringList names;
    const QDBusArgument arg = second.value<QDBusArgument>();
    // A missing or unexpected argument is not a map and yields no names.
    if (arg.currentType() != QDBusArgument::MapType)
        return names;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString name;
        QVariantMap properties;
        arg.beginMapEntry();
        // The properties are not used, but they must be read to get past them to the next entry.
        arg >> name >> properties;
        arg.endMapEntry();
        names << name;
    }
    arg.endMap();
    return names;
}

} // namespace

std::vector<QVariantMap> bluezDevices(const QDBusMessage& managedObjectsReply)
{
    std::vector<QVariantMap> devices;
    if (managedObjectsReply.type() != QDBusMessage::ReplyMessage || managedObjectsReply.arguments().isEmpty())
        return devices;
    const QDBusArgument arg = managedObjectsReply.arguments().constFirst().value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        arg.beginMapEntry();
        // The path is read only to reach the map of interfaces that follows it.
        arg >> path;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString interface;
            QVariantMap properties;
            arg.beginMapEntry();
            arg >> interface >> properties;
            arg.endMapEntry();
            if (interface == QStringLiteral("org.bluez.Device1"))
                devices.push_back(std::move(properties));
        }
        arg.endMap();
        arg.endMapEntry();
    }
    arg.endMap();
    return devices;
}

BluezAdapterWatch::BluezAdapterWatch(std::function<void()> onChange)
    : onChange_(std::move(onChange))
{
    auto bus = QDBusConnection::systemBus();
    const QString service = QStringLiteral("org.bluez");
    const QString manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    bus.connect(service, QStringLiteral("/"), manager, QStringLiteral("InterfacesAdded"), this,
        SLOT(interfacesChanged(QDBusMessage)));
    bus.connect(service, QStringLiteral("/"), manager, QStringLiteral("InterfacesRemoved"), this,
        SLOT(interfacesChanged(QDBusMessage)));
}

void BluezAdapterWatch::interfacesChanged(const QDBusMessage& message)
{
    // Other objects, such as devices found during a scan, raise the same signals, so only messages
    // that name the adapter interface count.
    if (interfaceNames(message).contains(kAdapterInterface) && onChange_)
        onChange_();
}

} // namespace voltaro
