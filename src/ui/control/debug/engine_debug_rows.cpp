#include "ui/control/debug/engine_debug_rows.h"

#include "ble/ble_manager.h"
#include "common/global_voltaro_state.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/services/silent_reconnection.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "scheduler/charging_scheduler_engine.h"
#include "ui/control/popups/current_engine.h"

namespace voltaro::EngineDebugRows {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

Sources Sources::current()
{
    Sources s;
    s.engine = currentControlEngine();
    s.isPdSupply = GlobalVoltaroState::shared().isPdSupply.get();
    if (auto* ble = AppContext::current().find<BLEManager>()) {
        s.hardwareLimiterActive = ble->hardwareLimiterActive;
        const auto peripheral = ble->blePeripheral.get();
        s.bleConnected = peripheral && peripheral->state() == BlePeripheralState::connected;
    }
    return s;
}

std::vector<Section> sections(const Sources& sources)
{
    const ControlEngine* e = sources.engine.get();
    const auto flag = [e](const Published<bool> ControlEngine::*field) { return boolText(e && (e->*field).get()); };

    const bool reconnecting = e && e->silentReconnectionManager && e->silentReconnectionManager->isSilentReconnecting();
    QString desired = QStringLiteral("nil");
    if (e && e->lastDesiredPowerState.get())
        desired = QStringLiteral("Optional(Voltaro.PowerState.") + powerStateName(*e->lastDesiredPowerState.get())
            + QLatin1Char(')');
    QString pdMode = QStringLiteral("nil");
    if (e && e->lastAppliedPowerMode.get())
        pdMode = powerModeDisplayName(*e->lastAppliedPowerMode.get());
    QString pio = QStringLiteral("nil");
    if (e && e->lastSentPIOCommand.get())
        pio = redactCommand(*e->lastSentPIOCommand.get());

    bool schedulerActive = false;
    int target = 0, base = 0, topup = 0;
    if (e && e->scheduler) {
        schedulerActive = e->scheduler->schedulerActive();
        base = e->scheduler->schedulerBaseLevel();
        topup = e->scheduler->schedulerTopupLevel();
        if (auto* scheduler = dynamic_cast<ChargingSchedulerEngine*>(e->scheduler.get()))
            target = scheduler->effectiveTargetLevel();
    }

    return {
        {QStringLiteral("Control Engine State"),
            {{QStringLiteral("controlEngineRunning"), flag(&ControlEngine::controlEngineRunning)},
                {QStringLiteral("UIActive"), flag(&ControlEngine::UIActive)},
                {QStringLiteral("Hardware Limiter Active"), boolText(sources.hardwareLimiterActive)},
                {QStringLiteral("Is Reconnecting"), boolText(reconnecting)}}},
        {QStringLiteral("Power & Charging"),
            {{QStringLiteral("Desired Power State"), desired},
                {QStringLiteral("Last Known Charging State"),
                    e && e->lastKnownChargingState.get() ? QStringLiteral("Charging") : QStringLiteral("Not Charging")},
                {QStringLiteral("Volts / Amps / Watts"),
                    formatC("%.1fV / %.2fA / %.2fW", e ? e->volts.get() : 0.0, e ? e->amps.get() : 0.0,
                        e ? e->watts.get() : 0.0)},
                {QStringLiteral("FET2 On"), flag(&ControlEngine::fet2IsOn)},
                {QStringLiteral("Over Temperature"), flag(&ControlEngine::overTemperature)}}},
        {QStringLiteral("Power Delivery (PD)"),
            {{QStringLiteral("PD Supply Detected"), boolText(sources.isPdSupply)},
                {QStringLiteral("Last Applied PD Mode"), pdMode},
                {QStringLiteral("Was Paused with PDMO1"), flag(&ControlEngine::wasPausedWithPDMO1)}}},
        {QStringLiteral("Commands & Communication"),
            {{QStringLiteral("Last Sent Command"), e ? redactCommand(e->lastSentCommand.get()) : QString()},
                {QStringLiteral("Last Sent PIO Command"), pio},
                {QStringLiteral("BLE Connected"), boolText(sources.bleConnected)}}},
        {QStringLiteral("Unplug Detection"),
            {{QStringLiteral("waitForPowerEventConfirmation"), flag(&ControlEngine::waitForPowerEventConfirmation)},
                {QStringLiteral("chargingIntentionallyPaused"), flag(&ControlEngine::chargingIntentionallyPaused)},
                {QStringLiteral("chargingStoppedBySystem"), flag(&ControlEngine::chargingStoppedBySystem)},
                {QStringLiteral("sliderMoved"), flag(&ControlEngine::sliderMoved)}}},
        {QStringLiteral("Schedule"),
            {{QStringLiteral("Scheduler Active"), boolText(schedulerActive)},
                {QStringLiteral("Current Target Level"), QString::number(target) + QLatin1Char('%')},
                {QStringLiteral("Base/Topup Level"),
                    QString::number(base) + QStringLiteral("% / ") + QString::number(topup) + QLatin1Char('%')}}},
    };
}

} // namespace voltaro::EngineDebugRows
