#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"

namespace voltaro {

using namespace FleetPairingPolicy;

namespace {

void logSkip(const QString& key, const Error& error)
{
    VoltaroLogger::essential(
        QStringLiteral("📨 Fleet applySettings: ") + key + QStringLiteral(" skipped — ") + error.message(),
        LogCategory::control);
}

} // namespace

Task<void> FleetLinkManager::writeSettingsBundle(SettingsBundle bundle)
{
    FleetHost& h = host();
    FleetCommandTarget& target = commands();
    SettingsStore& store = SettingsStore::shared();

    // Everything that can refuse the bundle is checked before the first write, so a refusal never
    // leaves part of it applied, unsaved and unannounced.
    if (!h.engineExists() || !h.engineRunning())
        co_return FleetCommandTarget::error(
            FleetCommandTarget::engineNotAvailable, QStringLiteral("ControlEngine is not running."));
    if (!h.dongleConnected())
        co_return FleetCommandTarget::notConnectedError();
    const std::uint64_t generation = h.connectionGeneration();
    const std::optional<std::uint64_t> engine = h.engineSerial();
    const auto fleetDeviceID = FleetLinkStore::linkedDeviceID();
    const std::size_t index = store.currentDeviceIndex();
    if (index >= store.settings().size())
        co_return FleetCommandTarget::settingsUnavailableError();
    auto linkStillTheSame = [&] {
        return fleetDeviceID && FleetLinkStore::linkedDeviceID() == fleetDeviceID && FleetLinkStore::linkedDeviceKey()
            && h.dongleConnected() && h.connectionGeneration() == generation && h.engineSerial() == engine
            && h.engineRunning() && store.currentDeviceIndex() == index && index < store.settings().size();
    };
    const auto notConnected = [] { return FleetCommandTarget::notConnectedError(); };
    if (bundle.chargeLimit == 0 && !linkStillTheSame())
        co_return notConnected();
    // A limit the bridge would refuse (the manual switch, say) refuses the whole bundle.
    if (bundle.chargeLimit) {
        const Result<void> refusal = target.checkChargeLimit(*bundle.chargeLimit);
        if (!refusal.ok())
            co_return refusal.error();
    }

    auto write = [&](auto field, auto value) {
        if (value)
            store.modify(index, [&](SettingsStruct& s) { s.*field = *value; });
    };
    write(&SettingsStruct::allowedChargeDrop, bundle.allowedChargeDrop);
    write(&SettingsStruct::defaultChargingLimit, bundle.defaultChargingLimit);
    write(&SettingsStruct::cutoffTemperature, bundle.cutoffThermalState);
    write(&SettingsStruct::topOffEnabled, bundle.topOffEnabled);
    write(&SettingsStruct::chargingSchedulerEnabled, bundle.chargingSchedulerEnabled);
    write(&SettingsStruct::coldUnplugDetection, bundle.coldUnplugDetection);
    write(&SettingsStruct::soundAlarmWhenTargetReached, bundle.soundAlarmWhenTargetReached);

    if (bundle.powerDeliveryMode && *bundle.powerDeliveryMode >= 1 && *bundle.powerDeliveryMode <= 3) {
        target.setExecutionFlag();
        const Result<void> done = co_await target.setPowerMode(*bundle.powerDeliveryMode);
        target.scheduleExecutionFlagReset();
        if (!done.ok()) {
            if (!FleetCommandTarget::is(done.error(), FleetCommandTarget::actionNotApplicable))
                co_return done.error();
            logSkip(QStringLiteral("power_delivery_mode"), done.error());
        }
    }
    if (bundle.bufferedDischargeWhilePaused) {
        target.setExecutionFlag();
        const Result<void> done = co_await target.setDeviceBufferedDischargeMode(*bundle.bufferedDischargeWhilePaused);
        target.scheduleExecutionFlagReset();
        if (!done.ok()) {
            if (!FleetCommandTarget::is(done.error(), FleetCommandTarget::actionNotApplicable))
                co_return done.error();
            logSkip(QStringLiteral("buffered_discharge_while_paused"), done.error());
        }
    }
    if (bundle.chargeLimit) {
        const int limit = *bundle.chargeLimit;
        if (bundle.chargingSchedulerEnabled == true)
            VoltaroLogger::essential(QStringLiteral("📨 Fleet applySettings: charge_limit=%1% disables the scheduler "
                                                    "the same bundle asked to enable")
                                         .arg(limit),
                LogCategory::control);
        Result<void> done;
        if (limit != 0) {
            target.setExecutionFlag();
            done = co_await target.setTargetChargePercentage(limit);
            target.scheduleExecutionFlagReset();
        } else {
            // The earlier operations gave way to other work: the stop is only for the same link.
            if (!linkStillTheSame())
                co_return notConnected();
            const bool buffered
                = bundle.bufferedDischargeWhilePaused.value_or(store.settings()[index].bufferedDischargeWhilePaused);
            target.setExecutionFlag();
            done = co_await target.stopCharging(buffered, *fleetDeviceID);
            target.scheduleExecutionFlagReset();
        }
        if (!done.ok())
            co_return done.error();
    }

    store.saveSettings(store.settings());
    const bool modeOnly = bundle.setKeys() == QStringList {QStringLiteral("power_delivery_mode")};
    if (!(modeOnly && (h.engineChargingIntentionallyPaused() || h.lastCommandedDischarging()))) {
        const Result<void> decided = co_await target.forceTakeChargeAction();
        if (!decided.ok())
            co_return decided.error();
    }
    postSettingsChangedExternally(bundle);
    co_return {};
}

} // namespace voltaro
