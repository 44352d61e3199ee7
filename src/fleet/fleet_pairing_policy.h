#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace voltaro {

struct FleetEndpoint;

// The fleet link's pure rules and value records: no state, every answer a function of its
// arguments. JSON values come in as nlohmann::json; "absent" is a null optional.
namespace FleetPairingPolicy {

using Json = nlohmann::json;

// ---- The settings the fleet reads and sets, in their fixed key order ----

struct SettingsBundle {
    std::optional<int> chargeLimit;
    std::optional<int> allowedChargeDrop;
    std::optional<int> defaultChargingLimit;
    std::optional<int> cutoffThermalState;
    std::optional<bool> topOffEnabled;
    std::optional<bool> chargingSchedulerEnabled;
    std::optional<bool> bufferedDischargeWhilePaused;
    std::optional<bool> coldUnplugDetection;
    std::optional<int> powerDeliveryMode;
    std::optional<bool> soundAlarmWhenTargetReached;

    bool operator==(const SettingsBundle&) const = default;

    using Value = std::variant<int, bool>;
    std::vector<std::pair<QString, Value>> setEntries() const;
    QStringList setKeys() const;
    Json jsonObject() const;
    // "charge_limit=80;top_off_enabled=true": empty when nothing is set.
    QString signature() const;
    // Every field this bundle sets has the same value in `current`.
    bool isSatisfied(const SettingsBundle& current) const;
};

// The ten keys, in order.
const QStringList& settingsKeys();

struct ParsedSettingsBundle {
    SettingsBundle bundle;
    QStringList ignoredKeys; // sorted, no duplicates
    bool operator==(const ParsedSettingsBundle&) const = default;
};

struct DesiredSettingsContext {
    std::optional<QString> signature;
    bool alreadySatisfied = false;
    bool applicationInFlight = false;
    bool isFollowUpReport = false;
    std::optional<QString> lastAppliedSignature;
    double secondsSinceLastApply = 0;
};

struct Telemetry {
    std::optional<double> volts;
    std::optional<double> amps;
    std::optional<double> watts;
    std::optional<double> pdVolts;
    std::optional<int> thermalState;
    bool operator==(const Telemetry&) const = default;
};

struct MaterialState {
    std::optional<int> batteryLevel;
    std::optional<bool> charging;
    std::optional<bool> plugged;
    bool connected = false;
    int chargeLimit = 100;
    std::optional<QString> voltaroName;
    std::optional<QString> voltaroSerial;
    SettingsBundle settings;
    bool operator==(const MaterialState&) const = default;
};

struct DeviceInfoEntry {
    QString label;
    QString value;
    bool operator==(const DeviceInfoEntry&) const = default;
};

// ---- Value coercions (absent in, absent out) ----

std::optional<int> parseChargeLimit(const std::optional<Json>& value);
std::optional<std::int64_t> coerceInt(const std::optional<Json>& value);
std::optional<bool> coerceBool(const std::optional<Json>& value);
// A JSON object, or a text holding one; anything else gives nothing.
std::optional<ParsedSettingsBundle> parseSettingsBundle(const std::optional<Json>& value);

bool shouldApplyDesiredSettings(const DesiredSettingsContext& context);
// (already completed, the new last completed signature).
std::pair<bool, std::optional<QString>> reconcileCompletedSignature(
    const std::optional<QString>& echoed, const std::optional<QString>& lastCompleted);

// ---- The API base and pairing input ----

// The built-in API base: https://<fleet host>/api/v1/fleet (with the endpoint's port when not 443).
QString defaultAPIBase(const FleetEndpoint& endpoint);
// The base a pairing payload may name: https on the fleet host (or a subdomain), no user info,
// only the endpoint's port. Absent or blank gives the default; anything else refused gives none.
std::optional<QString> validatedAPIBase(const std::optional<QString>& input, const FleetEndpoint& endpoint);

const QString& pairingCodeAlphabet();
std::optional<QString> normalizedPairingCode(const QString& text);
struct PairingInput {
    QString code;
    QString apiBase;
    bool operator==(const PairingInput&) const = default;
};
std::optional<PairingInput> parsePairingInput(const QString& text, const FleetEndpoint& endpoint);

// ---- The host description ----

const QStringList& advertisedSettingsKeys();
const QStringList& unadvertisedSettingsKeys();
QStringList capabilities();
std::optional<QString> phoneID(const std::optional<QString>& vendorIdentifier);
std::optional<DeviceInfoEntry> deviceInfoEntry(const QString& label, const std::optional<Json>& value);
std::vector<DeviceInfoEntry> deviceInfoEntries(const std::optional<QString>& firmware,
    const std::optional<QString>& hardwareRevision, const std::optional<QString>& maxPDVoltage);
Json deviceInfoPayload(const std::vector<DeviceInfoEntry>& entries);

} // namespace FleetPairingPolicy

} // namespace voltaro
