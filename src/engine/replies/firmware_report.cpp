/*
 * Handles what the dongle reports about its own firmware and hardware. A firmware number decides
 * which follow-up queries go out and whether an old timer plan is cleared, with per-connection
 * flags that keep the OADI query and the clearing from being repeated. Separately, validated
 * descriptions are stored in the settings record of the selected device. Both paths check the
 * device index before using it, as it can be negative or past the end.
 */
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/replies/device_identity_validation.h"
#include "engine/services/engine_ble_link.h"

namespace voltaro {

namespace {

// Firmware from this version on reports a stuck charger itself.
constexpr int kChargerStuckReportFirmware = 35;
// Firmware before this version has no slot information.
constexpr int kSlotInfoFirmware = 12;
// Firmware in this range may keep a timer plan from before the connection.
constexpr int kStalePlanFirmwareFirst = 15;
// Both ends belong to the range: 15 and 18 are in, 14 and 19 are out.
constexpr int kStalePlanFirmwareLast = 18;

// Finds either marker anywhere in the text and in any letter case; an empty type gives false.
bool isPowerDeliveryDeviceType(const QString& deviceType)
{
    const QString lower = deviceType.toLower();
    return !lower.isEmpty() && (lower.contains(QLatin1String("ffd6")) || lower.contains(QLatin1String("ffaa")));
}

} // namespace

// The version selects the steps. Version 11 is only remembered, 16 sends the OADI query and may
// clear the timer plan, and 35 sends the PDLK query and then the OADI query.
void ControlEngine::onFirmwareVersionReported(const std::optional<QString>& payload)
{
    const QString digits = dongle::trimmedToDigits(payload.value_or(QString()));
    const std::optional<std::int64_t> parsed = dongle::parseIntegerExact(digits);
    // The number must fit an int before the cast below. A rejected report leaves the version known
    // so far untouched.
    if (!parsed || *parsed > std::numeric_limits<int>::max()) {
        VoltaroLogger::debug(
            "Ignoring OK+FWVR without a firmware number (payload: '" + payload.value_or(QStringLiteral("nil")) + "')",
            LogCategory::ble);
        return;
    }
    const int version = static_cast<int>(*parsed);
    firmwareVersionThisConnection = version;

    if (version >= kChargerStuckReportFirmware) {
        ble->sendMessage(dongle::kPDLKQuery, QStringLiteral("firmwareVersionReported"));
        VoltaroLogger::logCommand(dongle::kPDLKQuery);
    } else if (version < kSlotInfoFirmware) {
        return;
    }

    // The flag limits this query to one per connection, even if the version is reported again. The
    // PDLK query above has no flag and goes out with each qualifying report.
    if (!oadiQuerySentThisConnection) {
        oadiQuerySentThisConnection = true;
        ble->sendMessage(dongle::kOADIQuery, QStringLiteral("firmwareVersionReported"));
        VoltaroLogger::logCommand(dongle::kOADIQuery);
    }

    if (version < kStalePlanFirmwareFirst || version > kStalePlanFirmwareLast || sleepPlanClearedThisConnection)
        return;
    const SettingsArray& settings = SettingsStore::shared().settings();
    if (currentSelectedDevice < 0 || static_cast<std::size_t>(currentSelectedDevice) >= settings.size())
        return;
    if (!isPowerDeliveryDeviceType(settings[static_cast<std::size_t>(currentSelectedDevice)].deviceType))
        return;
    // Set only after the device checks have passed, so a report that arrives while no suitable
    // device is selected does not use up the one clearing of this connection.
    sleepPlanClearedThisConnection = true;
    lastSocForPWMTTMON = -1; // the next timer plan goes out anew
    ble->sendMessage(dongle::kPWMT0, QStringLiteral("clearSleepPlan"));
    VoltaroLogger::important(
        "Cleared the Voltaro's timer plan on connect (AT+PWMT0, firmware v" + QString::number(version) + ")",
        LogCategory::control);
}

void ControlEngine::storeHardwareSelfDescription(const QString& command, const std::optional<QString>& payload)
{
    SettingsStore& store = SettingsStore::shared();
    if (currentSelectedDevice < 0 || static_cast<std::size_t>(currentSelectedDevice) >= store.settings().size())
        return;
    const auto index = static_cast<std::size_t>(currentSelectedDevice);

    // A pointer to member lets the three commands share the comparison, storing and logging below;
    // each branch only picks its field and validator.
    std::optional<QString> SettingsStruct::*field = nullptr;
    std::optional<QString> value;
    if (command == QLatin1String("FWVR")) {
        field = &SettingsStruct::hardwareFirmwareVersion;
        value = validatedFirmwareVersion(payload);
    } else if (command == QLatin1String("HWVR")) {
        field = &SettingsStruct::hardwareRevision;
        value = validatedHardwareRevision(payload);
    } else if (command == QLatin1String("MAXV")) {
        field = &SettingsStruct::hardwareMaxPDVoltage;
        value = validatedMaxPDVoltage(payload);
    } else {
        return;
    }

    if (!value) {
        VoltaroLogger::debug("Ignoring OK+" + command + " without a usable value (payload: '"
                + payload.value_or(QStringLiteral("nil")) + "')",
            LogCategory::ble);
        return;
    }
    // An unchanged value is neither written nor saved, so a dongle repeating the same description
    // causes no settings writes.
    if (store.settings()[index].*field == value)
        return;
    store.modify(index, [&](SettingsStruct& record) { record.*field = value; });
    store.saveSettings(store.settings());
    VoltaroLogger::important(
        "Stored " + command + " '" + *value + "' for device index " + QString::number(index), LogCategory::ble);
}

} // namespace voltaro
