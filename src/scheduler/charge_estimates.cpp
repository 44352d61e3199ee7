/*
 * Turns per-level charge durations into time estimates and keeps those durations usable. Entry n
 * of a profile is the time from level n to n + 1, and levels without a measured duration fall back
 * to a fixed table. learnChargeRate writes measured times, the estimate methods add them up, and
 * startTopUpThreshold turns the sum into the lead time of a top-up. The upkeep methods fill,
 * repair and smooth the same stored profile, working on the selected device or on an index passed
 * in.
 */
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/linked_control_engine.h"
#include "scheduler/scheduler_host.h"

#include <cmath>

namespace voltaro {

namespace {

constexpr auto kScheduler = LogCategory::scheduler;
// One entry for each level from 0 to 100. learnChargeRate indexes the profile with the level it
// has reached, so level 100 needs an entry too.
constexpr std::size_t kCompleteProfileSize = 101;

// The current charge profile of a record, or null when its index is not a position in the list.
const DeviceProfileStruct* profileOf(const SettingsStruct& record)
{
    // Covers an empty profile list as well, because index 0 is then already past the end.
    if (record.currentPowerProfile < 0
        || static_cast<std::size_t>(record.currentPowerProfile) >= record.devicePowerProfiles.size())
        return nullptr;
    return &record.devicePowerProfiles[static_cast<std::size_t>(record.currentPowerProfile)];
}

DeviceProfileStruct* profileOf(SettingsStruct& record)
{
    // Dropping const is valid here because the record came in as non-const; the const overload is
    // reused only for its range check.
    return const_cast<DeviceProfileStruct*>(profileOf(static_cast<const SettingsStruct&>(record)));
}

// Appends fallback entries until the profile holds levels 0 to 100.
void completeProfile(DeviceProfileStruct& profile)
{
    // The current size is also the next missing level, so a profile with 80 entries gains levels
    // 80 to 100 and its existing entries stay as they are.
    while (profile.data.size() < kCompleteProfileSize) {
        ChargeStruct entry;
        entry.duration = ChargingSchedulerEngine::fallbackDuration(static_cast<int>(profile.data.size()));
        profile.data.push_back(entry);
    }
}

} // namespace

// Seconds to gain one percent from the given level, rising as the battery fills. Each bound is
// exclusive: level 87 gives 160, level 88 gives 250. Levels below 0 take the first rate and those
// from 96 up take the last.
int ChargingSchedulerEngine::fallbackSecondsPerPercent(int level)
{
    if (level < 70)
        return 80;
    if (level < 80)
        return 90;
    if (level < 85)
        return 110;
    if (level < 88)
        return 160;
    if (level < 90)
        return 250;
    if (level < 92)
        return 340;
    if (level < 94)
        return 560;
    if (level < 96)
        return 800;
    return 900;
}

int ChargingSchedulerEngine::fallbackDuration(int level)
{
    return static_cast<int>(std::lround(fallbackSecondsPerPercent(level) * kFallbackRateScale));
}

bool ChargingSchedulerEngine::hasProfile(const SettingsStruct& record) const
{
    return profileOf(record) != nullptr;
}

// Clamped to 0-100; levels the profile does not hold (or never measured) take the fallback.
int ChargingSchedulerEngine::estimatedSecondsToCharge(int from, int to) const
{
    // A missing record or profile gives 0, not a fallback sum, so 0 can mean "unknown" as well as
    // "nothing to charge".
    const auto* record = selectedRecord();
    const auto* profile = record ? profileOf(*record) : nullptr;
    if (!profile)
        return 0;
    const int start = std::max(from, 0);
    const int end = std::min(to, 100);
    if (from >= 100 || end <= start)
        return 0;
    std::int64_t sum = 0;
    // The target level itself is not counted, since its entry describes the step beyond it. From
    // 78 to 82 without measurements this adds 90 + 90 + 110 + 110 = 400 s.
    for (int level = start; level < end; ++level) {
        const auto index = static_cast<std::size_t>(level);
        if (index < profile->data.size() && profile->data[index].duration > 0)
            sum += profile->data[index].duration;
        else
            sum += fallbackDuration(level);
    }
    return static_cast<int>(sum);
}

// Unclamped; levels outside the profile add nothing. The control engine's estimate.
int ChargingSchedulerEngine::estimatedChargeSeconds(int from, int to) const
{
    if (from >= to)
        return 0;
    const auto* record = selectedRecord();
    const auto* profile = record ? profileOf(*record) : nullptr;
    if (!profile)
        return 0;
    double sum = 0;
    // With 101 entries, a call from 98 to 105 counts levels 98, 99 and 100 and skips the rest.
    // Unmeasured, that is 2700 s, where estimatedSecondsToCharge stops at 100 and gives 1800 s.
    for (int level = from; level < to; ++level) {
        if (level < 0 || static_cast<std::size_t>(level) >= profile->data.size())
            continue;
        const auto duration = profile->data[static_cast<std::size_t>(level)].duration;
        sum += duration > 0 ? static_cast<double>(duration) : fallbackDuration(level);
    }
    return static_cast<int>(sum);
}

// Lead time before the schedule at which the top-up should begin. An estimate of 3600 s, a buffer
// of 600 s and an offset of -300 s give 3900 s. At or above the target the estimate is 0, but
// buffer and offset still count; a negative total becomes 0.
int ChargingSchedulerEngine::startTopUpThreshold(int targetLevel) const
{
    const auto* record = selectedRecord();
    const std::int64_t buffer = record ? record->schedulerEstimationBuffer : 0;
    const int estimate = std::max(0, estimatedSecondsToCharge(host_->batteryLevel(), targetLevel));
    return static_cast<int>(std::max<std::int64_t>(0, estimate + buffer + adaptiveStartOffsetSeconds_));
}

// Completes the profile and replaces durations of exactly 0, leaving measured ones alone. The work
// is done on a copy, so a profile that needs no change causes no modify call. It does not call
// saveSettings itself.
void ChargingSchedulerEngine::fillChargeProfileDefaults(int deviceIndex)
{
    auto& store = SettingsStore::shared();
    if (deviceIndex < 0 || static_cast<std::size_t>(deviceIndex) >= store.settings().size())
        return;
    if (!profileOf(store.settings()[static_cast<std::size_t>(deviceIndex)]))
        return;
    const auto before = *profileOf(store.settings()[static_cast<std::size_t>(deviceIndex)]);
    DeviceProfileStruct filled = before;
    completeProfile(filled);
    for (std::size_t level = 0; level < filled.data.size(); ++level) {
        if (filled.data[level].duration == 0)
            filled.data[level].duration = fallbackDuration(static_cast<int>(level));
    }
    if (filled == before)
        return;
    store.modify(static_cast<std::size_t>(deviceIndex), [&](SettingsStruct& s) { *profileOf(s) = filled; });
}

// Levels that hold a value no measurement produces: the fixed 140 an earlier writer left, and
// runs of 21 or more equal values (a profile flattened to one number).
ChargingSchedulerEngine::FlattenedLevels ChargingSchedulerEngine::flattenedProfileLevels(
    const std::vector<std::int64_t>& durations)
{
    std::vector<bool> marked(durations.size(), false);
    // Marks are collected first and applied later, so a level that meets both conditions is listed
    // once and the levels come out in ascending order.
    for (std::size_t i = 0; i < durations.size(); ++i)
        marked[i] = durations[i] == 140;
    std::size_t runStart = 0;
    // The loop goes one step past the last entry so that a run reaching the end is closed too; the
    // size test comes first and prevents a read beyond the list. Equal values at levels 10 to 30
    // are closed at i = 31, where 31 - 10 = 21 marks them all, while a run of 20 is kept.
    for (std::size_t i = 1; i <= durations.size(); ++i) {
        if (i == durations.size() || durations[i] != durations[runStart]) {
            if (i - runStart >= 21)
                std::fill(marked.begin() + static_cast<std::ptrdiff_t>(runStart),
                    marked.begin() + static_cast<std::ptrdiff_t>(i), true);
            runStart = i;
        }
    }
    // The replacements start as a full copy of the input, so they share its indexes and unmarked
    // levels keep their values.
    FlattenedLevels result {durations, {}};
    for (std::size_t i = 0; i < durations.size(); ++i) {
        if (marked[i]) {
            result.replacements[i] = fallbackDuration(static_cast<int>(i));
            result.levels.push_back(static_cast<int>(i));
        }
    }
    return result;
}

// Meant to take effect once: the stored key ends later calls at the first test. The early returns
// for a missing device or an incomplete profile leave the key unset, so a later call can still do
// the repair.
void ChargingSchedulerEngine::repairFlattenedProfileIfNeeded()
{
    auto& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kProfileRepairedKey))
        return;
    const auto device = selectedDeviceIndex();
    if (!device)
        return;
    auto& store = SettingsStore::shared();
    const auto* profile = profileOf(store.settings()[*device]);
    if (!profile || profile->data.size() < kCompleteProfileSize)
        return;
    std::vector<std::int64_t> durations;
    for (const auto& entry : profile->data)
        durations.push_back(entry.duration);
    const auto flattened = flattenedProfileLevels(durations);
    // The size and durations are read before modify, so the profile pointer is not needed once the
    // settings have changed.
    const std::size_t count = profile->data.size();
    if (!flattened.levels.empty()) {
        store.modify(*device, [&](SettingsStruct& s) {
            auto* target = profileOf(s);
            for (int level : flattened.levels) {
                if (static_cast<std::size_t>(level) < target->data.size())
                    target->data[static_cast<std::size_t>(level)].duration
                        = flattened.replacements[static_cast<std::size_t>(level)];
            }
        });
    }
    // Set even when no level was marked, so a sound profile is not examined again.
    defaults.set(kProfileRepairedKey, true);
    if (!flattened.levels.empty()) {
        store.saveSettings(store.settings());
        VoltaroLogger::important(QStringLiteral("Charge profile repaired: %1 of %2 levels held values no measurement "
                                                "could produce")
                                     .arg(flattened.levels.size())
                                     .arg(count),
            kScheduler);
    }
}

// A level far off both neighbours (under half or over double their mean) is replaced by the mean;
// every test reads the durations as they were before.
void ChargingSchedulerEngine::smoothProfileDurationOutliers()
{
    const auto device = selectedDeviceIndex();
    if (!device)
        return;
    auto& store = SettingsStore::shared();
    const auto* profile = profileOf(store.settings()[*device]);
    if (!profile || profile->data.size() < 100)
        return;
    std::vector<std::int64_t> copy;
    for (const auto& entry : profile->data)
        copy.push_back(entry.duration);
    std::vector<std::pair<std::size_t, std::int64_t>> changes;
    // Level 98 is the last one tested because it needs level 99 as its neighbour, which is why 100
    // entries are enough here.
    for (std::size_t m = 1; m <= 98; ++m) {
        const auto prev = copy[m - 1], mid = copy[m], next = copy[m + 1];
        // Without three measured values there is nothing to compare, so gaps are neither filled
        // nor used as neighbours.
        if (prev <= 0 || mid <= 0 || next <= 0)
            continue;
        const auto sum = prev + next;
        const auto avg = sum / 2;
        // Between neighbours of 80 and 80 the sum is 160 and the mean 80: a middle value of 39 or
        // 161 is replaced by 80, while 40 and 160 stay.
        if (mid < sum / 4 || mid > 2 * avg)
            changes.emplace_back(m, avg);
    }
    if (changes.empty())
        return;
    store.modify(*device, [&](SettingsStruct& s) {
        auto* target = profileOf(s);
        for (const auto& [level, value] : changes)
            target->data[level].duration = value;
    });
}

// Learns seconds per percent from level rises while the engine wants charging and the host charges.
void ChargingSchedulerEngine::learnChargeRate(int soc, double watts)
{
    const auto device = selectedDeviceIndex();
    if (!device)
        return;
    auto& store = SettingsStore::shared();
    // A reading counts only if the engine asked for charging and the host reports it; either one
    // alone could time a level rise that the scheduler did not bring about.
    const bool engineWantsCharge
        = controlEngine_ && controlEngine_->exists() && controlEngine_->lastDesiredChargingState();
    const bool allowed = engineWantsCharge && host_->isCharging();
    const SettingsStruct& record = store.settings()[*device];
    // In this mode the method leaves before the profile is completed. In the other cases where
    // charging is not allowed, an existing profile is still brought to 101 entries before the
    // later return.
    if (!allowed && record.hasPowerDeliveryCapability && record.powerDeliveryMode.value() == 2) {
        lastChargeTimestamp_.reset();
        lastRecordedSoC_.reset();
        return;
    }
    if (!profileOf(record))
        return;
    if (profileOf(record)->data.size() < kCompleteProfileSize)
        store.modify(*device, [](SettingsStruct& s) { completeProfile(*profileOf(s)); });
    if (soc < 0 || soc > 100)
        return;
    // Forgetting the last reading keeps a pause out of the next measurement; the first reading
    // after it only sets a new starting point.
    if (!allowed) {
        lastChargeTimestamp_.reset();
        lastRecordedSoC_.reset();
        return;
    }
    const Date now = Clock::now();
    auto rebase = [&] {
        lastChargeTimestamp_ = now;
        lastRecordedSoC_ = soc;
    };
    if (!lastRecordedSoC_) {
        rebase();
        return;
    }
    // The timestamp stays put while the level is unchanged, so the elapsed time covers the whole
    // stay at that level.
    if (soc == *lastRecordedSoC_)
        return;
    // A falling level cannot yield a charge time, so measuring restarts from the lower level.
    if (soc < *lastRecordedSoC_) {
        rebase();
        return;
    }
    const int last = *lastRecordedSoC_;
    // Stores the power at the level just reached; the loop below covers only the levels passed
    // through. The index is valid because the level is at most 100 and the profile has at least
    // 101 entries.
    if (watts > 0)
        store.modify(
            *device, [&](SettingsStruct& s) { profileOf(s)->data[static_cast<std::size_t>(soc)].watts = watts; });
    if (lastChargeTimestamp_) {
        const auto elapsed = static_cast<std::int64_t>(now.timeIntervalSince(*lastChargeTimestamp_));
        const int delta = soc - last;
        // Elapsed time is cut to whole seconds. A rise within less than one second records no
        // durations and only moves the starting point.
        if (elapsed >= 1) {
            // The divisor stops at 20 levels: a jump of more gives each level elapsed / 20.
            const int steps = std::min(delta, 20);
            std::int64_t perStep = elapsed / steps;
            // More than an hour per percent is not taken as a charge time. The reading becomes the
            // new starting point, so the long interval does not leak into the next one.
            if (perStep > 3600) {
                VoltaroLogger::debug(
                    QStringLiteral("Discarding charge timing %1% -> %2%: %3s per percent is not charging")
                        .arg(last)
                        .arg(soc)
                        .arg(perStep),
                    kScheduler);
                rebase();
                return;
            }
            // A fast jump can divide to 0, which the estimates would read as "not measured": 5 s
            // over 10 levels stores 1 s each, and the remainder is held at 0.
            perStep = std::max<std::int64_t>(perStep, 1);
            std::int64_t remainder = std::max<std::int64_t>(0, elapsed - steps * perStep);
            const int first = std::max(last, 0);
            store.modify(*device, [&](SettingsStruct& s) {
                auto& data = profileOf(s)->data;
                const int upTo = std::min(static_cast<int>(data.size()) - 1, soc);
                // Leftover seconds go one each to the lowest levels so that the total is kept. A
                // rise from 40 to 43 in 250 s gives 83 per step and 1 left over: level 40 gets 84,
                // levels 41 and 42 get 83.
                for (int level = first; level < upTo; ++level) {
                    const std::int64_t value = remainder > 0 ? perStep + 1 : perStep;
                    auto& entry = data[static_cast<std::size_t>(level)];
                    entry.duration = value;
                    if (watts > 0) {
                        // Watts times seconds over 3600 gives watt-hours: 90 s at 20 W is 0.5.
                        entry.wattHours = static_cast<double>(value) * watts / 3600.0;
                        entry.watts = watts;
                    }
                    if (remainder > 0)
                        --remainder;
                }
            });
            VoltaroLogger::debug(QStringLiteral("Recorded distributed charge durations: %1% -> %2% over %3s "
                                                "(perStep≈%4s, delta=%5)")
                                     .arg(last)
                                     .arg(soc)
                                     .arg(elapsed)
                                     .arg(perStep)
                                     .arg(delta),
                kScheduler);
        }
    }
    rebase();
    store.saveSettings(store.settings());
}

} // namespace voltaro
