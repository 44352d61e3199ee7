/*
 * Carries a charge limit from the fleet to the device, whether it arrives as a command or echoed
 * in a status reply. An echo is filtered against earlier attempts, then posted to the main queue
 * into the handler that commands use. That handler checks the link, holds the limit if no engine
 * runs, and otherwise books attempts at 3 s and 12 s that share one finish step. The link key is
 * captured early and compared again at later stages, so work begun under one link is dropped under
 * another.
 */
#include "common/voltaro_logger.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "platform/runtime/clock.h"

#include <cmath>

namespace voltaro {

namespace {

void logControl(const QString& text)
{
    VoltaroLogger::essential(text, LogCategory::control);
}

} // namespace

void FleetLinkManager::clearDesiredApplicationInFlight()
{
    onQueue([](FleetLinkManager& self) { self.desiredApplicationInFlight_ = false; });
}

// Clears the in-flight flag before telling the caller. The caller is still told when the manager
// is gone, since only the flag needs it.
std::shared_ptr<FleetLinkManager::FinishStep> FleetLinkManager::makeFinish(CommandCompletion completion)
{
    auto step = std::make_shared<FinishStep>();
    step->body = [weak = weak_from_this(), completion](FleetCommandResult result) {
        if (auto self = weak.lock())
            self->clearDesiredApplicationInFlight();
        if (completion)
            completion(result);
    };
    return step;
}

void FleetLinkManager::applyDesiredLimitIfNeeded(
    const nlohmann::json& reply, const StatusSnapshot& snapshot, bool isFollowUp)
{
    std::optional<nlohmann::json> raw;
    if (auto it = reply.find("desired_limit"); it != reply.end())
        raw = *it;
    const auto desired = FleetPairingPolicy::parseChargeLimit(raw);
    if (!desired) {
        lastSuccessfullyAppliedDesiredValue_.reset();
        return;
    }
    // A value that has succeeded is not forced again: after 80 is applied, a local change to 90
    // stands while the fleet keeps echoing 80. A different value, or a reply without a usable one,
    // clears this memory.
    bool alreadyApplied = lastSuccessfullyAppliedDesiredValue_ == desired;
    if (!alreadyApplied)
        lastSuccessfullyAppliedDesiredValue_.reset();
    int target = *desired;
    // With rounding, a desired 82 gives 16.4, then 16, then 80, so a snapshot at 80 counts as met;
    // 83 gives 85. The rounded value serves the comparison only, and the command carries the
    // desired one.
    if (snapshot.roundsChargeLimit)
        target = static_cast<int>(std::round(*desired / 5.0) * 5.0);
    const Date now = Clock::now();
    if (snapshot.chargeLimit == target || alreadyApplied || desiredApplicationInFlight_ || isFollowUp
        || snapshot.chargeLimit == *desired)
        return;
    // The same value waits 60 s from its last attempt, whether that came from an echo, a command
    // or a settings bundle. A different value need not wait.
    if (lastAppliedDesiredValue_ == desired && now.timeIntervalSince(lastAppliedDesiredAt_) < 60)
        return;
    desiredApplicationInFlight_ = true;
    lastAppliedDesiredValue_ = desired;
    lastAppliedDesiredAt_ = now;
    logControl(QStringLiteral("📨 Fleet: pending desired_limit=%1% echoed by /status — applying").arg(*desired));
    const auto key = FleetLinkStore::linkedDeviceKey();
    MainQueue::post([weak = weak_from_this(), key, value = *desired] {
        auto self = weak.lock();
        if (!self)
            return;
        // The link may change before this runs. The flag set above must then be cleared here,
        // because no finish step exists yet.
        if (hasLink() && FleetLinkStore::linkedDeviceKey() == key)
            self->handleSetChargeLimit(value, {});
        else
            self->clearDesiredApplicationInFlight();
    });
}

void FleetLinkManager::handleSetChargeLimit(int value, CommandCompletion completion)
{
    const auto commandKey = FleetLinkStore::linkedDeviceKey();
    if (!commandKey || !FleetLinkStore::linkedDeviceID()) {
        logControl(QStringLiteral("📨 Fleet setChargeLimit: ignored — not linked"));
        if (completion)
            completion(FleetCommandResult::noData);
        return;
    }
    // Out-of-range input is pulled in, 130 to 100 and -5 to 0. A result of 0 later means stop
    // charging, not a 0% target.
    const int limit = std::clamp(value, 0, 100);
    logControl(QStringLiteral("📨 Fleet setChargeLimit: %1% requested").arg(limit));
    onQueue([limit](FleetLinkManager& self) {
        self.desiredApplicationInFlight_ = true;
        self.lastAppliedDesiredValue_ = limit;
        self.lastAppliedDesiredAt_ = Clock::now();
    });

    FleetHost& h = host();
    if (!h.engineExists() || !h.engineRunning()) {
        // Held with its time for handleControlEngineStarted; a newer limit replaces an older one.
        // The flag is then cleared directly, as no attempt will run to call a finish step.
        onQueue([limit](FleetLinkManager& self) {
            if (hasLink())
                self.deferredLimit_ = std::make_pair(limit, Clock::now());
        });
        logControl(QStringLiteral("📨 Fleet setChargeLimit: no running ControlEngine — holding %1% until one starts")
                       .arg(limit));
        clearDesiredApplicationInFlight();
        if (completion)
            completion(FleetCommandResult::newData);
        return;
    }
    if (!h.dongleConnected()) {
        VoltaroLogger::essential(
            QStringLiteral("📨 Fleet setChargeLimit: BLE down — silent reconnect"), LogCategory::ble);
        h.startSilentReconnection();
    }
    auto finish = makeFinish(std::move(completion));
    std::weak_ptr<FleetLinkManager> weak = weak_from_this();
    MainQueue::after(3.0, [weak, limit, key = *commandKey, finish] {
        if (auto self = weak.lock())
            self->runDetached(self->attemptSetChargeLimit(limit, key, false, finish));
    });
    MainQueue::after(12.0, [weak, limit, key = *commandKey, finish] {
        auto self = weak.lock();
        // Still unfinished here if the first attempt found no connection, as that path leaves the
        // step uncalled.
        if (self && !finish->finished)
            self->runDetached(self->attemptSetChargeLimit(limit, key, true, finish));
    });
}

Task<void> FleetLinkManager::attemptSetChargeLimit(
    int limit, QString commandKey, bool isFinalAttempt, std::shared_ptr<FleetLinkManager::FinishStep> finish)
{
    if (!hasLink() || FleetLinkStore::linkedDeviceKey() != commandKey) {
        logControl(QStringLiteral("📨 Fleet setChargeLimit: cancelled — not linked"));
        (*finish)(FleetCommandResult::noData);
        co_return {};
    }
    FleetCommandTarget& target = commands();
    target.setExecutionFlag();
    Result<void> outcome;
    if (limit > 0) {
        outcome = co_await target.setTargetChargePercentage(limit);
    } else {
        const auto record = host().selectedRecord();
        const bool allow = record && record->bufferedDischargeWhilePaused;
        outcome = co_await target.stopCharging(allow, FleetLinkStore::linkedDeviceID().value_or(QString()));
    }
    target.scheduleExecutionFlagReset();
    if (outcome.ok()) {
        // The link can change during the awaited write, so the success is remembered only under
        // the key the command began with.
        onQueue([limit, commandKey](FleetLinkManager& self) {
            if (hasLink() && FleetLinkStore::linkedDeviceKey() == commandKey)
                self.lastSuccessfullyAppliedDesiredValue_ = limit;
        });
        logControl(QStringLiteral("📨 Fleet setChargeLimit: OK (chargeLimit=%1%)").arg(limit));
        reportStatus(QStringLiteral("setChargeLimit"), true, true, {});
        pollTelemetryAndReport(QStringLiteral("setChargeLimit"));
        (*finish)(FleetCommandResult::newData);
        co_return {};
    }
    // Returning without the finish step keeps the in-flight flag set and leaves the command open
    // for the 12 s attempt. Other errors, or this one on the final attempt, end it as failed.
    if (FleetCommandTarget::is(outcome.error(), FleetCommandTarget::notConnected) && !isFinalAttempt) {
        VoltaroLogger::debug(
            QStringLiteral("📨 Fleet setChargeLimit: not connected at +3s — retrying at +12s"), LogCategory::control);
        co_return {};
    }
    logControl(QStringLiteral("📨 Fleet setChargeLimit: FAILED — ") + FleetCommandTarget::description(outcome.error()));
    (*finish)(FleetCommandResult::failed);
    co_return {};
}

void FleetLinkManager::handleControlEngineStarted()
{
    onQueue([](FleetLinkManager& self) {
        if (!self.deferredLimit_)
            return;
        if (!hasLink()) {
            self.deferredLimit_.reset();
            logControl(QStringLiteral("📨 Fleet: dropping held limit — not linked"));
            return;
        }
        // Taken out before the age check, so one start either retries the limit or drops it. At
        // exactly 900 s it is still retried. If the engine is no longer running by then, the
        // handler holds it again with a fresh time.
        const auto [limit, heldAt] = *std::exchange(self.deferredLimit_, std::nullopt);
        if (Clock::now().timeIntervalSince(heldAt) > 900) {
            VoltaroLogger::important(
                QStringLiteral("📨 Fleet: dropping held %1% — older than 15 minutes").arg(limit), LogCategory::control);
            return;
        }
        logControl(QStringLiteral("📨 Fleet: ControlEngine started — retrying held %1%").arg(limit));
        const auto key = FleetLinkStore::linkedDeviceKey();
        MainQueue::post([weak = self.weak_from_this(), key, limit = limit] {
            auto manager = weak.lock();
            if (manager && hasLink() && FleetLinkStore::linkedDeviceKey() == key)
                manager->handleSetChargeLimit(limit, {});
        });
    });
}

} // namespace voltaro
