#pragma once

// The dongle's wire vocabulary: "AT+" commands written to it and the payloads of the "OK+" replies
// read from it (reply_split.h splits a received text into name and payload), with the argument
// formats and the payload parse rules every reader shares. No engine dependency, so the link layer,
// the simulated dongle and the screens can include it.

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace voltaro::dongle {

// Capability mask bits of the CAPA reply (64-bit integer payload).
namespace capability {
inline constexpr std::int64_t carHostPassthrough = 0x01; // AAUT and VOLT commands
inline constexpr std::int64_t completeDarkMode = 0x04; // "AT+STLH"
inline constexpr std::int64_t powerDelivery = 0x10; // PDMO, HALF, ISPD
inline constexpr std::int64_t hardwareLimiterSwitch = 0x1000; // "AT+HLEN"
inline constexpr std::int64_t powerInjection = 0x4000; // "AT+INJP"
inline constexpr std::int64_t chargeDeadline = 0x200000; // "AT+LDLN"
// Dongles with either bit must confirm their hardware limiter state (AUTO) on every connection
// before the manual switch may take the output.
inline constexpr std::int64_t manualSwitchConfirmationMask = 0x1200;
} // namespace capability

// Commands the engine compares against or sends as they stand.
inline constexpr QLatin1String kPIO21 {"AT+PIO21"};
inline constexpr QLatin1String kPIO20 {"AT+PIO20"};
inline constexpr QLatin1String kPIO2Query {"AT+PIO2?"};
inline constexpr QLatin1String kPDMO1 {"AT+PDMO1"};
inline constexpr QLatin1String kPDMO2 {"AT+PDMO2"};
inline constexpr QLatin1String kHALF0 {"AT+HALF0"};
inline constexpr QLatin1String kHALF1 {"AT+HALF1"};
inline constexpr QLatin1String kSTATQuery {"AT+STAT?"};
inline constexpr QLatin1String kSTAT {"AT+STAT"}; // heartbeat form, answered like the query
inline constexpr QLatin1String kCAPAQuery {"AT+CAPA?"};
inline constexpr QLatin1String kISPDQuery {"AT+ISPD?"};
inline constexpr QLatin1String kSERIQuery {"AT+SERI?"};
inline constexpr QLatin1String kFWVRQuery {"AT+FWVR?"};
inline constexpr QLatin1String kHWVRQuery {"AT+HWVR?"};
inline constexpr QLatin1String kMAXVQuery {"AT+MAXV?"};
inline constexpr QLatin1String kPDLKQuery {"AT+PDLK?"};
inline constexpr QLatin1String kOADIQuery {"AT+OADI?"};
inline constexpr QLatin1String kAUTOQuery {"AT+AUTO?"};
inline constexpr QLatin1String kPWMT0 {"AT+PWMT0"};
inline constexpr QLatin1String kPWMT1 {"AT+PWMT1"};
inline constexpr QLatin1String kPWMT2 {"AT+PWMT2"};
inline constexpr QLatin1String kAAUT0 {"AT+AAUT0"};
inline constexpr QLatin1String kAAUT1 {"AT+AAUT1"};
inline constexpr QLatin1String kFET20 {"AT+FET20"};
inline constexpr QLatin1String kVOLT5 {"AT+VOLT5"};
inline constexpr QLatin1String kVOLT0 {"AT+VOLT0"};
inline constexpr QLatin1String kLDLN0 {"AT+LDLN0"};

// "AT+" + name + argument; the name is four upper-case letters or digits.
QString command(QStringView name, QStringView argument = {});
// "AT+" + name + "?".
QString query(QStringView name);
// A switch argument: "1" on, "0" off.
QString switchArgument(bool on);
// A power or energy argument with two decimals in the C locale.
QString powerArgument(double value);
// "AT+LDLN" + level, target and seconds as "%03d%03d%05d"; seconds are capped at 65535 and negative
// values count as 0.
QString chargeDeadlineCommand(int level, int target, int seconds);
// "AT+HWSM" + the percentage cut to a whole number and held within 5 to 50.
QString smartLimiterCommand(double percent);
// "AT+RETR" + minutes held within 1 to 99 when the firmware version text is "1" or empty, else 1 to 2000.
QString redeliveryTimeCommand(int minutes, const QString& firmwareVersion);
// "AT+NAME" + name, or nothing when the name is not 1 to 12 printable ASCII characters without "?".
std::optional<QString> renameCommand(const QString& name);
// "AT+PINC" + PIN.
QString pinCommand(const QString& pin);
// The form of a command that may be written to any log: a PIN never appears in clear.
QString loggableCommand(const QString& command);
// Text received from the dongle as a console line may show it: control characters escaped.
QString printable(QStringView text);

// White space and new lines at both ends removed.
QString trimmedWhitespace(QStringView text);
// New lines (LF, VT, FF, CR, NEL, LS, PS) at both ends removed; spaces are kept.
QString trimmedNewlines(QStringView text);
// Every character that is not an ASCII digit removed from both ends.
QString trimmedToDigits(QStringView text);

// An optional "+" or "-" followed by ASCII digits only, within a signed 64-bit integer; the text is
// trimmed of white space and new lines first. Anything else is no value.
std::optional<std::int64_t> parseInteger(QStringView text);
// The same without the trimming.
std::optional<std::int64_t> parseIntegerExact(QStringView text);
// The whole text as a finite decimal number in the C locale; leading or trailing white space, any
// character left over, "nan" or "inf" and values out of range are no value.
std::optional<double> parseDecimal(QStringView text);
// "1" on, "0" off, any other text no value.
std::optional<bool> parseSwitch(QStringView text);

// The PIO2 reply's output state.
enum class OutputState { off, on, flash, error };
// "0", "1", "FLASH", "ERR" (compared as given); any other text is no value.
std::optional<OutputState> parseOutputState(QStringView text);
// The output as reported: on, off or unknown (FLASH, ERR).
std::optional<bool> reportedOutput(OutputState state);

// The STAT reply's telemetry layout.
struct StatReading {
    enum class Layout {
        none, // no payload
        tooFewFields, // contains "/" but fewer than two non-empty fields
        currentAndVoltage, // "A/V[/...]": further fields are ignored
        powerOnly, // one field without "/": watts
    };
    Layout layout = Layout::none;
    std::optional<double> amps; // currentAndVoltage: the first field, when it parses
    std::optional<double> volts; // currentAndVoltage: the second field, when it parses
    std::optional<double> watts; // powerOnly: the field, when it parses
};
StatReading parseStatPayload(const std::optional<QString>& payload);

} // namespace voltaro::dongle
