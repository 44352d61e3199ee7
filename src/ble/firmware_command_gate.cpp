/*
 * Decides from the four-character name of an AT command, and for some names from the reported
 * firmware version, whether a dongle may be sent it. firmwareAccepts checks PDMO arguments first,
 * then the names that need no version, then the minimum versions, and lets through whatever none
 * of these covers.
 */
#include "ble/firmware_command_gate.h"

#include <QStringList>
#include <algorithm>

namespace voltaro::FirmwareCommandGate {

const QSet<QString>& alwaysSupportedCommands()
{
    static const QSet<QString> value = [] {
        // The space that ends a piece keeps the names apart where the pieces join; without it
        // "DISC" and "ERRS" would become one entry that no four-character name matches.
        const QStringList names
            = QStringLiteral("AAUT ADCX AFTC APLN AUTO AVGT BEFC BLEV BROA CAPA CCVO COLD CPUD DATE DFNA DISC "
                             "ERRS FET1 FET2 FWVR HALF HLEN HPWR HWSM HWVR IBCN IBMN INJP ISPD LEDB LOCK LPWR "
                             "MAXV NAME OADI OADP PAFT PBEF PDAT PDCP PDMO PERS PINC PIO2 PIO3 PLEN POWE PWGA "
                             "PWMT QCON REMD RESE RETR SCHD SERI SLOP SPIN STAB STAT STLH TEST TMCH TMOF TMON "
                             "VLTS VOLT WDOG")
                  .split(u' ');
        return QSet<QString>(names.begin(), names.end());
    }();
    return value;
}

const std::map<QString, std::int64_t>& minimumFirmwareVersions()
{
    static const std::map<QString, std::int64_t> value {
        {QStringLiteral("DFU1"), 13},
        {QStringLiteral("LANC"), 31},
        {QStringLiteral("LBND"), 31},
        {QStringLiteral("LDLN"), 31},
        {QStringLiteral("LPRF"), 31},
        {QStringLiteral("LRNG"), 31},
        {QStringLiteral("LROW"), 31},
        {QStringLiteral("LSTA"), 31},
        {QStringLiteral("PDDG"), 31},
        {QStringLiteral("PDRC"), 31},
        {QStringLiteral("VBUS"), 31},
        {QStringLiteral("VSEN"), 31},
        {QStringLiteral("PDLK"), 35},
    };
    return value;
}

const std::vector<QString>& pdmoArguments()
{
    static const std::vector<QString> value {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    return value;
}

const QSet<QString>& chargeDeadlineCommandNames()
{
    static const QSet<QString> value {QStringLiteral("LDLN")};
    return value;
}

bool firmwareAccepts(const QString& command, std::optional<std::int64_t> firmwareVersion)
{
    const QString prefix = QStringLiteral("AT+");
    if (!command.startsWith(prefix) || command.size() - prefix.size() < 4)
        return true;
    const QString name = command.mid(3, 4);
    // PDMO is also in the always-supported set, so its argument has to be checked before that
    // lookup: "AT+PDMO2" and "AT+PDMO?" pass, "AT+PDMO3" and a bare "AT+PDMO" do not.
    if (name == QStringLiteral("PDMO")) {
        const QString argument = command.mid(7);
        const auto& allowed = pdmoArguments();
        if (argument != QStringLiteral("?") && std::find(allowed.begin(), allowed.end(), argument) == allowed.end())
            return false;
    }
    if (alwaysSupportedCommands().contains(name))
        return true;
    const auto& minimums = minimumFirmwareVersions();
    // An unreported version fails here: LROW needs 31, so version 30 and no version are both
    // refused.
    if (auto it = minimums.find(name); it != minimums.end())
        return firmwareVersion && *firmwareVersion >= it->second;
    return true;
}

} // namespace voltaro::FirmwareCommandGate
