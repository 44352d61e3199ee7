// The model's charge-limit edits: at most one commit per slider edit, the quick buttons, the tray
// menu's picks and limit changes made elsewhere.
#include "ui/control/model/control_view_model.h"

#include "common/global_voltaro_state.h"
#include "common/manual_charge_limit.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"

#include <cmath>

namespace voltaro {

namespace {

// Turns slider moves, button steps, menu picks and outside changes into the selected device's
// limit. A set limitAtEditStart_ marks an open edit: the slider methods and the menu open it,
// commitChargeLimit() or cancelSliderEdit() closes it, and syncChargeLimitFromSettings() leaves
// the shown limit alone meanwhile. Drags commit on release, other slider edits after a 0.4 second
// pause, and the buttons apply their step at once without opening an edit. Both ways of applying a
// limit keep one order: set the limit, refresh the hardware mode state, post the change, then
// settle it with the scheduler.
const QString kHardwareModeChanged = QStringLiteral("HardwareModeChanged");
constexpr double kCommitDebounce = 0.4;

// A double that truncates to a 64-bit integer; none when it is not finite or out of range.
std::optional<std::int64_t> truncatedInteger(double value)
{
    // NaN and infinity are refused first. The bounds lie just inside the 64-bit range, because
    // converting a double beyond that range is undefined behaviour.
    if (!std::isfinite(value) || value <= -9.2e18 || value >= 9.2e18)
        return std::nullopt;
    // Rounds toward zero, so 79.9 becomes 79.
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

bool ControlViewModel::takeoverFlagHolds() const
{
    // While one of these holds, applying an unchanged number still has an effect to bring about,
    // so commitChargeLimit() and stepChargeLimit() do not skip it.
    return isHardwareModeForced.get() || env_->hardwareModeActive()
        || GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
}

void ControlViewModel::commitChargeLimit(double value)
{
    // Drops a waiting delayed commit, so that one edit is not committed a second time by the
    // timer.
    pendingLimitCommit_.cancel();
    pendingLimitCommit_ = WorkItem();
    // Reads the start value and closes the edit in one step, ahead of every return below. The sync
    // further down depends on this, as it does nothing while an edit is open.
    const auto editStart = std::exchange(limitAtEditStart_, std::nullopt);

    const auto index = selectedIndex();
    if (!index) {
        VoltaroLogger::error(QStringLiteral("🎚️ SLIDER: Invalid device index %1 - cannot save charge limit")
                                 .arg(rawSelectedIndex()),
            LogCategory::ui);
        return;
    }
    const auto limit = truncatedInteger(value);
    if (!limit)
        return;
    // A drag from 80 to 85 and back to 80 ends here, unless a takeover flag holds. Without a start
    // value there is nothing to compare, and the limit is committed even if unchanged.
    if (editStart && *limit == *editStart && !takeoverFlagHolds()) {
        VoltaroLogger::debug(
            QStringLiteral("🎚️ SLIDER: Touch ended without a limit change (%1%) - not committing").arg(*editStart),
            LogCategory::ui);
        // Picks up a stored limit that may have changed while the open edit was blocking syncs.
        syncChargeLimitFromSettings();
        return;
    }
    VoltaroLogger::important(QStringLiteral("🎚️ SLIDER: User set manual charge limit to %1% (from %2%)")
                                 .arg(*limit)
                                 .arg(chargeLimit.get()),
        LogCategory::ui);
    chargeLimit = *limit;
    setManualChargeLimit(*index, *limit);
    VoltaroLogger::debug(
        QStringLiteral("Posted .manualChargeLimitSet notification with limit: %1%").arg(*limit), LogCategory::ui);
    auto& center = NotificationCenter::shared();
    updateHardwareModeState();
    center.post(kHardwareModeChanged);
    VoltaroLogger::important(
        QStringLiteral("🎚️ SLIDER: Checking scheduler override for manual limit %1%").arg(*limit),
        LogCategory::ui);
    scheduleOverrideIfNeeded(*limit);
}

void ControlViewModel::socSliderPushed(double value)
{
    const auto pushed = truncatedInteger(value);
    if (!pushed)
        return;
    VoltaroLogger::important(QStringLiteral("🎚️ SLIDER: User started moving charge limit slider from %1% to %2%")
                                 .arg(chargeLimit.get())
                                 .arg(*pushed),
        LogCategory::ui);
    isSliderDragging_ = true;
    pendingLimitCommit_.cancel();
    // Only the first push of an edit records the start: moving from 80 over 82 to 85 keeps 80. The
    // pushed value itself is not stored here; setSliderValue() does that.
    if (!limitAtEditStart_)
        limitAtEditStart_ = chargeLimit.get();
}

void ControlViewModel::sliderReleased()
{
    isSliderDragging_ = false;
    commitChargeLimit(static_cast<double>(chargeLimit.get()));
}

void ControlViewModel::setSliderValue(std::int64_t value)
{
    if (value == chargeLimit.get())
        return;
    // Must precede the assignment below; otherwise the start would equal the new value and the
    // commit would see no change.
    if (!limitAtEditStart_)
        limitAtEditStart_ = chargeLimit.get();
    chargeLimit = value;
}

void ControlViewModel::scheduleLimitCommit()
{
    // A drag is committed by its release, so no timer runs for it.
    if (isSliderDragging_ || !limitAtEditStart_)
        return;
    // Each call restarts the wait: steps at 0, 0.3 and 0.6 seconds lead to one commit at about 1.0
    // second.
    pendingLimitCommit_.cancel();
    pendingLimitCommit_ = MainQueue::after(kCommitDebounce, [this, alive = std::weak_ptr<int>(life_)] {
        // The life token is tested first, since the members after it may be read only while the
        // model exists. The edit state is tested again because a drag may have begun during the
        // wait.
        if (alive.expired() || isSliderDragging_ || !limitAtEditStart_)
            return;
        commitChargeLimit(static_cast<double>(chargeLimit.get()));
    });
}

void ControlViewModel::cancelSliderEdit()
{
    // Applies to drags only; a key or scroll edit that awaits its timer stays open.
    if (!isSliderDragging_)
        return;
    isSliderDragging_ = false;
    pendingLimitCommit_.cancel();
    pendingLimitCommit_ = WorkItem();
    const auto editStart = std::exchange(limitAtEditStart_, std::nullopt);
    // With a valid device the stored limit is shown again; without one, the value from the start
    // of the edit is the fallback.
    if (selectedIndex())
        syncChargeLimitFromSettings();
    else if (editStart && *editStart != chargeLimit.get())
        chargeLimit = *editStart;
}

void ControlViewModel::flushPendingLimitCommit()
{
    // A drag still held when the screen goes is abandoned, never committed half-way.
    if (isSliderDragging_) {
        cancelSliderEdit();
        return;
    }
    pendingLimitCommit_.cancel();
    pendingLimitCommit_ = WorkItem();
    isSliderDragging_ = false;
    // An edit still waiting for its timer is committed now, with the limit currently shown.
    if (limitAtEditStart_)
        commitChargeLimit(static_cast<double>(chargeLimit.get()));
}

void ControlViewModel::applyMenuChargeLimit(std::int64_t limit)
{
    if (isSliderDragging_ || limitAtEditStart_ || limit < 0 || limit > 100)
        return;
    syncChargeLimitFromSettings();
    // Opens an edit at the stored limit, so picking the value already in force takes the unchanged
    // path in commitChargeLimit().
    limitAtEditStart_ = chargeLimit.get();
    commitChargeLimit(static_cast<double>(limit));
}

void ControlViewModel::decreaseChargeLimit()
{
    stepChargeLimit(false);
}

void ControlViewModel::increaseChargeLimit()
{
    stepChargeLimit(true);
}

void ControlViewModel::stepChargeLimit(bool up)
{
    const auto index = selectedIndex();
    if (!index)
        return;
    const std::int64_t step = chargeLimitStep();
    // With a step of 5, plus takes 98 to 100 and minus takes 7 to 5, while minus leaves 3 at 3.
    const std::int64_t current = chargeLimit.get();
    // Minus never goes below 5 and never raises a limit already below it; plus never goes above
    // 100 and never lowers a limit already above it.
    const std::int64_t next = up ? std::max(std::min<std::int64_t>(100, current + step), current)
                                 : std::min(std::max<std::int64_t>(5, current - step), current);
    if (next == current && !takeoverFlagHolds())
        return;
    chargeLimit = next;
    setManualChargeLimit(*index, next);
    auto& center = NotificationCenter::shared();
    updateHardwareModeState();
    center.post(kHardwareModeChanged);
    scheduleOverrideIfNeeded(next);
    if (env_->hasScheduler())
        env_->checkScheduler(false);
}

std::int64_t ControlViewModel::chargeLimitStep() const
{
    const auto preferred = env_->desktopChargeLimitStep();
    // A preference out of range is replaced, not clamped: 5 stays 5, but 0 and 15 both give 1.
    return preferred && *preferred >= 1 && *preferred <= 10 ? *preferred : 1;
}

void ControlViewModel::syncChargeLimitFromSettings()
{
    const auto index = selectedIndex();
    if (!index || limitAtEditStart_)
        return;
    chargeLimit.setIfChanged(SettingsStore::shared().settings()[*index].chargeLimit);
}

void ControlViewModel::handleChargeLimitChangedExternally(const Notification& notification)
{
    if (isSliderDragging_) {
        VoltaroLogger::debug(
            QStringLiteral("External charge-limit change ignored — slider is mid-drag"), LogCategory::ui);
        return;
    }
    // Used for the log text only, so a notification without a limit is handled the same way.
    const auto limit = notification.userInfo.get<std::int64_t>(NotificationKeys::limit);
    VoltaroLogger::debug(QStringLiteral("External charge-limit change (%1) — re-syncing UI")
                             .arg(limit ? QStringLiteral("%1%").arg(*limit) : QStringLiteral("unknown")),
        LogCategory::ui);
    refreshConnectionState();
}

} // namespace voltaro
