#include "verify/left_test_cuts.h"

#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>

namespace voltaro {

namespace {

// A dictionary: the dongle's address (upper case, no braces) to {"fiveVoltHold": bool, "since": date}.
const QString kLeftTestCuts = QStringLiteral("VoltaroDeviceChecker.leftTestCuts");
const QString kFiveVoltHold = QStringLiteral("fiveVoltHold");
const QString kSince = QStringLiteral("since");

QString key(const QUuid& dongle)
{
    return dongle.toString(QUuid::WithoutBraces).toUpper();
}

DefaultsValue::Dictionary stored()
{
    return UserDefaults::standard().dictionaryForKey(kLeftTestCuts).value_or(DefaultsValue::Dictionary {});
}

void store(const DefaultsValue::Dictionary& entries)
{
    if (entries.empty())
        UserDefaults::standard().removeObject(kLeftTestCuts);
    else
        UserDefaults::standard().set(kLeftTestCuts, entries);
}

Date since(const DefaultsValue& entry)
{
    if (const auto* fields = entry.as<DefaultsValue::Dictionary>())
        if (const auto it = fields->find(kSince); it != fields->end())
            if (const auto* date = it->second.as<Date>())
                return *date;
    return Date {};
}

} // namespace

void LeftTestCuts::remember(const QUuid& dongle, std::optional<bool> fiveVoltHold)
{
    auto entries = stored();
    const QString name = key(dongle);
    DefaultsValue::Dictionary fields;
    if (const auto it = entries.find(name); it != entries.end())
        if (const auto* kept = it->second.as<DefaultsValue::Dictionary>())
            fields = *kept;
    if (fiveVoltHold)
        fields[kFiveVoltHold] = *fiveVoltHold;
    else if (!fields.contains(kFiveVoltHold))
        fields[kFiveVoltHold] = false;
    if (!fields.contains(kSince) || !fields[kSince].as<Date>())
        fields[kSince] = Clock::now();
    entries[name] = fields;
    while (entries.size() > static_cast<std::size_t>(maxEntries)) {
        const auto oldest = std::min_element(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return since(a.second) < since(b.second); });
        entries.erase(oldest);
    }
    store(entries);
}

void LeftTestCuts::forget(const QUuid& dongle)
{
    auto entries = stored();
    if (entries.erase(key(dongle)) == 0)
        return;
    store(entries);
}

std::optional<LeftTestCuts::Entry> LeftTestCuts::find(const QUuid& dongle)
{
    const auto entries = stored();
    const auto it = entries.find(key(dongle));
    if (it == entries.end())
        return std::nullopt;
    Entry entry;
    if (const auto* fields = it->second.as<DefaultsValue::Dictionary>())
        if (const auto hold = fields->find(kFiveVoltHold); hold != fields->end())
            if (const auto* flag = hold->second.as<bool>())
                entry.fiveVoltHold = *flag;
    return entry;
}

bool LeftTestCuts::isTestCutTimer(std::optional<int> offSeconds, std::optional<int> onSeconds, std::optional<int> mode)
{
    return mode == 2 && onSeconds == 65535
        && (offSeconds == VoltaroDeviceChecker::testCutOffTimerSeconds
            || offSeconds == VoltaroDeviceChecker::floorTestCutOffTimerSeconds);
}

} // namespace voltaro
