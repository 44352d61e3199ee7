/*
 * Checks the text layer of the dongle protocol in both directions: payloads parsed into numbers,
 * switches, output states and telemetry, and values formatted into AT commands. The functions keep
 * no state, so most tests are tables of input and expected result. A parser answers unusable text
 * with an empty value instead of a default, and a command builder either limits its numbers to the
 * allowed range or, for names, refuses the input.
 */
#include "engine/commands/dongle_command.h"

#include <gtest/gtest.h>

#include <limits>

namespace voltaro::dongle {
namespace {

TEST(DongleCommandTest, IntegerPayloads)
{
    // The text is UTF-16 so that the non-ASCII digit reaches the parser as one character.
    struct Case {
        const char16_t* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {u"16", 16}, {u"  0016 ", 16}, // trimmed; leading zeros are digits
        {u"\n2\r\n", 2}, {u"+7", 7}, {u"-7", -7}, {u"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {u"9223372036854775808", std::nullopt}, // overflow
        {u"-9223372036854775809", std::nullopt}, {u"99999999999999999999", std::nullopt}, {u"", std::nullopt},
        {u"   ", std::nullopt}, {u"+", std::nullopt}, {u"-", std::nullopt}, {u"+-1", std::nullopt},
        {u"1 6", std::nullopt}, {u"1.0", std::nullopt},
        {u"16;3", std::nullopt}, // a CAPA payload with further fields is not an integer here
        {u"0x10", std::nullopt}, {u"\u0661", std::nullopt}, // a non-ASCII digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(DongleCommandTest, PdmoPayloadIsTrimmedOfNewlinesOnly)
{
    // The newline is removed but a space stays, and the exact parser refuses it. The more lenient
    // parseInteger above accepts surrounding spaces.
    EXPECT_EQ(parseIntegerExact(trimmedNewlines(u"2\n")), 2);
    EXPECT_EQ(parseIntegerExact(trimmedNewlines(u"2 ")), std::nullopt);
    EXPECT_EQ(parseIntegerExact(trimmedNewlines(u" 2")), std::nullopt);
}

TEST(DongleCommandTest, DecimalPayloads)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The whole text has to be a finite number. An exponent is allowed, so 1e2 gives 100, but
    // 1e999 is too large for a double and is refused like a written inf.
    const Case cases[] = {
        {"0.5", 0.5},
        {"5", 5.0},
        {"-1.25", -1.25},
        {"+1.5", 1.5},
        {"1e2", 100.0},
        {".5", 0.5},
        {"", std::nullopt},
        {" 1.5", std::nullopt}, // leading white space
        {"1.5 ", std::nullopt}, // a character left over
        {"1,5", std::nullopt}, // C locale only
        {"1.5V", std::nullopt},
        {"abc", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"nan", std::nullopt}, // non-finite values would poison every later computation
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimal(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(DongleCommandTest, SwitchAndOutputStatePayloads)
{
    EXPECT_EQ(parseSwitch(u"1"), true);
    EXPECT_EQ(parseSwitch(u"0"), false);
    // Only the exact texts 0 and 1 are a switch; a word, another digit or a leading space gives no
    // value rather than off.
    EXPECT_EQ(parseSwitch(u"true"), std::nullopt);
    EXPECT_EQ(parseSwitch(u"2"), std::nullopt);
    EXPECT_EQ(parseSwitch(u" 1"), std::nullopt);

    EXPECT_EQ(parseOutputState(u"0"), OutputState::off);
    EXPECT_EQ(parseOutputState(u"1"), OutputState::on);
    EXPECT_EQ(parseOutputState(u"FLASH"), OutputState::flash);
    EXPECT_EQ(parseOutputState(u"ERR"), OutputState::error);
    // The state words are case-sensitive.
    EXPECT_EQ(parseOutputState(u"err"), std::nullopt);
    // FLASH and ERR are an unknown state, never "off".
    EXPECT_EQ(reportedOutput(OutputState::flash), std::nullopt);
    EXPECT_EQ(reportedOutput(OutputState::error), std::nullopt);
    EXPECT_EQ(reportedOutput(OutputState::off), false);
    EXPECT_EQ(reportedOutput(OutputState::on), true);
}

TEST(DongleCommandTest, StatLayout)
{
    using L = StatReading::Layout;
    // Amps and volts are filled only for the two-field layout and watts only for the single-field
    // one; an empty value means that the field was missing or unreadable.
    struct Case {
        std::optional<QString> payload;
        L layout;
        std::optional<double> amps, volts, watts;
    };
    // The slash selects the layout before any number is read. Without one, the text is a power
    // value even if it does not parse. With one, empty fields are dropped and two must remain:
    // //1.0//5.0 has two, /5 only one. An unreadable amps field does not spoil the volts beside
    // it.
    const Case cases[] = {
        {std::nullopt, L::none, {}, {}, {}},
        {QStringLiteral("0.5/0"), L::currentAndVoltage, 0.5, 0.0, {}},
        {QStringLiteral("1.0/5.0/7"), L::currentAndVoltage, 1.0, 5.0, {}}, // third field ignored
        {QStringLiteral(" 1.0 / 5.0 "), L::currentAndVoltage, 1.0, 5.0, {}},
        {QStringLiteral("abc/5"), L::currentAndVoltage, std::nullopt, 5.0, {}},
        {QStringLiteral("//1.0//5.0"), L::currentAndVoltage, 1.0, 5.0, {}}, // empty fields dropped
        {QStringLiteral("/5"), L::tooFewFields, {}, {}, {}},
        {QStringLiteral("/"), L::tooFewFields, {}, {}, {}},
        {QStringLiteral("12.5"), L::powerOnly, {}, {}, 12.5},
        {QStringLiteral(" 12.5\n"), L::powerOnly, {}, {}, 12.5},
        {QStringLiteral("watts"), L::powerOnly, {}, {}, std::nullopt},
        {QStringLiteral("nan/5"), L::currentAndVoltage, std::nullopt, 5.0, {}},
    };
    for (const auto& c : cases) {
        const StatReading r = parseStatPayload(c.payload);
        const std::string label = c.payload.value_or(QStringLiteral("<nil>")).toStdString();
        EXPECT_EQ(r.layout, c.layout) << label;
        EXPECT_EQ(r.amps, c.amps) << label;
        EXPECT_EQ(r.volts, c.volts) << label;
        EXPECT_EQ(r.watts, c.watts) << label;
    }
}

TEST(DongleCommandTest, CommandForms)
{
    EXPECT_EQ(command(u"PIO2", switchArgument(true)), kPIO21);
    EXPECT_EQ(command(u"STLH", switchArgument(false)), QStringLiteral("AT+STLH0"));
    EXPECT_EQ(query(u"CAPA"), kCAPAQuery);
    // Power always carries two decimals, so 2.5 is sent as 2.50 and 0 as 0.00.
    EXPECT_EQ(command(u"LPWR", powerArgument(2.5)), QStringLiteral("AT+LPWR2.50"));
    EXPECT_EQ(command(u"INJP", powerArgument(0)), QStringLiteral("AT+INJP0.00"));
    EXPECT_EQ(command(u"TMON", QString::number(3600)), QStringLiteral("AT+TMON3600"));

    EXPECT_EQ(chargeDeadlineCommand(7, 80, 300), QStringLiteral("AT+LDLN00708000300"));
    EXPECT_EQ(chargeDeadlineCommand(45, 80, 100000), QStringLiteral("AT+LDLN04508065535"));

    // The value is cut to a whole number and kept within 5 to 50: 3.7 is raised to 5, 72 lowered
    // to 50, and 20.9 becomes 20 without rounding up.
    EXPECT_EQ(smartLimiterCommand(3.7), QStringLiteral("AT+HWSM5"));
    EXPECT_EQ(smartLimiterCommand(72), QStringLiteral("AT+HWSM50"));
    EXPECT_EQ(smartLimiterCommand(20.9), QStringLiteral("AT+HWSM20"));

    // The second argument sets the upper limit: an empty text or 1 allows at most 99, 20 allows up
    // to 2000. The lower limit is 1, so 0 is sent as 1.
    EXPECT_EQ(redeliveryTimeCommand(500, QString()), QStringLiteral("AT+RETR99"));
    EXPECT_EQ(redeliveryTimeCommand(500, QStringLiteral("1")), QStringLiteral("AT+RETR99"));
    EXPECT_EQ(redeliveryTimeCommand(500, QStringLiteral("20")), QStringLiteral("AT+RETR500"));
    EXPECT_EQ(redeliveryTimeCommand(5000, QStringLiteral("20")), QStringLiteral("AT+RETR2000"));
    EXPECT_EQ(redeliveryTimeCommand(0, QStringLiteral("20")), QStringLiteral("AT+RETR1"));

    EXPECT_EQ(renameCommand(QStringLiteral("Desk")), QStringLiteral("AT+NAMEDesk"));
    // A name is refused, not shortened or cleaned up, when it is empty, has thirteen characters,
    // or contains a question mark, a line break or a non-ASCII letter.
    EXPECT_EQ(renameCommand(QString()), std::nullopt);
    EXPECT_EQ(renameCommand(QStringLiteral("ThirteenChars")), std::nullopt);
    EXPECT_EQ(renameCommand(QStringLiteral("Why?")), std::nullopt);
    EXPECT_EQ(renameCommand(QStringLiteral("a\nb")), std::nullopt);
    EXPECT_EQ(renameCommand(QStringLiteral("Caf\u00e9")), std::nullopt);
}

TEST(DongleCommandTest, PinNeverLoggedInClear)
{
    EXPECT_EQ(pinCommand(QStringLiteral("1234")), QStringLiteral("AT+PINC1234"));
    // The mask hides the digits but keeps the command name, so the log still shows that a PIN was
    // sent. Other commands pass through unchanged.
    EXPECT_EQ(loggableCommand(pinCommand(QStringLiteral("1234"))), QStringLiteral("AT+PINC****"));
    EXPECT_EQ(loggableCommand(kPIO21), kPIO21);
}

TEST(DongleCommandTest, DigitFraming)
{
    EXPECT_EQ(trimmedToDigits(u"v17\r\n"), QStringLiteral("17"));
    EXPECT_EQ(trimmedToDigits(u"abc"), QString());
    // Only the ends are trimmed; a letter between digits stays, so the result still has to be
    // parsed as a number.
    EXPECT_EQ(trimmedToDigits(u"1a2"), QStringLiteral("1a2"));
}

} // namespace
} // namespace voltaro::dongle
