#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace voltaro {

// Tells when an adapter appears on or disappears from BlueZ (its object manager's
// InterfacesAdded/InterfacesRemoved for an adapter object), so the adapter state follows a USB
// dongle being plugged in or pulled without a restart. Qt's local device only looks once.
// The properties of every org.bluez.Device1 object in a reply to the object manager's
// GetManagedObjects (a{oa{sa{sv}}}); none for an error or an empty reply.
std::vector<QVariantMap> bluezDevices(const QDBusMessage& managedObjectsReply);

class BluezAdapterWatch : public QObject {
    Q_OBJECT
public:
    explicit BluezAdapterWatch(std::function<void()> onChange);

private slots:
    void interfacesChanged(const QDBusMessage& message);

private:
    std::function<void()> onChange_;
};

} // namespace voltaro
