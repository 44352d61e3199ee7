#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

namespace voltaro {

// A known dongle: the one this host connected to last.
struct PreviouslyConnectedDevice {
    QUuid uuid;
    QString name;
    Date lastConnected;
    bool hasPowerDeliveryCapability = false;
    std::optional<QString> serviceUUID; // short service id, as the caller gave it

    // Records are the same dongle when their identifiers are equal.
    bool operator==(const PreviouslyConnectedDevice& other) const { return uuid == other.uuid; }

    nlohmann::json toJson() const;
    static PreviouslyConnectedDevice fromJson(const nlohmann::json& j);
};

} // namespace voltaro
