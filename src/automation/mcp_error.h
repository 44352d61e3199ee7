#pragma once

#include "platform/runtime/result.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace voltaro {

// The errors of the automation bridge, with the texts shown to the user. They travel through tasks
// as an Error whose code names the case and whose message holds the payload, so that a caller can
// turn any Error back into the MCPError it was (see from()).
struct MCPError {
    enum class Case {
        deviceNotFound = 1,
        invalidChargePercentage,
        operationFailed,
        engineNotAvailable,
        actionNotApplicable,
        notConnected,
        settingsUnavailable,
        timeout,
    };

    Case kind = Case::operationFailed;
    std::optional<QUuid> uuid; // deviceNotFound
    int percentage = 0; // invalidChargePercentage
    QString text; // operationFailed, engineNotAvailable, actionNotApplicable

    static MCPError deviceNotFound(std::optional<QUuid> uuid) { return {Case::deviceNotFound, uuid, 0, {}}; }
    static MCPError invalidChargePercentage(int value) { return {Case::invalidChargePercentage, {}, value, {}}; }
    static MCPError operationFailed(QString text) { return {Case::operationFailed, {}, 0, std::move(text)}; }
    static MCPError engineNotAvailable(QString text) { return {Case::engineNotAvailable, {}, 0, std::move(text)}; }
    static MCPError actionNotApplicable(QString text) { return {Case::actionNotApplicable, {}, 0, std::move(text)}; }
    static MCPError notConnected() { return {Case::notConnected, {}, 0, {}}; }
    static MCPError settingsUnavailable() { return {Case::settingsUnavailable, {}, 0, {}}; }
    static MCPError timeout() { return {Case::timeout, {}, 0, {}}; }

    // The user-facing description.
    QString description() const;
    // The case name ("notConnected"), for error names on the bus.
    QString caseName() const;

    Error toError() const;
    // The MCPError an Error carries; none for any other error (a cancellation among them).
    static std::optional<MCPError> from(const Error& error);

    bool operator==(const MCPError&) const = default;
};

// The user-facing description of any error a bridge operation ends with.
QString userDescription(const Error& error);

// A caller's argument as an error quotes it back: in double quotes, at most its first
// `kEchoedInputLength` characters with control characters escaped, and its length when cut, so a
// long or garbled argument never comes back whole.
inline constexpr qsizetype kEchoedInputLength = 32;
QString echoedInput(const QString& input);

// The USB-PD power modes an automation can choose, with their stored powerDeliveryMode codes.
enum class MCPPowerMode { basic5V, fullPD, halfPD };

inline constexpr MCPPowerMode kAllMCPPowerModes[] = {MCPPowerMode::basic5V, MCPPowerMode::fullPD, MCPPowerMode::halfPD};

QString mcpPowerModeRawValue(MCPPowerMode mode); // "basic", "fullPD", "halfPD"
QString mcpPowerModeCaseName(MCPPowerMode mode); // "basic5V", "fullPD", "halfPD"
std::optional<MCPPowerMode> mcpPowerModeFromRawValue(const QString& raw); // exact spelling only
int mcpPowerModeCode(MCPPowerMode mode); // 1, 2, 3
std::optional<MCPPowerMode> mcpPowerModeFromCode(std::int64_t code); // none for 0 and above 3

} // namespace voltaro
