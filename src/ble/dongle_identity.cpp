/*
 * Supplies the fixed UUIDs, short ids and display names of the dongle and turns service UUID texts
 * back into short ids. The UUIDs come in a chain: short ids go into a text template, and the
 * resulting texts are parsed into BleUuid values. Each table is a function-local static, built on
 * the first call and returned by reference for the rest of the run, so one table can use another
 * whatever the order of static initialisation.
 */
#include "ble/dongle_identity.h"

namespace voltaro {

namespace DongleIdentity {

const QString& bleUUIDTemplate()
{
    static const QString value = QStringLiteral("0000xxxx-0000-1000-8000-00805f9b34fb");
    return value;
}

const std::vector<QString>& dongleServiceIDs()
{
    static const std::vector<QString> value {QStringLiteral("ffd6"), QStringLiteral("ffaa")};
    return value;
}

const std::vector<QString>& dongleServiceUUIDStrings()
{
    static const std::vector<QString> value = [] {
        std::vector<QString> out;
        // replace() edits the string in place, so it works on a copy of the template: "ffd6" gives
        // "0000ffd6-0000-1000-8000-00805f9b34fb".
        for (const QString& id : dongleServiceIDs())
            out.push_back(QString(bleUUIDTemplate()).replace(QStringLiteral("xxxx"), id));
        return out;
    }();
    return value;
}

const std::vector<BleUuid>& dongleServiceUUIDs()
{
    static const std::vector<BleUuid> value = [] {
        std::vector<BleUuid> out;
        for (const QString& text : dongleServiceUUIDStrings())
            out.push_back(BleUuid::fromString(text));
        return out;
    }();
    return value;
}

const QString& commandCharacteristicUUIDString()
{
    static const QString value = QString(bleUUIDTemplate()).replace(QStringLiteral("xxxx"), QStringLiteral("ffe1"));
    return value;
}

const BleUuid& txCharacteristicUUID()
{
    static const BleUuid value = BleUuid::fromString(commandCharacteristicUUIDString());
    return value;
}

const BleUuid& rxCharacteristicUUID()
{
    static const BleUuid value = BleUuid::fromString(commandCharacteristicUUIDString());
    return value;
}

const std::map<QString, QString>& deviceTypeDisplayNames()
{
    static const std::map<QString, QString> value {
        {QStringLiteral("ffd6"), QStringLiteral("Voltaro C for Notebooks")},
        {QStringLiteral("ffaa"), QStringLiteral("Voltaro C Notebooks Power Probe")},
    };
    return value;
}

const QSet<QString>& ownServiceIDs()
{
    static const QSet<QString> value {
        QStringLiteral("ffd0"),
        QStringLiteral("ffd1"),
        QStringLiteral("ffd2"),
        QStringLiteral("ffd3"),
        QStringLiteral("ffd4"),
        QStringLiteral("ffd5"),
        QStringLiteral("ffe0"),
        QStringLiteral("ffee"),
        QStringLiteral("ffef"),
    };
    return value;
}

const QSet<QString>& powerDeliveryServiceIDs()
{
    static const QSet<QString> value {QStringLiteral("ffd6"), QStringLiteral("ffaa")};
    return value;
}

std::optional<QString> deviceTypeDisplayName(const QString& shortID)
{
    const auto& names = deviceTypeDisplayNames();
    // The keys are lower-case and the lookup is exact, so "FFD6" or a full UUID text finds nothing
    // until shortServiceID has reduced it.
    auto it = names.find(shortID);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

QString shortServiceID(const QString& uuidText)
{
    const QString text = uuidText.toLower();
    // This test comes before the dash rule, which would cut "0000ffd6-0000-1000-8000-00805f9b34fb"
    // to "0000ffd6" instead of "ffd6".
    if (text.startsWith(QStringLiteral("0000")) && text.contains(QStringLiteral("-0000-1000-8000-00805f9b34fb")))
        return text.mid(4, 4);
    const qsizetype dash = text.indexOf(u'-');
    if (dash >= 0)
        return text.left(dash);
    return text;
}

} // namespace DongleIdentity

bool isPowerDeliveryDeviceType(const std::optional<QString>& deviceType)
{
    if (!deviceType)
        return false;
    const QString lower = deviceType->toLower();
    if (lower.isEmpty())
        return false;
    // A substring match lets "FFAA" and the full UUID text around it both pass without a call to
    // shortServiceID.
    for (const QString& id : DongleIdentity::powerDeliveryServiceIDs())
        if (lower.contains(id))
            return true;
    return false;
}

} // namespace voltaro
