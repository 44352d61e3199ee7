/*
 * Decides whether the allowed charge drop may be edited, steps it within its limits and writes it
 * to the settings store. Each edit carries an EditTarget, a snapshot of the selection and
 * connection, and is dropped if a fresh snapshot differs. A pointer press runs from pressUpdate()
 * through an immediate step to a repeating timer, until the limit, too much travel, a changed
 * target or the release stops it. Steps work from the stored record, while the shown value comes
 * from the input handed in.
 */
#include "ui/control/charge_drop/allowed_drop_model.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"
#include "ui/control/cards/card_world.h"

#include <QLineF>
#include <algorithm>

namespace voltaro {

namespace {

// Null for a negative index or one past the end, which callers treat as nothing selected. The
// pointer refers into the store, so it is not kept across calls.
const SettingsStruct* recordAt(int index)
{
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return nullptr;
    return &settings[static_cast<std::size_t>(index)];
}

} // namespace

AllowedDropModel::AllowedDropModel() = default;

// The timer's callback captures this model, so it must not fire after the model is gone.
AllowedDropModel::~AllowedDropModel()
{
    if (holdTimer_)
        holdTimer_->invalidate();
}

// Without a connection the stored record can still be edited, and the target says connected =
// false. With one, an engine must exist, the peripheral must be the selected record's own and no
// connection may be in progress; otherwise there is no target and editing is off.
std::optional<AllowedDropModel::EditTarget> AllowedDropModel::currentEditTarget()
{
    const auto w = CardWorld::world();
    const SettingsStruct* record = recordAt(w.selectedIndex);
    if (!record)
        return std::nullopt;
    EditTarget target {w.selectedIndex, record->deviceAddress, w.connectionGeneration, false, w.engineSerial};
    if (!w.peripheralConnected)
        return target;
    if (!w.hasEngine || w.peripheralIdentifier != record->deviceAddress || w.connectionInProgress)
        return std::nullopt;
    target.connected = true;
    return target;
}

int AllowedDropModel::maxAllowedDrop()
{
    const SettingsStruct* record = recordAt(CardWorld::world().selectedIndex);
    if (!record)
        return 50;
    // The drop stays below the charge limit and within 1 to 50: a limit of 80 gives 50, 30 gives
    // 29, and 1 gives 1.
    return static_cast<int>(std::clamp<std::int64_t>(record->chargeLimit - 1, 1, 50));
}

int AllowedDropModel::shownValue() const
{
    return std::min(maxAllowedDrop(), input_);
}

int AllowedDropModel::resetValue() const
{
    return std::min(maxAllowedDrop(), kDefaultDrop);
}

bool AllowedDropModel::minusEnabled() const
{
    return currentEditTarget() && shownValue() > 1;
}

bool AllowedDropModel::plusEnabled() const
{
    return currentEditTarget() && shownValue() < maxAllowedDrop();
}

// An unchanged value returns early, without saving or notifying. Otherwise the store is changed
// and saved before the notifications go out, so observers read the new value.
void AllowedDropModel::commitDrop(int value, const EditTarget& target)
{
    if (currentEditTarget() != target)
        return;
    const SettingsStruct* record = recordAt(target.index);
    if (!record || record->allowedChargeDrop == value)
        return;
    auto& store = SettingsStore::shared();
    store.modify(static_cast<std::size_t>(target.index), [value](SettingsStruct& r) { r.allowedChargeDrop = value; });
    store.saveSettings(store.settings());
    NotificationCenter::shared().post(Notifications::takeChargeAction);
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
}

void AllowedDropModel::step(int direction, const std::optional<EditTarget>& target)
{
    if (!target || currentEditTarget() != target)
        return;
    const SettingsStruct* record = recordAt(target->index);
    if (!record)
        return;
    const int stored = static_cast<int>(record->allowedChargeDrop);
    const int bound = maxAllowedDrop();
    // A stored value above the bound counts as the bound. With 10 stored and a bound of 5, minus
    // writes 4 and plus does nothing.
    const int current = std::min(stored, bound);
    if (direction < 0 && current > 1)
        commitDrop(current - 1, *target);
    else if (direction > 0 && stored < bound)
        commitDrop(std::min(current + 1, bound), *target);
}

bool AllowedDropModel::canStep(const StepPress& press) const
{
    if (currentEditTarget() != press.target)
        return false;
    const SettingsStruct* record = recordAt(press.target.index);
    if (!record)
        return false;
    const int stored = static_cast<int>(record->allowedChargeDrop);
    if (press.direction >= 0)
        return stored < maxAllowedDrop();
    return std::min(stored, maxAllowedDrop()) > 1;
}

void AllowedDropModel::resetDrop()
{
    if (const auto target = currentEditTarget())
        commitDrop(resetValue(), *target);
}

// The first call starts the press and later calls only check the travel: exactly 50 is still
// allowed, more cancels it. After a cancel, calls are ignored until pressEnded().
void AllowedDropModel::pressUpdate(int direction, QPointF location)
{
    if (cancelledPress_)
        return;
    if (press_) {
        if (QLineF(press_->origin, location).length() > kMaxPressTravel)
            cancelPress();
        return;
    }
    const auto target = currentEditTarget();
    if (!target)
        return;
    StepPress press {QUuid::createUuid(), *target, direction, location};
    if (!canStep(press))
        return;
    // Set before the step, whose notifications can lead to sync() and clear press_ again; the code
    // below therefore uses the local copy.
    press_ = press;
    step(press.direction, press.target);
    if (canStep(press)) {
        holdTimer_ = Timer::scheduled(kRepeatInterval, true, [this, press](Timer& timer) {
            // The id tells this press from a later one, so a leftover tick stops its own timer and
            // steps nothing.
            if (!press_ || press_->id != press.id) {
                timer.invalidate();
                return;
            }
            holdTimerFired(press);
        });
    }
}

// Checks again after the step, so the hold ends on the tick that reaches the limit. With 48 stored
// and a bound of 50, the press writes 49, the first tick writes 50 and the press is cancelled.
void AllowedDropModel::holdTimerFired(const StepPress& press)
{
    if (canStep(press)) {
        step(press.direction, press.target);
        if (canStep(press))
            return;
    }
    cancelPress();
}

void AllowedDropModel::pressEnded()
{
    cancelPress();
    cancelledPress_ = false;
}

void AllowedDropModel::cancelPress()
{
    // Marked only if a press was running; otherwise a sync() with no press would block the next
    // one.
    if (press_)
        cancelledPress_ = true;
    // Invalidated, not released: this may run inside the timer's own tick.
    if (holdTimer_)
        holdTimer_->invalidate();
    press_.reset();
}

void AllowedDropModel::sync()
{
    const auto target = currentEditTarget();
    if (target != lastTarget_) {
        lastTarget_ = target;
        cancelPress();
    }
}

} // namespace voltaro
