/*
 * Connects the control engine to the command layer: a power action goes through the translation
 * table, is logged, and comes back as a primary command with its power-mode list. The end of the
 * initial queries is handled here too, which is the point where the engine takes charge.
 */
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_action_translation.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/replies/engine_commands_state.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"

namespace voltaro {

CommandLayerProcessState& CommandLayerProcessState::shared()
{
    return AppContext::current().get<CommandLayerProcessState>();
}

std::pair<QString, QStringList> ControlEngine::translatePowerAction(const PowerActionRequest& request)
{
    PowerActionTranslation t = translatePowerActionRow(request);
    VoltaroLogger::log(t.level, t.category, t.logLine);
    return {std::move(t.primaryCommand), std::move(t.powerModeCommands)};
}

bool ControlEngine::hasManualSwitchCapability() const
{
    // Unset capabilities count as having the switch; once they are set, one bit in common with the
    // mask is enough.
    return !expectedCapabilities || (*expectedCapabilities & dongle::capability::manualSwitchConfirmationMask) != 0;
}

void ControlEngine::completeInitialQueries(const QString& consoleText, ChargeActionOrigin origin)
{
    if (initialQueriesComplete)
        return;
    consoleLine(consoleText);
    // Set before takeChargeAction, so that a call coming back here from it would return at the
    // check above.
    initialQueriesComplete = true;
    takeChargeAction(origin);
    // Taken charge while the computer is on its way to sleep: the sleep's plan goes out now.
    if (EngineProcessState::shared().systemSleepPending && !dongleTimer.sleepPlan) {
        VoltaroLogger::important(QStringLiteral("In charge while the computer goes to sleep: arming the sleep's plan"),
            LogCategory::control);
        systemWillSleep(Notification {QStringLiteral("SystemWillSleep"), {}, {}});
    }
}

} // namespace voltaro
