#pragma once

#include "platform/runtime/task.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace voltaro {

// One value the dongle pushed; `characteristic` in the full upper-case form.
struct OtaNotification {
    QString characteristic;
    QByteArray value;
};

// An open link to a dongle, as the update procedure and the update checker use it. Identifiers
// may be given short, 32-bit or full, in either case. Failures are OadErrors carried in Error: a
// time-out is always timeout, a lost or closed link always disconnected. Operations run one at a
// time. Whoever connected must close(), on every path.
class OtaConnection {
public:
    virtual ~OtaConnection() = default;

    virtual std::optional<QString> name() const = 0;
    virtual bool hasService(const QString& uuid) const = 0;
    virtual bool hasCharacteristic(const QString& uuid) const = 0;
    virtual Task<void> enableNotifications(QString characteristic, double timeout) = 0;
    virtual Task<void> write(QByteArray value, QString characteristic, bool withResponse, double timeout) = 0;
    virtual Task<QByteArray> read(QString characteristic, double timeout) = 0;
    // The oldest queued notification; once the link is gone, what is queued first, then disconnected.
    virtual Task<OtaNotification> next(double timeout) = 0;
    // True as soon as the link is gone (dropped or closed), false if it is still up at the time-out.
    virtual Task<bool> waitUntilGone(double timeout) = 0;
    virtual void prepareForTransfer() { }
    virtual void close() = 0;
};

// Opens links to one peripheral, named by its identifier text.
class OtaTransport {
public:
    virtual ~OtaTransport() = default;
    // Returns once the link is up and every service and characteristic is discovered; on failure
    // nothing is left open.
    virtual Task<std::shared_ptr<OtaConnection>> connect(QString peripheralId, double timeout) = 0;
};

} // namespace voltaro
