/*
 * Looks up the running engine or the Bluetooth manager afresh on every call and keeps nothing, so
 * callers get 0 or false where there is none.
 */
#include "ui/control/popups/current_engine.h"

#include "ble/ble_manager.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

std::shared_ptr<ControlEngine> currentControlEngine()
{
    return MainEngineService::currentEngine();
}

int selectedDeviceIndex()
{
    // The local shared_ptr keeps the engine alive between the null test and the read.
    const auto engine = currentControlEngine();
    return engine ? engine->currentSelectedDevice : 0;
}

double lastMeasuredVolts()
{
    const auto engine = currentControlEngine();
    return engine ? engine->volts.get() : 0.0;
}

bool hardwareLimiterActive()
{
    auto* ble = AppContext::current().find<BLEManager>();
    return ble && ble->hardwareLimiterActive;
}

} // namespace voltaro
