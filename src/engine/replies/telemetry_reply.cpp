/*
 * Turns each OK+STAT reply into the engine's amps, volts and watts, and feeds the labels and power
 * watches from them. The reply takes one of four paths: no payload, too few fields, power only, or
 * current with voltage. Only the last of these ends in the spurious power check, which counts high
 * readings while the host is not charging. The first such reading starts a repeating timer that
 * tests the stored watts again and stops the connection once the count reaches its limit. Both
 * share one counter and one timer, which a normal reading resets together.
 */
#include "common/global_helpers.h"
#include "common/last_stat_reading.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/replies/engine_commands_state.h"
#include "engine/replies/engine_replies_support.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_commands_services.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

#include <cmath>

namespace voltaro {

namespace {

// Only readings strictly above this count; exactly 2.0 W is treated as normal.
constexpr double kSpuriousPowerWatts = 2.0;
constexpr double kSpuriousPowerCheckInterval = 3.0;
constexpr int kSpuriousPowerStopCount = 3;
// Seconds after a power-on commanded by the engine itself during which high power is expected and
// not counted.
constexpr double kSelfPowerOnGrace = 12.0;

const QString kDash = QStringLiteral("--");

// Takes a builder instead of finished values. It runs from the main queue after the caller has
// returned, so it must not capture the caller's locals by reference.
void postLabelsLater(std::function<UserInfo()> values)
{
    MainQueue::post([values = std::move(values)] {
        // The labels are built only for someone to show them.
        auto& center = NotificationCenter::shared();
        if (center.hasObservers(Notifications::controlVClabelObservers))
            center.post(Notifications::controlVClabelObservers, values());
    });
}

QString voltsText(double v)
{
    return formatC("%.1f", v);
}

QString twoDecimals(double v)
{
    return formatC("%.2f", v);
}

} // namespace

void ControlEngine::handleSTATReply(const std::optional<QString>& payload, bool isFromMessageSender)
{
    CommandLayerServices& services = CommandLayerServices::shared();
    CommandLayerProcessState& process = CommandLayerProcessState::shared();
    const dongle::StatReading reading = dongle::parseStatPayload(payload);
    // Finite fields can still multiply to an infinite power, which no watch may count: such a
    // report changes nothing.
    if (reading.amps && reading.volts
        && !std::isfinite(*reading.amps * (*reading.volts == 0.0 ? 5.0 : *reading.volts))) {
        // The test above puts 5 V in place of 0 V because the same correction is applied to the
        // stored voltage further down.
        VoltaroLogger::debug("Ignoring OK+STAT out of range: '" + *payload + "'", LogCategory::ble);
        return;
    }
    // Recorded for replies from both sources, and also when the payload is missing.
    services.recordFleetPowerSample(*this, payload);
    // A reply from the message sender skips the charging card and the stuck charger watch, but
    // updates the telemetry below like any other.
    if (!isFromMessageSender) {
        services.updateDesktopChargingCard(*this, payload);
        // Before the reading is stored, so the watch sees each reading once.
        observeChargerStuckSTAT(payload);
    }

    // A missing payload is taken as no power: the values become zero, and the interruption check
    // and both watchdogs run on that zero. Watts must be set before them.
    if (!payload) {
        amps = 0.0;
        volts = 0.0;
        watts = 0.0;
        LastStatReading::shared().update(0, 0, 0);
        checkBDMPowerFlowInterruption(watts.get());
        process.lastDonglePdVolts = 0;
        updateControlLabel(QStringLiteral("amps"), kDash);
        updateControlLabel(QStringLiteral("volts"), kDash);
        updateControlLabel(QStringLiteral("watts"), kDash);
        checkPowerWatchdog();
        checkBDMZeroPowerWatchdog();
        postLabelsLater([] {
            return UserInfo {
                {QStringLiteral("volts"), kDash}, {QStringLiteral("amps"), kDash}, {QStringLiteral("watts"), kDash}};
        });
        updateWidgetData(false);
        return;
    }

    // Stamped for each reply with a payload that gets this far, including those rejected below, so
    // it marks when a report arrived and not when a value was last usable.
    desktopPDLastStatTime = Clock::now().timeIntervalSince1970();

    // The values are zeroed as for a missing payload, but the interruption check, the watchdogs
    // and the widget update are not run.
    if (reading.layout == dongle::StatReading::Layout::tooFewFields) {
        VoltaroLogger::debug(
            "OK+STAT with fewer than two fields: '" + *payload + "' - telemetry cleared", LogCategory::ble);
        amps = 0.0;
        volts = 0.0;
        watts = 0.0;
        LastStatReading::shared().update(0, 0, 0);
        process.lastDonglePdVolts = 0;
        updateControlLabel(QStringLiteral("amps"), kDash);
        updateControlLabel(QStringLiteral("volts"), kDash);
        updateControlLabel(QStringLiteral("watts"), kDash);
        postLabelsLater([] {
            return UserInfo {
                {QStringLiteral("volts"), kDash}, {QStringLiteral("amps"), kDash}, {QStringLiteral("watts"), kDash}};
        });
        return;
    }

    if (reading.layout == dongle::StatReading::Layout::powerOnly) {
        // An unreadable power value leaves the former telemetry in place instead of clearing it.
        if (!reading.watts) {
            VoltaroLogger::debug("Ignoring OK+STAT power that is not a number: '" + *payload + "'", LogCategory::ble);
            return;
        }
        // Copied into a local so that the label builders below can hold it by value; one of them
        // runs after this method has returned.
        const double w = *reading.watts;
        watts = w;
        volts = 0.0;
        amps = 0.0;
        LastStatReading::shared().update(0, 0, w);
        checkBDMPowerFlowInterruption(w);
        process.lastDonglePdVolts = 0;
        updateControlLabel(QStringLiteral("volts"), kDash);
        updateControlLabel(QStringLiteral("amps"), kDash);
        updateControlLabel(QStringLiteral("watts"), [w] { return twoDecimals(w); });
        checkPowerWatchdog();
        checkBDMZeroPowerWatchdog();
        postLabelsLater([w] {
            return UserInfo {{QStringLiteral("volts"), kDash}, {QStringLiteral("amps"), kDash},
                {QStringLiteral("watts"), twoDecimals(w)}};
        });
        updateWidgetData(false);
        return;
    }

    // Current and voltage.
    if (!reading.amps || !reading.volts)
        VoltaroLogger::debug("OK+STAT field that is not a number: '" + *payload + "'", LogCategory::ble);
    // Each field is taken on its own. If the current does not parse, the former amps stay stored
    // while a readable voltage is still applied.
    if (reading.amps) {
        amps = *reading.amps;
        updateControlLabel(QStringLiteral("amps"), [&] { return twoDecimals(*reading.amps); });
    }
    bool wattsKnown = false;
    if (reading.volts) {
        double v = *reading.volts;
        // A reported 0 V is replaced by 5 V before the power is worked out, so 1.5 A at 0 V is
        // stored as 5 V and 7.5 W.
        if (v == 0.0) {
            VoltaroLogger::important(
                QStringLiteral("STAT voltage correction in main handler: Got 0V - corrected to 5V"),
                LogCategory::control);
            v = 5.0;
        }
        volts = v;
        lastVoltsUpdateAt = Clock::now();
        updateControlLabel(QStringLiteral("volts"), [v] { return voltsText(v); });
        if (reading.amps) {
            const double a = *reading.amps;
            wattsKnown = true;
            // A current of -0.0 also equals 0.0, so it gives a plain 0.0 W, where the product
            // would keep the minus sign.
            watts = a == 0.0 ? 0.0 : a * v;
            LastStatReading::shared().update(amps.get(), volts.get(), watts.get());
            checkBDMPowerFlowInterruption(watts.get());
            updateControlLabel(QStringLiteral("watts"), [this] { return twoDecimals(watts.get()); });

            // The state changes only when the reading and the host agree. Between the two limits,
            // for example at 0.07 A, and whenever they disagree, it stays as it was, so small
            // swings in the current do not flip it.
            if (a > 0.1 && v >= 4.5 && batteryEngine->isCharging()) {
                if (currentPowerState != PowerState::charging) {
                    consoleLine("ControlEngine: STAT indicates charging conditions (A:" + swiftDescription(a) + ", V:"
                        + swiftDescription(v) + ", host charging: true) - updating currentPowerState to charging");
                    currentPowerState = PowerState::charging;
                }
            } else if (a < 0.05 && !batteryEngine->isCharging()) {
                if (currentPowerState != PowerState::waitingForChange) {
                    consoleLine("ControlEngine: STAT indicates no power flow (A:" + swiftDescription(a)
                        + ", host charging: false) - updating currentPowerState to waitingForChange");
                    currentPowerState = PowerState::waitingForChange;
                }
            }
        }
    }
    // Reached with at least one field unreadable. Power cannot be worked out then and counts as
    // zero, even if an older amps or volts value remains stored.
    if (!wattsKnown) {
        watts = 0.0;
        // This name hides the parsed reading. The last stored amps and volts are handed back
        // unchanged, with only the power set to 0.
        auto& reading = LastStatReading::shared();
        reading.update(reading.amps, reading.volts, 0);
        checkBDMPowerFlowInterruption(0.0);
        updateControlLabel(QStringLiteral("watts"), kDash);
    }

    checkPowerWatchdog();
    checkBDMZeroPowerWatchdog();
    // The queued builder must not keep the engine alive, and the engine may be gone when it runs;
    // the labels then show zeros. Otherwise it reads the values current at that moment, which may
    // be newer than this reply's.
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    postLabelsLater([weak] {
        const auto self = weak.lock();
        const double v = self ? self->volts.get() : 0.0;
        const double a = self ? self->amps.get() : 0.0;
        const double w = self ? self->watts.get() : 0.0;
        return UserInfo {{QStringLiteral("volts"), voltsText(v)}, {QStringLiteral("amps"), twoDecimals(a)},
            {QStringLiteral("watts"), twoDecimals(w)}};
    });
    NotificationCenter::shared().post(replyNotifications::powerTelemetryUpdated);
    updateWidgetData(false);
    // Has to follow the branches above, because it reads the stored watts and not the reply.
    runSpuriousPowerCheck();
}

// Holds for less than 12 seconds after the engine's own power-on command, and for as long as a
// ramp object exists, however old that command is.
bool ControlEngine::selfPowerOnGraceHolds() const
{
    if (lastSelfCommandedPowerOnTime
        && Clock::now().timeIntervalSince(*lastSelfCommandedPowerOnTime) < kSelfPowerOnGrace)
        return true;
    return desktopPDRamp != nullptr;
}

// Count and timer are cleared together. A timer left behind would go on counting, and the next
// high reading must start again at 1 to get a new timer.
void ControlEngine::resetSpuriousPowerWatch()
{
    spuriousPowerReadingCount = 0;
    if (spuriousPowerTimer)
        spuriousPowerTimer->invalidate();
    spuriousPowerTimer.reset();
}

void ControlEngine::runSpuriousPowerCheck()
{
    const double w = watts.get();
    if (w != 0.0) {
        if (!batteryEngine->isCharging() && w > kSpuriousPowerWatts && !selfPowerOnGraceHolds()) {
            ++spuriousPowerReadingCount;
            consoleLine("ControlEngine: High power reading while not charging: " + swiftDescription(w)
                + "W (count: " + QString::number(spuriousPowerReadingCount) + "/3)");
            // Only the first high reading starts the timer; later ones just raise the count, so
            // frequent replies cannot keep pushing the check back. Any older timer is cancelled
            // first so that two never count at once.
            if (spuriousPowerReadingCount == 1) {
                if (spuriousPowerTimer)
                    spuriousPowerTimer->invalidate();
                std::weak_ptr<ControlEngine> weak = weak_from_this();
                spuriousPowerTimer = Timer::scheduled(kSpuriousPowerCheckInterval, true, [weak](Timer& timer) {
                    auto self = weak.lock();
                    // The timer repeats and does not own the engine, so it has to end itself once
                    // the engine is gone.
                    if (!self) {
                        timer.invalidate();
                        return;
                    }
                    self->spuriousPowerTimerCheck(timer);
                });
            }
            return;
        }
        // Reached when the host is charging, the power is at or below 2 W, or the grace holds; one
        // such reading discards the whole count.
        if (spuriousPowerReadingCount > 0) {
            consoleLine(QStringLiteral("ControlEngine: Power reading normalized. Resetting spurious reading counter."));
            resetSpuriousPowerWatch();
        }
        return;
    }
    if (spuriousPowerReadingCount > 0) {
        consoleLine(QStringLiteral("ControlEngine: 0W reading detected. Resetting spurious reading counter."));
        resetSpuriousPowerWatch();
    }
}

// Tests the stored watts, so no new reply is needed between checks. After one high reading the
// count is 1; if the watts stay high, the first check makes it 2 and the second makes it 3, which
// disconnects.
void ControlEngine::spuriousPowerTimerCheck(Timer& timer)
{
    const double w = watts.get();
    if (w == 0.0) {
        consoleLine(QStringLiteral(
            "ControlEngine: 0W reading detected during timer check. Resetting spurious reading counter."));
        timer.invalidate();
        resetSpuriousPowerWatch();
        return;
    }
    // These are the conditions of runSpuriousPowerCheck turned round; keep the two in step, or
    // readings and timer checks would judge the same power differently.
    if (batteryEngine->isCharging() || w <= kSpuriousPowerWatts || selfPowerOnGraceHolds()) {
        consoleLine(QStringLiteral(
            "ControlEngine: Power reading normalized during timer check. Resetting spurious reading counter."));
        timer.invalidate();
        resetSpuriousPowerWatch();
        return;
    }
    ++spuriousPowerReadingCount;
    consoleLine("ControlEngine: Timer check - High power reading while not charging: " + swiftDescription(w)
        + "W (count: " + QString::number(spuriousPowerReadingCount) + "/3)");
    // Replies raise the same counter without testing this limit. Three high replies before the
    // first check make it 4 here, so the test must be ">=" and not "==".
    if (spuriousPowerReadingCount >= kSpuriousPowerStopCount) {
        consoleLine(QStringLiteral("ControlEngine: Three consecutive high power readings at 1s intervals detected. "
                                   "Disconnecting for safety."));
        timer.invalidate();
        spuriousPowerTimer.reset();
        stopAndNotifyScanner(false);
    }
}

} // namespace voltaro
