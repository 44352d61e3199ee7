/*
 * Answers the default manual-switch question from the shared device state alone; the engine
 * argument is ignored.
 */
#include "engine/system_event_handlers.h"

#include "common/global_voltaro_state.h"

namespace voltaro {

bool SystemEventHandlers::shouldBlockChargeActionForManualSwitch(ControlEngine&)
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
}

} // namespace voltaro
