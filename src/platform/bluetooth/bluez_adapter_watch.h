#pragma once

#include <QDBusMessage>
#include <QObject>
#include <functional>

namespace voltaro {

// Tells when an adapter appears on or disappears from BlueZ (its object manager's
// InterfacesAdded/InterfacesRemoved for an adapter object), so the adapter state follows a USB
// dongle being plugged in or pulled without a restart. Qt's local device only looks once.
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
