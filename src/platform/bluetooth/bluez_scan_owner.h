#pragma once

#include "platform/bluetooth/ble_scan_registry.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QObject>
#include <QSet>
#include <functional>
#include <map>
#include <memory>

namespace voltaro {

// The one discovery agent of the process. Centrals register a listener with their filter; the
// agent runs while any listener is registered and hears every advertisement, which each listener
// filters for itself. A second scanner therefore never stops or narrows the first one's scan.
class BluezScanOwner {
public:
    using Token = BleScanRegistry::Token;
    using Listener = std::function<void(const QBluetoothDeviceInfo& info)>;
    using ErrorListener = std::function<void(QBluetoothDeviceDiscoveryAgent::Error error)>;

    static BluezScanOwner& instance();

    Token start(
        std::optional<std::vector<BleUuid>> filter, bool allowDuplicates, Listener listener, ErrorListener onError);
    void stop(Token token);

private:
    BluezScanOwner();
    void ensureAgent();
    void dispatch(const QBluetoothDeviceInfo& info);

    QObject context_;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent_;
    BleScanRegistry registry_;
    std::map<Token, std::pair<Listener, ErrorListener>> listeners_;
    QSet<quint64> heardThisTurn_; // addresses
};

} // namespace voltaro
