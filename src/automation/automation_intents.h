#pragma once

#include "automation/mcp_error.h"
#include "platform/runtime/task.h"

#include <QString>
#include <optional>

namespace voltaro {

// The six automation actions a desktop user runs (over the automation bus interface, `voltaro ctl`
// and the launcher's actions): each calls one bridge operation in the automation frame and answers
// with the sentence to show. Failures answer too; `failure` then names what went wrong.
struct IntentDialog {
    QString text;
    // The MCPError case name ("notConnected"), "invalidArgument" for a value refused before the
    // bridge was called, "cancelled", or "failed" for any other error; none on success.
    std::optional<QString> failure;

    bool ok() const { return !failure; }
};

// The power modes offered to the user, with their titles.
enum class PowerModeOption { basic, fullPD, halfPD };
QString powerModeOptionRawValue(PowerModeOption option); // "basic", "fullPD", "halfPD"
std::optional<PowerModeOption> powerModeOptionFromRawValue(const QString& raw);
QString powerModeOptionTitle(PowerModeOption option); // "Basic 5V", ...
MCPPowerMode mcpPowerMode(PowerModeOption option);

namespace intents {

inline constexpr int kDefaultChargeLimit = 80;

// "Connect to Voltaro": names the dongle when one is connected, else connects (up to 30 s).
Task<IntentDialog> connectToDevice();
IntentDialog startCharging();
IntentDialog stopCharging(bool allowBufferedDischargeMode = false);
// Accepts 1 to 100; anything else is refused before the bridge is called.
IntentDialog setChargeLimit(int chargeLimit = kDefaultChargeLimit);
IntentDialog setPowerMode(PowerModeOption powerMode);
IntentDialog toggleBufferedDischargeMode(bool enableBufferedDischargeMode = true);

} // namespace intents

} // namespace voltaro
