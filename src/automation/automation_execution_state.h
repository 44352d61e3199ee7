#pragma once

namespace voltaro {

// Whether an automation command is executing: set when one starts and cleared 2 s after it ended.
// A plain flag, not a count: an earlier command's reset clears it while a later one still runs.
// Main thread only; it starts false.
class AutomationExecutionState {
public:
    static constexpr double kResetDelay = 2.0;

    // The instance of the current AppContext.
    static AutomationExecutionState& shared();

    bool isMCPIntentExecuting() const { return executing_; }
    // Sets the flag and prints "SceneDelegate: MCP intent execution state set to: true|false".
    void setMCPIntentExecutionState(bool executing);

private:
    bool executing_ = false;
};

// Queues the reset of the flag 2.0 s from now; a queued reset is never cancelled.
void scheduleMCPIntentExecutionReset();

} // namespace voltaro
