// The setting sheet's hold-to-extend range, its labels and the exact-time picker, in virtual time.
#include "support/virtual_time.h"
#include "ui/limiter/power_setting_sheet_model.h"

#include <gtest/gtest.h>

using namespace voltaro;
using Sheet = PowerSettingSheetModel;

namespace {

// Sheets read and write the fixture's value through closures that capture the fixture. A test can
// therefore check what was stored without asking the sheet, and no sheet may be used after its
// fixture is gone.
class PowerSettingSheetTest : public test::VirtualTimeTest {
protected:
    // The icon is the only argument that tells variants apart, so changing an icon string in a
    // test can change which behaviour it exercises.
    std::shared_ptr<Sheet> make(const QString& icon, float lower, float upper, std::optional<QString> format = {},
        std::optional<float> divisor = {}, std::function<QString(float)> transform = {})
    {
        return Sheet::create({icon, [this] { return value; }, [this](float v) { value = v; }, lower, upper, 1, format,
            divisor, std::move(transform)});
    }
    float value = 0;
};

TEST_F(PowerSettingSheetTest, HoldingTheThresholdAtItsMaximumForThreeSecondsExtendsTheRange)
{
    value = 1200;
    // The setting is stored in hundredths: 1200 divided by 100 gives 12.00. Bounds use the same
    // divisor but drop the unit, so 1500 reads 15.00.
    auto sheet = make("slider.horizontal.3", 0, 1500, QStringLiteral("%.2fW"), 100.0f);
    EXPECT_EQ(sheet->valueLabelText(), "12.00W");
    EXPECT_EQ(sheet->boundText(sheet->lower()), "0.00");
    EXPECT_EQ(sheet->boundText(sheet->effectiveUpper()), "15.00");

    sheet->setValue(1499);
    EXPECT_FALSE(sheet->showHoldIndicator) << "one step away is not the maximum";
    sheet->setValue(1500);
    EXPECT_TRUE(sheet->showHoldIndicator);
    advance(2.9);
    EXPECT_EQ(value, 1500);
    // After 2.9 s there is still 0.1 s to go, which already reads as 0, so zero seconds left does
    // not mean the range has extended.
    EXPECT_EQ(sheet->holdSecondsLeft(), 0);
    advance(0.2); // thirty steps of 1/30 fall just short of 1, so the 31st tick completes it
    EXPECT_EQ(value, 5000);
    EXPECT_TRUE(sheet->isExtended());
    EXPECT_EQ(sheet->valueLabelText(), "50.00W");
    EXPECT_EQ(sheet->boundText(sheet->effectiveUpper()), "50.00");
    EXPECT_FALSE(sheet->showHoldIndicator);
    // The value sits on the extended end of 5000, but isAtMaximum refers to the normal end of
    // 1500, so no second hold starts here.
    EXPECT_FALSE(sheet->isAtMaximum);

    // Back to the normal maximum: the range shrinks and a new hold starts from zero.
    sheet->setValue(1500);
    EXPECT_FALSE(sheet->isExtended());
    EXPECT_TRUE(sheet->showHoldIndicator);
    EXPECT_EQ(sheet->holdProgress, 0);
}

TEST_F(PowerSettingSheetTest, MovingAwayOrClosingCancelsTheHold)
{
    auto sheet = make("battery.100.bolt", 0, 2000, QStringLiteral("Limit: %.2fWh"), 100.0f);
    sheet->setValue(2000);
    advance(2);
    sheet->setValue(1800);
    EXPECT_FALSE(sheet->showHoldIndicator);
    EXPECT_EQ(sheet->holdProgress, 0);
    // Longer than a whole hold, so a timer that survived the move would show up as a changed
    // value.
    advance(5);
    EXPECT_EQ(value, 1800);

    sheet->setValue(2000);
    advance(3.1);
    EXPECT_EQ(value, 10000) << "the energy sheet extends to 100 Wh";

    // Coming down from 10000 to the normal maximum starts a fresh hold, which closing the sheet
    // must stop partway.
    sheet->setValue(2000);
    advance(1);
    sheet->disappear();
    advance(5);
    EXPECT_EQ(value, 2000);
}

TEST_F(PowerSettingSheetTest, OtherVariantsNeverExtendAndLabelTheirOwnWay)
{
    value = 50;
    auto smart = make("brain.head.profile", 5, 50, {}, {},
        [](float v) { return QString::number(static_cast<int>(v)) + "% power drop"; });
    // 50 is the upper bound here, so the missing indicator is due to the variant and not to a
    // value that is too low.
    smart->setValue(50);
    EXPECT_FALSE(smart->showHoldIndicator);
    advance(4);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(smart->valueLabelText(), "50% power drop");
    EXPECT_EQ(smart->spokenValueText(), "50% power drop") << "a label in words is said as it is";
    // Bounds skip the transform, or this would carry the words as well.
    EXPECT_EQ(smart->boundText(5), "5");
    EXPECT_FALSE(smart->hint());

    value = 12.6f;
    // 12.6 rounds to 13; with the divisor applied, 0.126 would round to 0.
    EXPECT_EQ(make("x", 0, 100, {}, 100.0f)->valueLabelText(), "13") << "no format: %.0f without the divisor";

    // The energy's label carries words around the number: a reader hears the number and its unit.
    value = 1250;
    EXPECT_EQ(
        make("battery.100.bolt", 0, 2000, QStringLiteral("Limit: %.2fWh"), 100.0f)->spokenValueText(), "12.50 Wh");
}

TEST_F(PowerSettingSheetTest, TheTimeVariantPicksAnExactTimeWithoutCheckingIt)
{
    value = 125;
    auto sheet = make("clock.fill", 1, 2000);
    sheet->tapValueCard();
    EXPECT_TRUE(sheet->showTimePicker);
    EXPECT_EQ(sheet->selectedHours, 2);
    EXPECT_EQ(sheet->selectedMinutes, 5);
    // Zero is below the lower bound of 1 and is still stored: a picked time is not clamped to the
    // range.
    sheet->pickTime(0, 0);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(sheet->showTimePicker);

    auto threshold = make("slider.horizontal.3", 0, 1500);
    threshold->tapValueCard();
    EXPECT_FALSE(threshold->showTimePicker);
}

} // namespace

// The sheet's value and the card behind it say the same of one value: a cutoff or an energy limit
// of zero is "Not Set" in both.
TEST_F(PowerSettingSheetTest, AZeroCutoffOrEnergyLimitReadsNotSetAsOnItsCard)
{
    struct Case {
        const char* icon;
        std::optional<QString> format;
        float value;
        const char* shown;
    };
    // The rows for 0 and 1 mark the border: one stored hundredth must still print as 0.01W, so the
    // words replace an exact zero and not merely a small value.
    const Case cases[] = {
        {"slider.horizontal.3", QStringLiteral("%.2fW"), 0, "Not Set"},
        {"slider.horizontal.3", QStringLiteral("%.2fW"), 771, "7.71W"},
        {"slider.horizontal.3", QStringLiteral("%.2fW"), 1, "0.01W"},
        {"battery.100.bolt", QStringLiteral("Limit: %.2fWh"), 0, "Not Set"},
        {"battery.100.bolt", QStringLiteral("Limit: %.2fWh"), 250, "Limit: 2.50Wh"},
    };
    for (const Case& c : cases) {
        value = c.value;
        auto sheet = make(c.icon, 0, 2000, c.format, 100.0f);
        EXPECT_EQ(sheet->valueLabelText(), c.shown) << c.icon << " at " << c.value;
    }
}
