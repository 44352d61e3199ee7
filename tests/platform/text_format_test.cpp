/*
 * Checks that numbers become text the same way on every run, whatever locale the process has.
 * formatC serves as the yardstick: its own test pins it to the decimal point, and the
 * fixedDecimals test then compares against it over edge cases and seeded random values. The
 * swiftDescription cases stand apart, as a table of exact strings.
 */
#include "platform/format/text_format.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace voltaro;

namespace {

TEST(TextFormatTest, FormatCUsesTheCLocaleWhateverTheProcessLocale)
{
    // A locale with a decimal comma, where the machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the string setlocale returns may be overwritten by the next setlocale call.
    const std::string saved = previous ? previous : "C";
    // Without this locale on the machine the call returns null and changes nothing; the checks
    // then run in the locale already set.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(formatC("%.2f V", 20.456), "20.46 V");
    EXPECT_EQ(formatC("AT+LDLN%03d%03d%05d", 80, 5, 3600), "AT+LDLN08000503600");
    // Rounding carries through every digit here, so the text grows from two digits before the
    // point to three.
    EXPECT_EQ(formatC("%.1f%%", 99.95), "100.0%");
    EXPECT_EQ(formatC("%s", "text"), "text");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextFormatTest, FixedDecimalsReadAsPrintfWritesThem)
{
    std::mt19937_64 random(11);
    // 0.125 is an exact tie at two decimals, while 2.675 is stored slightly below the tie it seems
    // to be; rounding must go by the stored value.
    const double specials[] = {0.0, -0.0, 0.005, 0.015, 0.125, 2.675, 1.005, -1.5, 0.5, 1e15, -1e20, 1e40,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()};
    for (const double value : specials)
        for (int decimals = 0; decimals <= 6; ++decimals)
            EXPECT_EQ(fixedDecimals(value, decimals), formatC("%.*f", decimals, value)) << value << " " << decimals;
    for (int i = 0; i < 50000; ++i) {
        const double scale = std::pow(10.0, std::uniform_int_distribution(-4, 6)(random));
        const double value = std::uniform_real_distribution(-1.0, 1.0)(random) * scale;
        const int decimals = std::uniform_int_distribution(0, 6)(random);
        // Stops at the first mismatch instead of reporting up to 50000 of them.
        ASSERT_EQ(fixedDecimals(value, decimals), formatC("%.*f", decimals, value)) << value << " " << decimals;
    }
    QString appended = QStringLiteral("OK+STAT:");
    appendFixedDecimals(appended, 2.255, 2);
    EXPECT_EQ(appended, QStringLiteral("OK+STAT:") + formatC("%.2f", 2.255));
}

TEST(TextFormatTest, SwiftDescriptionTable)
{
    struct Case {
        double value;
        const char* text;
    };
    // The plain form ends at 2^53 (9007199254740992), not at a round power of ten: 1e15 is written
    // out, 2^53 gets an exponent. At the small end 0.0001 is still plain.
    const Case doubles[] = {
        {2.0, "2.0"},
        {0.8, "0.8"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100, "100.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::nan(""), "nan"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(swiftDescription(c.value), c.text) << c.text;

    EXPECT_EQ(swiftDescription(0.8f), "0.8");
    // 2^24 is to float what 2^53 is to double, so the exponent starts much earlier.
    EXPECT_EQ(swiftDescription(16777216.0f), "1.6777216e+07");
    EXPECT_EQ(swiftDescription(true), "true");
    EXPECT_EQ(swiftDescription(42), "42");
    EXPECT_EQ(swiftDescription(std::optional<int>(2)), "Optional(2)");
    EXPECT_EQ(swiftDescription(std::optional<double>(2)), "Optional(2.0)");
    EXPECT_EQ(swiftDescription(std::optional<QString>("ab")), "Optional(\"ab\")");
    EXPECT_EQ(swiftDescription(std::optional<double>()), "nil");
}

} // namespace
