/*
 * Works out a name for the computer from small text files that the kernel exposes.
 * readHardwareModel() tries the DMI fields, then the device tree, then a fixed word, dropping
 * empty and placeholder texts on the way. marketingName() turns the resulting identifier into a
 * readable name, and modelIdentifier() decides whether that identifier comes from the environment
 * or from the hardware.
 */
#include "platform/system/hardware_identity.h"

#include <QFile>
#include <QStringList>
#include <array>
#include <utility>

namespace voltaro {

namespace {

// Serves both as the last-resort identifier and as the start of the name for an unknown family.
const QString kFallback = QStringLiteral("Computer");

QString readValue(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which meaningful() refuses, so callers need no
    // separate error check.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(256);
    // Device-tree strings end with a zero byte.
    if (const auto zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    // Drops the trailing newline and collapses inner spaces, so "Default  string\n" still matches
    // its placeholder in meaningful().
    return QString::fromUtf8(bytes).simplified();
}

// Firmware fills fields it does not know with stock texts that name nothing.
bool meaningful(const QString& value)
{
    static const QStringList placeholders = {QStringLiteral("To Be Filled By O.E.M."),
        QStringLiteral("To be filled by O.E.M."), QStringLiteral("System Product Name"),
        QStringLiteral("System Version"), QStringLiteral("System manufacturer"), QStringLiteral("Default string"),
        QStringLiteral("Not Applicable"), QStringLiteral("None"), QStringLiteral("Not Specified"),
        QStringLiteral("0123456789"), QStringLiteral("x.x"), QStringLiteral("N/A")};
    if (value.isEmpty())
        return false;
    // Whole values are compared, ignoring case: "NONE" is refused, but "None 5" is kept.
    for (const auto& p : placeholders)
        if (value.compare(p, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

} // namespace

QString HardwareIdentity::readHardwareModel(const QString& root)
{
    // Paths are joined as plain text, so an empty root reads the real system.
    const QString dmi = root + QStringLiteral("/sys/class/dmi/id/");
    // These two decide whether DMI is used at all. A vendor "Acme" with the product "Default
    // string" and an empty version falls through to the device tree.
    const QString product = readValue(dmi + QStringLiteral("product_name"));
    const QString version = readValue(dmi + QStringLiteral("product_version"));
    // A vendor alone names no model.
    if (meaningful(product) || meaningful(version)) {
        QStringList parts;
        for (const QString& value : {readValue(dmi + QStringLiteral("sys_vendor")), product, version}) {
            // "Dell Inc." then "Dell Inc. XPS 13": what is already said is not repeated.
            if (meaningful(value) && !parts.join(QLatin1Char(' ')).contains(value, Qt::CaseInsensitive))
                parts.append(value);
        }
        return parts.join(QLatin1Char(' '));
    }
    const QString board = readValue(root + QStringLiteral("/proc/device-tree/model"));
    if (meaningful(board))
        return board;
    return kFallback;
}

QString HardwareIdentity::marketingName(const QString& identifier)
{
    // The first matching prefix wins, so longer ones must precede those they begin with.
    // "MacBookPro18,3" would become "MacBook" if that entry came first. Matching is
    // case-sensitive.
    static const std::array<std::pair<QLatin1String, QLatin1String>, 7> names {{
        {QLatin1String("MacBookPro"), QLatin1String("MacBook Pro")},
        {QLatin1String("MacBookAir"), QLatin1String("MacBook Air")},
        {QLatin1String("MacBook"), QLatin1String("MacBook")},
        {QLatin1String("Macmini"), QLatin1String("Mac mini")},
        {QLatin1String("MacPro"), QLatin1String("Mac Pro")},
        {QLatin1String("iMacPro"), QLatin1String("iMac Pro")},
        {QLatin1String("iMac"), QLatin1String("iMac")},
    }};
    for (const auto& [prefix, name] : names)
        if (identifier.startsWith(prefix))
            return name;
    return kFallback + QStringLiteral(" (") + identifier + QLatin1Char(')');
}

QString HardwareIdentity::modelIdentifier()
{
    // Checked on each call and ahead of the cached value, so the override neither fills nor
    // depends on the cache.
    if (qEnvironmentVariableIsSet("SIMULATOR_MODEL_IDENTIFIER"))
        return qEnvironmentVariable("SIMULATOR_MODEL_IDENTIFIER");
    static const QString hardwareModel = readHardwareModel(QString());
    return hardwareModel;
}

QString HardwareIdentity::marketingName()
{
    return marketingName(modelIdentifier());
}

QString HardwareIdentity::modelName()
{
    return marketingName();
}

} // namespace voltaro
