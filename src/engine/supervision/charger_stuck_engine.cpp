/*
 * Warns the user once when the charger stays on low power. Verdicts arrive in two ways: older
 * firmware has its STAT replies judged here through the process-wide ChargerStuckWatchState, while
 * newer firmware sends its own PDLK verdict. Both end in onChargerStuckState, which limits the
 * notifications. Since the app-side verdict needs many samples, a low reading also starts a poll
 * that keeps requesting STAT, and each reply feeds the watch again.
 */
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/replies/engine_commands_state.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <cmath>

namespace voltaro {

namespace {

// Firmware from this version on judges a stuck charger itself (PDLK).
constexpr int kChargerStuckReportFirmware = 35;
// Seconds. At this rate the 15 samples a verdict needs take about 3 s if each request is answered,
// well inside the 20 s window.
constexpr double kChargerStuckPollInterval = 0.2;
const QString kChargerStuckNotificationId = QStringLiteral("voltaro.charger-stuck");

bool isPowerDeliveryDeviceType(const QString& deviceType)
{
    const QString lower = deviceType.toLower();
    return !lower.isEmpty() && (lower.contains(QLatin1String("ffd6")) || lower.contains(QLatin1String("ffaa")));
}

bool stuckReadingIsRecent(const CommandLayerProcessState& process, double now)
{
    const auto& at = process.chargerStuckWatch.lastStuckReadingAt;
    return at && now - *at < ChargerStuckWatchState::window;
}

// The test for a running timer is made inside the posted call, so several requests queued in a row
// still start one poll. The poll ends itself when the engine is gone or the last stuck reading is
// 20 s old.
void startChargerStuckPoll(std::weak_ptr<ControlEngine> weakEngine)
{
    MainQueue::post([weakEngine] {
        CommandLayerProcessState& process = CommandLayerProcessState::shared();
        if (process.chargerStuckPollTimer)
            return;
        process.chargerStuckPollTimer = Timer::scheduled(kChargerStuckPollInterval, true, [weakEngine](Timer& timer) {
            CommandLayerProcessState& state = CommandLayerProcessState::shared();
            auto engine = weakEngine.lock();
            if (engine && stuckReadingIsRecent(state, Clock::now().timeIntervalSince1970())) {
                engine->ble->sendMessage(dongle::kSTAT, QStringLiteral("chargerStuckWatch"));
                return;
            }
            timer.invalidate();
            // Emptied as well as invalidated, since a remaining timer would block the next poll
            // from starting.
            state.chargerStuckPollTimer.reset();
        });
    });
}

} // namespace

void ControlEngine::observeChargerStuckSTAT(const std::optional<QString>& payload)
{
    // A missing version counts as old firmware.
    if (firmwareVersionThisConnection && *firmwareVersionThisConnection >= kChargerStuckReportFirmware)
        return;
    const SettingsArray& settings = SettingsStore::shared().settings();
    // The index is checked before use because the selection may not match an entry in the
    // settings.
    if (currentSelectedDevice < 0 || static_cast<std::size_t>(currentSelectedDevice) >= settings.size()
        || !isPowerDeliveryDeviceType(settings[static_cast<std::size_t>(currentSelectedDevice)].deviceType))
        return;
    if (!payload)
        return;
    // The output voltage is the number after the first slash, so "x/5.1" gives 5.1. Replies
    // without a slash, or with no positive number there, add no sample.
    const qsizetype slash = payload->indexOf(u'/');
    if (slash < 0)
        return;
    const std::optional<double> volts = dongle::parseDecimal(dongle::trimmedWhitespace(payload->mid(slash + 1)));
    if (!volts || *volts <= 0)
        return;

    const std::optional<int> adapter = CommandLayerServices::shared().adapterMillivolts();
    const double now = Clock::now().timeIntervalSince1970();
    CommandLayerProcessState& process = CommandLayerProcessState::shared();
    // Recorded before the verdict is asked for, so this reading counts in it.
    process.chargerStuckWatch.record(adapter, *volts, now);

    const ChargerStuckPrompt::State verdict = process.chargerStuckWatch.verdict(now);
    if (verdict != ChargerStuckPrompt::State::none) {
        const QString firmware
            = firmwareVersionThisConnection ? QString::number(*firmwareVersionThisConnection) : QStringLiteral("?");
        VoltaroLogger::important(
            "Charger stuck (app-side check, firmware " + firmware + "): " + ChargerStuckPrompt::caseName(verdict),
            LogCategory::control);
    }
    // Passed on even when it is none, because that is what ends an episode.
    onChargerStuckState(verdict);
    // Does not wait for a verdict: the poll gathers the samples that one requires.
    if (stuckReadingIsRecent(process, now))
        startChargerStuckPoll(weak_from_this());
}

void ControlEngine::onChargerStuckReported(const std::optional<QString>& payload)
{
    const std::optional<ChargerStuckPrompt::State> verdict = ChargerStuckPrompt::parseReport(payload);
    if (!verdict) {
        VoltaroLogger::debug(
            "Ignoring OK+PDLK without a verdict (payload: '" + payload.value_or(QStringLiteral("nil")) + "')",
            LogCategory::control);
        // An unreadable report changes nothing; treating it as none would end the episode and
        // allow a repeated notification.
        return;
    }
    VoltaroLogger::important("Charger stuck report: " + ChargerStuckPrompt::caseName(*verdict)
            + " (OK+PDLK:" + payload.value_or(QString()) + ")",
        LogCategory::control);
    onChargerStuckState(*verdict);
}

// An episode lasts until a none verdict. The sequence stuck, stuck, none, stuck notifies twice,
// and a change between the two stuck states does not notify again.
void ControlEngine::onChargerStuckState(ChargerStuckPrompt::State state)
{
    CommandLayerProcessState& process = CommandLayerProcessState::shared();
    if (state == ChargerStuckPrompt::State::none) {
        process.chargerStuckNotified = false;
        return;
    }
    // One notification per episode.
    if (process.chargerStuckNotified)
        return;
    process.chargerStuckNotified = true;

    const bool afterWorking = state == ChargerStuckPrompt::State::stuckAfterWorking;
    const QString title = afterWorking ? QStringLiteral("Your charger is stuck on low power")
                                       : QStringLiteral("Your charger is only giving low power");
    QString body = QStringLiteral(
        "Unplug the cable between the power adapter and the Voltaro, wait 5 seconds, then plug it back in.");
    if (!afterWorking)
        body += QStringLiteral(" If this keeps happening, the power adapter may not support 20 V USB-C charging.");
    CommandLayerServices::shared().showLocalNotification(
        kChargerStuckNotificationId, title, body, [](std::optional<QString> error) {
            if (error)
                VoltaroLogger::error("Charger stuck notification failed: " + *error, LogCategory::control);
        });
}

} // namespace voltaro
