#include "automation/mcp_error.h"

#include "common/voltaro_logger.h"

namespace voltaro {

namespace {

// Codes of the Errors that carry an MCPError; well away from the codes other layers use.
constexpr int kCodeBase = 15100;

QString withFullStop(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace

QString MCPError::description() const
{
    switch (kind) {
    case Case::deviceNotFound:
        if (!uuid)
            return QStringLiteral("No Voltaro device found.");
        return QStringLiteral("Voltaro device with UUID %1 not found.")
            .arg(uuid->toString(QUuid::WithoutBraces).toUpper());
    case Case::invalidChargePercentage:
        return QStringLiteral("Invalid charge percentage: %1. Must be between 0 and 100.").arg(percentage);
    case Case::operationFailed:
        return QStringLiteral("The operation failed: ") + withFullStop(text);
    case Case::engineNotAvailable:
        // The payloads are whole sentences ("ControlEngine is not running."); said as they stand.
        return QStringLiteral("The charge control is not available: ") + withFullStop(text);
    case Case::actionNotApplicable:
        return QStringLiteral("The action is not applicable: ") + withFullStop(text);
    case Case::notConnected:
        return QStringLiteral("Voltaro is not connected to any device.");
    case Case::settingsUnavailable:
        return QStringLiteral("Device settings are currently unavailable.");
    case Case::timeout:
        return QStringLiteral("The operation timed out.");
    }
    return {};
}

QString MCPError::caseName() const
{
    switch (kind) {
    case Case::deviceNotFound:
        return QStringLiteral("deviceNotFound");
    case Case::invalidChargePercentage:
        return QStringLiteral("invalidChargePercentage");
    case Case::operationFailed:
        return QStringLiteral("operationFailed");
    case Case::engineNotAvailable:
        return QStringLiteral("engineNotAvailable");
    case Case::actionNotApplicable:
        return QStringLiteral("actionNotApplicable");
    case Case::notConnected:
        return QStringLiteral("notConnected");
    case Case::settingsUnavailable:
        return QStringLiteral("settingsUnavailable");
    case Case::timeout:
        return QStringLiteral("timeout");
    }
    return {};
}

Error MCPError::toError() const
{
    const int code = kCodeBase + static_cast<int>(kind);
    switch (kind) {
    case Case::deviceNotFound:
        return Error(ErrorKind::Failed, uuid ? uuid->toString(QUuid::WithoutBraces).toUpper() : QString(), code);
    case Case::invalidChargePercentage:
        return Error(ErrorKind::InvalidArgument, QString::number(percentage), code);
    case Case::timeout:
        return Error(ErrorKind::TimedOut, QString(), code);
    case Case::notConnected:
    case Case::settingsUnavailable:
        return Error(ErrorKind::Unavailable, QString(), code);
    default:
        return Error(ErrorKind::Failed, text, code);
    }
}

std::optional<MCPError> MCPError::from(const Error& error)
{
    const int index = error.code() - kCodeBase;
    if (index < static_cast<int>(Case::deviceNotFound) || index > static_cast<int>(Case::timeout))
        return std::nullopt;
    MCPError result;
    result.kind = static_cast<Case>(index);
    switch (result.kind) {
    case Case::deviceNotFound:
        if (!error.message().isEmpty())
            result.uuid = QUuid::fromString(error.message());
        break;
    case Case::invalidChargePercentage:
        result.percentage = error.message().toInt();
        break;
    case Case::operationFailed:
    case Case::engineNotAvailable:
    case Case::actionNotApplicable:
        result.text = error.message();
        break;
    default:
        break;
    }
    return result;
}

QString userDescription(const Error& error)
{
    if (const auto mcp = MCPError::from(error))
        return mcp->description();
    if (error.isCancellation())
        return QStringLiteral("The operation was cancelled.");
    return error.description();
}

QString echoedInput(const QString& input)
{
    if (input.size() <= kEchoedInputLength)
        return QLatin1Char('"') + escapeControlCharacters(input) + QLatin1Char('"');
    // A surrogate pair is not split: the prefix ends before its first half.
    qsizetype length = kEchoedInputLength;
    if (input.at(length - 1).isHighSurrogate())
        --length;
    return QStringLiteral("\"%1…\" (%2 characters)").arg(escapeControlCharacters(input.left(length))).arg(input.size());
}

QString mcpPowerModeRawValue(MCPPowerMode mode)
{
    switch (mode) {
    case MCPPowerMode::basic5V:
        return QStringLiteral("basic");
    case MCPPowerMode::fullPD:
        return QStringLiteral("fullPD");
    case MCPPowerMode::halfPD:
        return QStringLiteral("halfPD");
    }
    return {};
}

QString mcpPowerModeCaseName(MCPPowerMode mode)
{
    return mode == MCPPowerMode::basic5V ? QStringLiteral("basic5V") : mcpPowerModeRawValue(mode);
}

std::optional<MCPPowerMode> mcpPowerModeFromRawValue(const QString& raw)
{
    for (MCPPowerMode mode : kAllMCPPowerModes)
        if (mcpPowerModeRawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

int mcpPowerModeCode(MCPPowerMode mode)
{
    return static_cast<int>(mode) + 1;
}

std::optional<MCPPowerMode> mcpPowerModeFromCode(std::int64_t code)
{
    if (code < 1 || code > 3)
        return std::nullopt;
    return static_cast<MCPPowerMode>(code - 1);
}

} // namespace voltaro
