/*
 * Turns power-supply descriptions into a cached level and charging flag, and decides which new
 * readings to believe. Getters refresh a stale cache through updateCachedValues(), which finds the
 * internal battery, parses or reuses its values and passes them through a jump check and a flip
 * check before storing them. Provider events take the same route and then post a notification. A
 * refused reading renews lastCacheUpdateTime_ but not lastAcceptedUpdateTime_: getters do not
 * retry at once, while both checks keep measuring from the last believed reading.
 */
#include "battery/battery_manager.h"

#include "battery/power_source_readings.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

// A charging-to-discharging flip at an unchanged level is held this long after the last accepted
// refresh.
constexpr double kFlipHoldSeconds = 2.0;

const QString kPowerSourceState = QStringLiteral("Power Source State");
const QString kIsCharging = QStringLiteral("Is Charging");
const QString kIsCharged = QStringLiteral("Is Charged");
const QString kCurrent = QStringLiteral("Current");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Converts nothing but integer types: a double, a flag or a text such as "95" gives none, and so
// does a missing entry, whose QVariant is invalid.
std::optional<qint64> integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// The raw value as the flag logs show it.
QString rawText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("nil");
    if (value.typeId() == QMetaType::Bool)
        return boolText(value.toBool());
    return value.toString();
}

} // namespace

BatteryManager::BatteryManager()
    : BatteryManager(PowerSourceProvider::shared())
{
}

BatteryManager::BatteryManager(PowerSourceProvider& provider)
    : provider_(provider)
{
    provider_.setBatteryMonitoringEnabled(true);
    changes_ = provider_.observeChanges([this](PowerSourceChange change) {
        if (change == PowerSourceChange::batteryState)
            batteryStateDidChange();
        else
            batteryLevelDidChange();
    });
    // Called from the constructor, this runs BatteryManager's own version even for a derived
    // object; overrides take part from later refreshes on.
    updateCachedValues();
}

BatteryManager::~BatteryManager()
{
    // The timer's callback captures this, so a recheck still pending must be cancelled before the
    // object goes.
    if (heldFlipRecheck_)
        heldFlipRecheck_->invalidate();
}

BatteryManager& BatteryManager::shared()
{
    return AppContext::current().get<BatteryManager>();
}

double BatteryManager::cacheAge() const
{
    return Clock::boottime() - lastCacheUpdateTime_;
}

void BatteryManager::refreshIfStale()
{
    if (cacheAge() >= cacheDuration)
        updateCachedValues();
}

int BatteryManager::batteryLevel()
{
    refreshIfStale();
    return cachedBatteryLevel_;
}

std::optional<int> BatteryManager::latestBatteryLevel()
{
    refreshIfStale();
    // After a refused reading the old level stays cached but the flag is off. With 60 cached and
    // the battery no longer found, batteryLevel() still says 60 while this returns none.
    if (latestBatteryLevelAvailable_ && cachedBatteryLevel_ >= 0 && cachedBatteryLevel_ <= 100)
        return cachedBatteryLevel_;
    return std::nullopt;
}

bool BatteryManager::isCharging()
{
    refreshIfStale();
    return cachedIsCharging_;
}

std::optional<bool> BatteryManager::hostBatteryChargingState()
{
    refreshIfStale();
    return cachedHostBatteryCharging_;
}

std::optional<bool> BatteryManager::hostExternalPower()
{
    refreshIfStale();
    return cachedHostExternalPower_;
}

std::optional<SelectedPowerPort> BatteryManager::selectedHostPowerPort()
{
    refreshIfStale();
    // A detection that finds nothing leaves the previous port in place, so the result is the last
    // port recognized, not necessarily one in use now. None is returned until a first port has
    // been recognized.
    if (const auto port = detectSelectedHostPowerPort(provider_, cachedHostExternalPower_))
        lastRecognizedHostPowerPort_ = port;
    return lastRecognizedHostPowerPort_;
}

void BatteryManager::readDescriptionFlags(const std::optional<PowerSourceDescription>& description)
{
    // Cleared first, so that a state text other than the two below reads as unknown instead of
    // keeping the previous answer.
    cachedHostExternalPower_.reset();
    if (description && !description->isEmpty()
        && description->value(kPowerSourceState).typeId() == QMetaType::QString) {
        const QString state = description->value(kPowerSourceState).toString();
        if (state == QLatin1String("AC Power"))
            cachedHostExternalPower_ = true;
        else if (state == QLatin1String("Battery Power"))
            cachedHostExternalPower_ = false;
    }

    cachedHostBatteryCharging_.reset();
    if (description) {
        // The order sets the priority: a current below -50 overrules the flags, then come Is
        // Charging, Is Charged and the sign of the current. With Is Charging true, -800 gives
        // false but -20 gives true. With neither flag usable, -20 and 0 give false and 5 gives
        // true.
        const auto current = integerValue(description->value(kCurrent));
        if (current && *current < -50)
            cachedHostBatteryCharging_ = false;
        else if (const auto charging = parseFlagValue(description->value(kIsCharging)))
            cachedHostBatteryCharging_ = *charging;
        else if (parseFlagValue(description->value(kIsCharged)) == true)
            cachedHostBatteryCharging_ = false;
        else if (current)
            cachedHostBatteryCharging_ = *current > 0;
    }
}

void BatteryManager::updateCachedValues()
{
    const auto description = getHostBatteryDescription();
    const double now = Clock::boottime();
    int newLevel;
    bool newCharging;
    // isSharedWith compares storage, not contents, so an equal map built separately is parsed
    // again. lastReading_ holds its own copy, which keeps that storage from being reused for a
    // different map.
    if (description && lastReading_ && lastReading_->description.isSharedWith(*description)
        && lastReading_->lastKnownBefore == lastKnownHostChargingState_) {
        newLevel = lastReading_->level;
        newCharging = lastReading_->charging;
        // Repeats the side effect isHostCharging() had when this description was first read.
        lastKnownHostChargingState_ = lastReading_->lastKnownAfter;
        cachedHostExternalPower_ = lastReading_->externalPower;
        cachedHostBatteryCharging_ = lastReading_->batteryCharging;
    } else {
        // Saved before isHostCharging() runs, because that call may change the member and the
        // reuse test above needs the value it started from.
        const bool lastKnownBefore = lastKnownHostChargingState_;
        newLevel = getHostBatteryLevel(description, true).value_or(-1);
        newCharging = isHostCharging(description, true);
        // Stored ahead of the checks below, so hostExternalPower() and hostBatteryChargingState()
        // follow a reading even when its level and charging flag are refused.
        readDescriptionFlags(description);
        if (description)
            lastReading_ = DescriptionReading {*description, lastKnownBefore, newLevel, newCharging,
                lastKnownHostChargingState_, cachedHostExternalPower_, cachedHostBatteryCharging_};
        else
            lastReading_.reset();
    }

    const int oldLevel = cachedBatteryLevel_;
    // Infinite before the first accepted refresh, which puts that refresh outside both time
    // windows.
    const double sinceAccepted = now - lastAcceptedUpdateTime_;
    auto reject = [&]() {
        VoltaroLogger::important(
            QStringLiteral("Power supply: GARBAGE DATA DETECTED - Level jumped from %1% to %2% - ignoring "
                           "ENTIRE update (level AND charging state)")
                .arg(oldLevel)
                .arg(newLevel),
            LogCategory::battery);
        lastCacheUpdateTime_ = now;
    };
    if (oldLevel < 0) {
        // There is no earlier level to compare with, so the reading passes the jump check even
        // when it is -1; the flag then stays off.
        latestBatteryLevelAvailable_ = newLevel >= 0 && newLevel <= 100;
    } else if (newLevel == -1) {
        // A lost level after a known one is refused at any age, so the last good level and
        // charging flag remain cached.
        latestBatteryLevelAvailable_ = false;
        return reject();
    } else if (std::abs(newLevel - oldLevel) < 10 || newLevel > 10) {
        latestBatteryLevelAvailable_ = newLevel <= 100;
    } else {
        // Reached when the level lands at 10 or below after moving at least 10 points. From 60, a
        // reading of 45 passes and 4 is refused; from 12, 5 passes. Refusals do not renew the
        // accepted time, so a reading that stays at 4 is taken once more than 30 s have passed
        // since the last accepted one.
        latestBatteryLevelAvailable_ = sinceAccepted > 30;
        if (!latestBatteryLevelAvailable_)
            return reject();
    }

    // A drop in level along with the flip, such as 80 to 79, counts as real discharge and is taken
    // at once.
    const bool flip = cachedIsCharging_ && !newCharging && newLevel == oldLevel;
    if (flip && sinceAccepted < kFlipHoldSeconds) {
        // A level of 0 or an unknown -1 is not held, nor is anything during device testing.
        if (!deviceTestingMode && oldLevel > 0) {
            VoltaroLogger::important(
                QStringLiteral(
                    "Power supply: RAPID DISCHARGE FLIP DETECTED - Level unchanged (%1%), charging true→false %2s "
                    "after last accepted update - preserving previous state (false→true always allowed)")
                    .arg(oldLevel)
                    .arg(formatC("%.1f", sinceAccepted)),
                LogCategory::battery);
            // The accepted time stays as it was; renewing it here would let frequent refreshes
            // extend the hold without end.
            lastCacheUpdateTime_ = now;
            flipHeld_ = true;
            return;
        }
        if (deviceTestingMode)
            VoltaroLogger::debug(
                QStringLiteral("Power supply: Rapid state change allowed during device testing mode - true→false"),
                LogCategory::battery);
    }

    if (newLevel != oldLevel || newCharging != cachedIsCharging_)
        VoltaroLogger::debug(QStringLiteral("Power supply: Battery state updated - Level: %1%, Charging: %2")
                                 .arg(newLevel)
                                 .arg(boolText(newCharging)),
            LogCategory::battery);
    cachedBatteryLevel_ = newLevel;
    cachedIsCharging_ = newCharging;
    lastCacheUpdateTime_ = now;
    // Renewed by an unchanged reading too, so the windows run from the last accepted refresh, not
    // from the last change.
    lastAcceptedUpdateTime_ = now;
}

bool BatteryManager::isHostCharging(const std::optional<PowerSourceDescription>& description, bool silent)
{
    if (!description) {
        if (!silent)
            VoltaroLogger::error(
                QStringLiteral("Power supply: Unable to fetch power source description - using last known state %1")
                    .arg(boolText(lastKnownHostChargingState_)),
                LogCategory::battery);
        // Losing the description does not count as unplugging: the last remembered answer stands.
        return lastKnownHostChargingState_;
    }
    const QVariant stateValue = description->value(kPowerSourceState);
    const QString powerState = stateValue.isValid() ? stateValue.toString() : QStringLiteral("?");
    const bool onAc = powerState == QLatin1String("AC Power");
    const QVariant rawCharging = description->value(kIsCharging);
    const QVariant rawCharged = description->value(kIsCharged);
    const auto charging = parseFlagValue(rawCharging);
    const auto charged = parseFlagValue(rawCharged);

    if (charging || charged) {
        if (!silent && (!charging || !charged))
            VoltaroLogger::debug(QStringLiteral("Power supply: Partial ambiguous flags (isCharging=%1, isCharged=%2)")
                                     .arg(rawText(rawCharging), rawText(rawCharged)),
                LogCategory::battery);
        // AC power alone is enough: "AC Power" with Is Charging false still gives true. On battery
        // power, one true flag is needed.
        const bool result = onAc || charging == true || charged == true;
        lastKnownHostChargingState_ = result;
        return result;
    }
    if (!silent)
        VoltaroLogger::important(
            QStringLiteral("Power supply: Both charging flags ambiguous (isCharging=%1, isCharged=%2), "
                           "powerState=%3 - preserving last known state: %4")
                .arg(rawText(rawCharging), rawText(rawCharged), powerState, boolText(lastKnownHostChargingState_)),
            LogCategory::battery);
    // With neither flag readable, AC power gives true for this call but is not remembered. A later
    // unreadable description off AC falls back to the older remembered state.
    return onAc || lastKnownHostChargingState_;
}

std::optional<PowerSourceDescription> BatteryManager::getHostBatteryDescription()
{
    const auto list = provider_.powerSourceList();
    // lastList_ is replaced just when a battery is found, and lastDescription_ is cleared before
    // each new search, so a failed search is never answered from here.
    if (list && lastDescription_ && !list->isEmpty() && list->isSharedWith(lastList_))
        return lastDescription_;
    lastDescription_.reset();
    if (!list) {
        logMissingBatteryOnce(
            QStringLiteral("Power supply: Failed to read the power supplies (/sys/class/power_supply)"));
        return std::nullopt;
    }
    if (list->isEmpty())
        logMissingBatteryOnce(QStringLiteral("Power supply: No power sources available"));
    for (const QVariant& entry : *list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const auto description = entry.toMap();
        if (description.isEmpty())
            continue;
        const QVariant type = description.value(QStringLiteral("Type"));
        if (type.typeId() != QMetaType::QString || type.toString() != QLatin1String("InternalBattery"))
            continue;
        const QVariant present = description.value(QStringLiteral("Is Present"));
        // An entry without a boolean "Is Present" counts as present; an explicit false rules it
        // out. The first entry to pass all the tests wins.
        if (present.typeId() == QMetaType::Bool && !present.toBool())
            continue;
        lastList_ = *list;
        lastDescription_ = description;
        // Forgets the last complaint, so that the same message is logged again if the battery
        // disappears later.
        lastMissingBatteryError_.clear();
        return description;
    }
    // An empty list was reported above. A second, different message here would replace the
    // remembered one, and both would then be logged on every check.
    if (!list->isEmpty())
        logMissingBatteryOnce(QStringLiteral("Power supply: Failed to identify the internal battery"));
    return std::nullopt;
}

void BatteryManager::logMissingBatteryOnce(const QString& message)
{
    // A desktop without a battery asks on every check: say it once, and again only when the answer changes.
    if (message == lastMissingBatteryError_)
        return;
    lastMissingBatteryError_ = message;
    VoltaroLogger::error(message, LogCategory::battery);
}

std::optional<int> BatteryManager::getHostBatteryLevel(
    const std::optional<PowerSourceDescription>& description, bool silent)
{
    const auto current
        = description ? integerValue(description->value(QStringLiteral("Current Capacity"))) : std::nullopt;
    const auto max = description ? integerValue(description->value(QStringLiteral("Max Capacity"))) : std::nullopt;
    if (!current || !max) {
        if (!silent)
            VoltaroLogger::error(
                QStringLiteral("Power supply: Unable to retrieve battery capacity values"), LogCategory::battery);
        return std::nullopt;
    }
    // Rules out division by zero and keeps the result within 0 to 100, which the jump check and
    // its -1 marker rely on.
    if (*max <= 0 || *current < 0 || *current > *max) {
        if (!silent)
            VoltaroLogger::error(
                QStringLiteral("Power supply: Invalid internal battery capacity values"), LogCategory::battery);
        return std::nullopt;
    }
    // Divides as doubles and rounds to the nearest whole: 4188 of 5000 is 83.76 and gives 84.
    const int percent = static_cast<int>(std::round(static_cast<double>(*current) / static_cast<double>(*max) * 100.0));
    if (!silent)
        VoltaroLogger::debug(QStringLiteral("Power supply: Battery capacity - current: %1, max: %2, calculated %: %3")
                                 .arg(*current)
                                 .arg(*max)
                                 .arg(percent),
            LogCategory::battery);
    return percent;
}

void BatteryManager::postBatteryLevel()
{
    // Refreshes whatever the cache age. If the reading is refused, the level posted is the earlier
    // one, or -1 when none has been accepted.
    updateCachedValues();
    UserInfo info;
    info.set(NotificationKeys::level, cachedBatteryLevel_);
    NotificationCenter::shared().post(Notifications::updateBatteryLevel, std::move(info), std::any(this));
}

void BatteryManager::batteryStateDidChange()
{
    // Cleared before the refresh, so that the test below tells whether this very refresh held a
    // flip. A hold by an earlier getter does not count.
    flipHeld_ = false;
    updateCachedValues();
    if (heldFlipRecheck_)
        heldFlipRecheck_->invalidate();
    heldFlipRecheck_.reset();
    if (flipHeld_) {
        // The unplug may be real: look again once the hold is over, so that it is not lost.
        const double holdLeft = std::max(0.0, kFlipHoldSeconds - (Clock::boottime() - lastAcceptedUpdateTime_));
        // The extra cacheDuration puts the recheck past the end of the hold. For a flip 0.4 s
        // after the last accepted refresh, 1.6 s of the hold are left and the timer runs 2.1 s.
        heldFlipRecheck_ = Timer::scheduled(holdLeft + cacheDuration, false, [this] { recheckHeldFlip(); });
    }
    // Read from the provider, not from the cache, so observers can be told of the unplug while
    // isCharging() still returns the held true.
    const auto state = provider_.deviceBatteryState();
    UserInfo info;
    info.set(NotificationKeys::state, state == DeviceBatteryState::charging || state == DeviceBatteryState::full);
    info.set(NotificationKeys::rawState, static_cast<int>(state));
    NotificationCenter::shared().post(Notifications::updateBatteryState, info, std::any(this));
}

void BatteryManager::recheckHeldFlip()
{
    heldFlipRecheck_.reset();
    // A getter's refresh may have taken the flip meanwhile, without a relay: relay it now.
    updateCachedValues();
    // Still charging means the flip was brief and nothing more is posted. Otherwise the cached
    // flag is already false, so the refresh inside the relay finds no flip to hold and sets no new
    // timer.
    if (!cachedIsCharging_)
        batteryStateDidChange();
}

void BatteryManager::batteryLevelDidChange()
{
    postBatteryLevel();
}

} // namespace voltaro
