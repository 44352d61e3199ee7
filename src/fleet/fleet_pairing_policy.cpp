/*
 * Holds the rules for what is accepted from the fleet service or a pairing payload and for how
 * this host describes itself. Incoming JSON passes through the coercion helpers into a
 * SettingsBundle, whose entries give its keys, JSON form and signature; the signature then decides
 * whether echoed settings are applied again. Pairing text becomes a code plus a validated API
 * base. The functions keep no state between calls apart from constant lists, so timing and earlier
 * signatures come in as arguments.
 */
#include "fleet/fleet_pairing_policy.h"

#include "fleet/fleet_endpoint.h"
#include "platform/format/text_format.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace voltaro::FleetPairingPolicy {

namespace {

// These names are both the JSON keys that are read and written and the text inside signature(), so
// renaming one changes what is exchanged and makes old and new signatures differ.
const QString kChargeLimit = QStringLiteral("charge_limit");
const QString kAllowedChargeDrop = QStringLiteral("allowed_charge_drop");
const QString kDefaultChargingLimit = QStringLiteral("default_charging_limit");
const QString kCutoffThermalState = QStringLiteral("cutoff_thermal_state");
const QString kTopOffEnabled = QStringLiteral("top_off_enabled");
const QString kChargingSchedulerEnabled = QStringLiteral("charging_scheduler_enabled");
const QString kBufferedDischarge = QStringLiteral("buffered_discharge_while_paused");
const QString kColdUnplugDetection = QStringLiteral("cold_unplug_detection");
const QString kPowerDeliveryMode = QStringLiteral("power_delivery_mode");
const QString kSoundAlarm = QStringLiteral("sound_alarm_when_target_reached");

// A base-10 integer with an optional sign and digits only; nothing on overflow.
std::optional<std::int64_t> parseDecimalInteger(const QString& text)
{
    // The pattern allows no inner spaces, decimal point or exponent: "+80" gives 80, while "80.5"
    // and "8e1" give nothing.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // Twenty nines pass the pattern but do not fit 64 bits, so they end here as no value, not as
    // the largest one.
    if (!ok)
        return std::nullopt;
    return value;
}

// The unsigned test comes first because the JSON library's is_number_integer() is also true for
// unsigned values. One above the signed maximum is held at that maximum; a plain cast would turn
// it negative, and a later clamp would then pick the low end. Floats and booleans give nothing.
std::optional<std::int64_t> integerOf(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

template <class T> T clampTo(T value, T low, T high)
{
    return std::min(high, std::max(low, value));
}

// The value must hold a string: get<std::string>() throws on another type, so callers check
// is_string() first.
QString trimmedText(const Json& value)
{
    return QString::fromStdString(value.get<std::string>()).trimmed();
}

} // namespace

// The full set of known keys. A new setting also needs its place in setEntries(), isSatisfied()
// and parseSettingsBundle(). If it is missing here, a parsed value is still reported as ignored;
// if it is missing in isSatisfied(), a difference in it goes unnoticed.
const QStringList& settingsKeys()
{
    static const QStringList keys {kChargeLimit, kAllowedChargeDrop, kDefaultChargingLimit, kCutoffThermalState,
        kTopOffEnabled, kChargingSchedulerEnabled, kBufferedDischarge, kColdUnplugDetection, kPowerDeliveryMode,
        kSoundAlarm};
    return keys;
}

// Lists only the fields that have a value, in a fixed order. setKeys(), jsonObject() and
// signature() all build on it, so reordering the calls below changes every signature with more
// than one affected field.
std::vector<std::pair<QString, SettingsBundle::Value>> SettingsBundle::setEntries() const
{
    std::vector<std::pair<QString, Value>> entries;
    auto addInt = [&](const QString& key, const std::optional<int>& v) {
        if (v)
            entries.emplace_back(key, Value(*v));
    };
    auto addBool = [&](const QString& key, const std::optional<bool>& v) {
        if (v)
            entries.emplace_back(key, Value(*v));
    };
    addInt(kChargeLimit, chargeLimit);
    addInt(kAllowedChargeDrop, allowedChargeDrop);
    addInt(kDefaultChargingLimit, defaultChargingLimit);
    addInt(kCutoffThermalState, cutoffThermalState);
    addBool(kTopOffEnabled, topOffEnabled);
    addBool(kChargingSchedulerEnabled, chargingSchedulerEnabled);
    addBool(kBufferedDischarge, bufferedDischargeWhilePaused);
    addBool(kColdUnplugDetection, coldUnplugDetection);
    addInt(kPowerDeliveryMode, powerDeliveryMode);
    addBool(kSoundAlarm, soundAlarmWhenTargetReached);
    return entries;
}

QStringList SettingsBundle::setKeys() const
{
    QStringList keys;
    for (const auto& [key, value] : setEntries())
        keys.append(key);
    return keys;
}

Json SettingsBundle::jsonObject() const
{
    Json object = Json::object();
    for (const auto& [key, value] : setEntries()) {
        // Value holds an int or a bool. With a third alternative, std::get<bool> would throw here
        // and in signature().
        if (const int* i = std::get_if<int>(&value))
            object[key.toStdString()] = *i;
        else
            object[key.toStdString()] = std::get<bool>(value);
    }
    return object;
}

// Equal bundles give equal text: a limit of 80 with top-off on gives
// "charge_limit=80;top_off_enabled=true". A bundle with nothing set gives an empty string, which
// shouldApplyDesiredSettings() turns down.
QString SettingsBundle::signature() const
{
    QStringList pieces;
    for (const auto& [key, value] : setEntries()) {
        const QString text = std::holds_alternative<int>(value)
            ? QString::number(std::get<int>(value))
            : (std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false"));
        pieces.append(key + QLatin1Char('=') + text);
    }
    return pieces.join(QLatin1Char(';'));
}

// A field this bundle leaves unset matches anything, so an empty bundle is satisfied by every
// state. A field that is set here but unknown in current counts as a difference.
bool SettingsBundle::isSatisfied(const SettingsBundle& current) const
{
    auto same = [](const auto& wanted, const auto& have) { return !wanted || (have && *have == *wanted); };
    return same(chargeLimit, current.chargeLimit) && same(allowedChargeDrop, current.allowedChargeDrop)
        && same(defaultChargingLimit, current.defaultChargingLimit)
        && same(cutoffThermalState, current.cutoffThermalState) && same(topOffEnabled, current.topOffEnabled)
        && same(chargingSchedulerEnabled, current.chargingSchedulerEnabled)
        && same(bufferedDischargeWhilePaused, current.bufferedDischargeWhilePaused)
        && same(coldUnplugDetection, current.coldUnplugDetection) && same(powerDeliveryMode, current.powerDeliveryMode)
        && same(soundAlarmWhenTargetReached, current.soundAlarmWhenTargetReached);
}

// Numbers outside 0 to 100 are pulled to the nearer end, and fractions are cut: 120 gives 100, -5
// gives 0 and 79.9 gives 79. Text must be a whole number, so "80" works and "79.9" gives nothing.
std::optional<int> parseChargeLimit(const std::optional<Json>& value)
{
    if (!value || value->is_boolean())
        return std::nullopt;
    if (auto i = integerOf(*value))
        return static_cast<int>(clampTo<std::int64_t>(*i, 0, 100));
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        // The clamp must come before the cast, because converting a double that does not fit an
        // int is undefined behaviour.
        return static_cast<int>(std::trunc(clampTo(d, 0.0, 100.0)));
    }
    if (value->is_string()) {
        const QString text = trimmedText(*value);
        if (text.isEmpty())
            return std::nullopt;
        if (auto i = parseDecimalInteger(text))
            return static_cast<int>(clampTo<std::int64_t>(*i, 0, 100));
    }
    return std::nullopt;
}

std::optional<std::int64_t> coerceInt(const std::optional<Json>& value)
{
    if (!value || value->is_boolean())
        return std::nullopt;
    if (auto i = integerOf(*value))
        return i;
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(clampTo(d, -1000000.0, 1000000.0)));
    }
    if (value->is_string()) {
        const QString text = trimmedText(*value);
        if (text.isEmpty())
            return std::nullopt;
        return parseDecimalInteger(text);
    }
    return std::nullopt;
}

// Only clear forms count: true, 1, 1.0, "Yes" and "1", and their opposites. A 2 or the text "on"
// gives nothing; other nonzero numbers are not taken as true.
std::optional<bool> coerceBool(const std::optional<Json>& value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (auto i = integerOf(*value)) {
        if (*i == 0 || *i == 1)
            return *i == 1;
        return std::nullopt;
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (d == 0.0 || d == 1.0)
            return d == 1.0;
        return std::nullopt;
    }
    if (value->is_string()) {
        const QString text = trimmedText(*value).toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

// No result means the whole value was unreadable; a single bad field only lands in ignoredKeys and
// the others still count. For example, charge_limit 120, power_delivery_mode 4 and an unknown key
// foo give a bundle with limit 100 and the ignored keys foo and power_delivery_mode.
std::optional<ParsedSettingsBundle> parseSettingsBundle(const std::optional<Json>& value)
{
    if (!value)
        return std::nullopt;
    Json object;
    if (value->is_object()) {
        object = *value;
    } else if (value->is_string()) {
        // The bundle may also arrive as JSON text inside a string.
        const QString text = trimmedText(*value);
        if (text.isEmpty())
            return std::nullopt;
        // With exceptions turned off, a syntax error comes back as a discarded value, which the
        // next test catches.
        object = Json::parse(text.toStdString(), nullptr, false);
        if (object.is_discarded() || !object.is_object())
            return std::nullopt;
    } else {
        return std::nullopt;
    }

    ParsedSettingsBundle parsed;
    // A set, so ignoredKeys comes out sorted and without repeats.
    std::set<QString> ignored;
    // A null under a known key is treated as a missing one: the field stays unset and is not
    // reported as ignored.
    auto field = [&](const QString& key) -> std::optional<Json> {
        auto it = object.find(key.toStdString());
        if (it == object.end() || it->is_null())
            return std::nullopt;
        return *it;
    };
    auto intField = [&](const QString& key, std::optional<int>& target, auto rule) {
        if (auto raw = field(key)) {
            if (auto v = rule(*raw))
                target = *v;
            else
                ignored.insert(key);
        }
    };
    auto boolField = [&](const QString& key, std::optional<bool>& target) {
        if (auto raw = field(key)) {
            if (auto v = coerceBool(raw))
                target = *v;
            else
                ignored.insert(key);
        }
    };
    auto clamped = [](std::int64_t low, std::int64_t high) {
        // Captures by value, because the returned rule is used after clamped() has returned and
        // its parameters are gone.
        return [=](const Json& raw) -> std::optional<int> {
            auto v = coerceInt(raw);
            if (!v)
                return std::nullopt;
            return static_cast<int>(clampTo(*v, low, high));
        };
    };
    // Out-of-range values are refused here, not clamped: 0 and 4 go to ignoredKeys and do not
    // become 1 and 3.
    auto oneToThree = [](const Json& raw) -> std::optional<int> {
        auto v = coerceInt(raw);
        if (!v || *v < 1 || *v > 3)
            return std::nullopt;
        return static_cast<int>(*v);
    };

    SettingsBundle& b = parsed.bundle;
    intField(kChargeLimit, b.chargeLimit, [](const Json& raw) { return parseChargeLimit(raw); });
    intField(kAllowedChargeDrop, b.allowedChargeDrop, clamped(1, 50));
    // Clamped fields take the nearest allowed value, so a default limit of 30 becomes 50.
    intField(kDefaultChargingLimit, b.defaultChargingLimit, clamped(50, 100));
    intField(kCutoffThermalState, b.cutoffThermalState, oneToThree);
    boolField(kTopOffEnabled, b.topOffEnabled);
    boolField(kChargingSchedulerEnabled, b.chargingSchedulerEnabled);
    boolField(kBufferedDischarge, b.bufferedDischargeWhilePaused);
    boolField(kColdUnplugDetection, b.coldUnplugDetection);
    intField(kPowerDeliveryMode, b.powerDeliveryMode, oneToThree);
    boolField(kSoundAlarm, b.soundAlarmWhenTargetReached);

    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!settingsKeys().contains(key))
            ignored.insert(key);
    }
    for (const QString& key : ignored)
        parsed.ignoredKeys.append(key);
    return parsed;
}

bool shouldApplyDesiredSettings(const DesiredSettingsContext& context)
{
    if (!context.signature || context.signature->isEmpty())
        return false;
    if (context.applicationInFlight || context.isFollowUpReport || context.alreadySatisfied)
        return false;
    // The same signature waits out 60 seconds: it is refused at 59.9 and allowed at 60. A
    // different signature does not wait.
    if (context.lastAppliedSignature && *context.lastAppliedSignature == *context.signature
        && context.secondsSinceLastApply < 60.0)
        return false;
    return true;
}

// The first value says whether the echoed settings are those last completed; the second is the
// completed signature to carry on with. After completing A, an echo of A keeps it, while an echo
// of B, or none, drops it, so a later A no longer counts as completed.
std::pair<bool, std::optional<QString>> reconcileCompletedSignature(
    const std::optional<QString>& echoed, const std::optional<QString>& lastCompleted)
{
    if (echoed && lastCompleted && !echoed->isEmpty() && *echoed == *lastCompleted)
        return {true, lastCompleted};
    return {false, std::nullopt};
}

// ---- API base and pairing input ----

QString defaultAPIBase(const FleetEndpoint& endpoint)
{
    return endpoint.origin() + QStringLiteral("/api/v1/fleet");
}

// Missing or blank input means the default base, but input that breaks a rule gives nothing and
// does not fall back to it. The base must be absolute https, without user info, on an accepted
// port and on the fleet host or one of its subdomains.
std::optional<QString> validatedAPIBase(const std::optional<QString>& input, const FleetEndpoint& endpoint)
{
    if (!input)
        return defaultAPIBase(endpoint);
    const QString trimmed = input->trimmed();
    if (trimmed.isEmpty())
        return defaultAPIBase(endpoint);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The search for @ covers the whole text, so an empty user name before the host is refused
    // too, although userName() reports nothing for it.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || trimmed.contains(QLatin1Char('@')))
        return std::nullopt;
    // -1 means the text names no port.
    const int port = url.port(-1);
    if (port != -1 && port != 443 && port != endpoint.port)
        return std::nullopt;
    // The dot put before the host makes the suffix test stop at a label boundary: for host b.c,
    // a.b.c passes and xb.c does not.
    const QString host = url.host();
    const QString fleetHost = endpoint.host;
    if (host.isEmpty()
        || (host.compare(fleetHost, Qt::CaseInsensitive) != 0
            && !host.endsWith(QLatin1Char('.') + fleetHost, Qt::CaseInsensitive)))
        return std::nullopt;
    QString result = trimmed;
    // Trailing slashes go, so the result ends like the default base. The rest stays as given, not
    // as QUrl would rewrite it.
    while (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

const QString& pairingCodeAlphabet()
{
    // I, O, 0 and 1 are absent, so a code containing one of them is refused, not corrected.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    return alphabet;
}

// Case and outer spaces do not matter: " abcd2345 " gives ABCD2345. Separators do, so "ABCD-2345"
// fails with nine characters.
std::optional<QString> normalizedPairingCode(const QString& text)
{
    const QString code = text.trimmed().toUpper();
    if (code.size() != 8)
        return std::nullopt;
    for (const QChar c : code)
        if (!pairingCodeAlphabet().contains(c))
            return std::nullopt;
    return code;
}

std::optional<PairingInput> parsePairingInput(const QString& text, const FleetEndpoint& endpoint)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The first character picks the form. The code alphabet has no brace, so a bare code cannot be
    // mistaken for JSON.
    if (!trimmed.startsWith(QLatin1Char('{'))) {
        auto code = normalizedPairingCode(trimmed);
        if (!code)
            return std::nullopt;
        return PairingInput {*code, defaultAPIBase(endpoint)};
    }
    const Json object = Json::parse(trimmed.toStdString(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    auto svc = object.find("svc");
    if (svc == object.end() || !svc->is_string() || svc->get<std::string>() != "voltaro-fleet")
        return std::nullopt;
    // A payload without v is accepted; an integer other than 1 is refused.
    auto v = object.find("v");
    if (v != object.end() && (v->is_number_integer() || v->is_number_unsigned()) && *v != 1)
        return std::nullopt;
    auto t = object.find("t");
    if (t == object.end() || !t->is_string())
        return std::nullopt;
    auto code = normalizedPairingCode(QString::fromStdString(t->get<std::string>()));
    if (!code)
        return std::nullopt;
    std::optional<QString> api;
    if (auto a = object.find("api"); a != object.end() && a->is_string())
        api = QString::fromStdString(a->get<std::string>());
    // An api text that fails validation rejects the whole payload, so the code is not sent to the
    // default base in its place.
    auto base = validatedAPIBase(api, endpoint);
    if (!base)
        return std::nullopt;
    return PairingInput {*code, *base};
}

// ---- Host description ----

const QStringList& unadvertisedSettingsKeys()
{
    // Left out of the advertised list only; parseSettingsBundle() still reads these keys when they
    // arrive.
    static const QStringList keys {kDefaultChargingLimit, kTopOffEnabled, kColdUnplugDetection};
    return keys;
}

const QStringList& advertisedSettingsKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const QString& key : settingsKeys())
            if (!unadvertisedSettingsKeys().contains(key))
                list.append(key);
        return list;
    }();
    return keys;
}

QStringList capabilities()
{
    QStringList list = advertisedSettingsKeys();
    // Works on a copy, so the shared advertised list keeps the key. Seven advertised keys leave
    // six capabilities.
    list.removeAll(kCutoffThermalState);
    return list;
}

// The same identifier gives the same 64 hex digits at each call. Changing the prefix or the
// trimming would give this host a new id.
std::optional<QString> phoneID(const std::optional<QString>& vendorIdentifier)
{
    if (!vendorIdentifier)
        return std::nullopt;
    const QString trimmed = vendorIdentifier->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A fixed prefix keeps the id unrelated to any other hash of the same identifier.
    static const QString prefix = QStringLiteral("voltaro-fleet-phone-id:");
    const QByteArray digest = QCryptographicHash::hash((prefix + trimmed).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest);
}

std::optional<DeviceInfoEntry> deviceInfoEntry(const QString& label, const std::optional<Json>& value)
{
    const QString trimmedLabel = label.trimmed();
    if (trimmedLabel.isEmpty() || trimmedLabel.size() > 48 || !value || value->is_boolean())
        return std::nullopt;
    QString text;
    if (value->is_string()) {
        text = trimmedText(*value);
    } else if (auto i = integerOf(*value)) {
        text = QString::number(*i);
    } else if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        text = swiftDescription(d);
    } else {
        return std::nullopt;
    }
    // Text over the limit drops the row and is not shortened; the label is held to 48 characters
    // in the same way.
    if (text.isEmpty() || text.size() > 96)
        return std::nullopt;
    return DeviceInfoEntry {trimmedLabel, text};
}

std::vector<DeviceInfoEntry> deviceInfoEntries(const std::optional<QString>& firmware,
    const std::optional<QString>& hardwareRevision, const std::optional<QString>& maxPDVoltage)
{
    std::vector<DeviceInfoEntry> rows;
    auto add = [&](const QString& label, const std::optional<QString>& value) {
        if (!value)
            return;
        if (auto row = deviceInfoEntry(label, Json(value->toStdString())))
            rows.push_back(*row);
    };
    add(QStringLiteral("Firmware"), firmware);
    add(QStringLiteral("Hardware revision"), hardwareRevision);
    // Tested before the unit is added, since an absent voltage has no text to append to: "20"
    // becomes "20 V", and no voltage means no row.
    if (maxPDVoltage)
        add(QStringLiteral("Max PD voltage"), *maxPDVoltage + QStringLiteral(" V"));
    if (rows.size() > 40)
        rows.resize(40);
    return rows;
}

Json deviceInfoPayload(const std::vector<DeviceInfoEntry>& entries)
{
    Json list = Json::array();
    // The JSON library reads a braced list of pairs that each start with a string as an object, so
    // each row becomes an object with label and value, not a nested array.
    for (const auto& entry : entries)
        list.push_back({{"label", entry.label.toStdString()}, {"value", entry.value.toStdString()}});
    return list;
}

} // namespace voltaro::FleetPairingPolicy
