// What the status views and the device card show for each state: faces, colours, the step row and
// the identity colour of a dongle.
#include "ui/scanner/scanner_status_style.h"

#include <gtest/gtest.h>

using namespace voltaro;
using namespace voltaro::ScannerStatusStyle;
using S = ScannerState;

namespace {

// The rows pair each state with the index of its current step, or with nothing where the state has
// no step row.
TEST(ScannerStatusStyle, StepRowByState)
{
    const struct {
        S state;
        std::optional<int> current;
        StepStatus steps[4];
    } cases[] = {
        {S::scanning, 0, {StepStatus::inProgress, StepStatus::pending, StepStatus::pending, StepStatus::pending}},
        {S::connectingToLast, 1,
            {StepStatus::complete, StepStatus::inProgress, StepStatus::pending, StepStatus::pending}},
        {S::testing, 2, {StepStatus::complete, StepStatus::complete, StepStatus::inProgress, StepStatus::pending}},
        {S::connected, 3, {StepStatus::complete, StepStatus::complete, StepStatus::complete, StepStatus::complete}},
        {S::waitingToStart, std::nullopt, {}},
        {S::failed, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currentStep(c.state), c.current) << static_cast<int>(c.state);
        // Where there is no current step the expected steps were left empty in the table, so
        // comparing them would test nothing meant.
        if (!c.current)
            continue;
        // Steps before the current one are complete and later ones pending. Connected is the
        // exception: its current step is 3, yet step 3 is itself complete rather than in progress.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(stepStatus(i, c.state), c.steps[i]) << static_cast<int>(c.state) << " step " << i;
    }
    EXPECT_EQ(stepLook(StepStatus::complete).symbol, "checkmark.circle.fill");
    EXPECT_EQ(stepLook(StepStatus::complete).color, "green");
    EXPECT_EQ(stepLook(StepStatus::inProgress).spoken, "in progress");
    EXPECT_EQ(stepLook(StepStatus::pending).symbol, "circle");
}

TEST(ScannerStatusStyle, FacesAndColours)
{
    // The first two rows differ only in the icon flag: it changes the face of a connected state
    // from connected to idle, while both colours stay the same.
    const struct {
        S state;
        const char* text;
        bool icon;
        Face face;
        const char* primary;
        const char* secondary;
    } cases[] = {
        {S::connected, "Connected to Voltaro", true, Face::connected, "green", "mint"},
        {S::connected, "Connected to Voltaro", false, Face::idle, "green", "mint"},
        {S::waitingToStart, "Phase 1: Testing power ON...", false, Face::busy, "purple", "pink"},
        {S::scanning, "Scanning the airwaves...", false, Face::busy, "cyan", "teal"},
        {S::connectingToLast, "Reconnecting...", false, Face::idle, "orange", "yellow"},
        {S::failed, "Connection failed", false, Face::idle, "red", "orange"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(face(c.state, text, c.icon), c.face) << c.text;
        const auto [primary, secondary] = busyColors(c.state, text);
        EXPECT_EQ(primary, c.primary) << c.text;
        EXPECT_EQ(secondary, c.secondary) << c.text;
    }
    EXPECT_FALSE(showsSubtitle(S::waitingToStart, QStringLiteral("anything")));
    EXPECT_TRUE(showsSubtitle(S::failed, QStringLiteral("anything")));
    EXPECT_EQ(backgroundTints(S::connecting), backgroundTints(S::connected));
}

TEST(ScannerStatusStyle, IdentityHueFromTheIdentifiersEnd)
{
    // The fixed part ends with nine digits of the last group, so a tail must be exactly three hex
    // digits to make a valid identifier.
    const auto id = [](const char* tail) {
        return QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4") + QString::fromLatin1(tail));
    };
    EXPECT_DOUBLE_EQ(*identityHue(id("000")), 0.0);
    EXPECT_DOUBLE_EQ(*identityHue(id("FFF")), 1.0);
    // The last three digits are read as a number over their maximum: 0x800 is 2048 and 0xFFF is
    // 4095, which gives just over one half.
    EXPECT_DOUBLE_EQ(*identityHue(id("800")), 2048 / 4095.0);
    EXPECT_EQ(identityColor(id("FFF")), identityColor(id("000"))); // hue 1 is red again
    // These two differ in the first group and in nine digits of the last, and share the ending
    // ABC, so the differing digits must not influence the colour.
    EXPECT_EQ(identityColor(QUuid::fromString(QStringLiteral("11111111-0000-4000-8000-000000000ABC"))),
        identityColor(QUuid::fromString(QStringLiteral("22222222-0000-4000-8000-111111111ABC"))));

    EXPECT_EQ(haloColors(true, true).first, "green");
    // With the second flag set both times, the first one alone switches the halo from green to
    // cyan and blue.
    EXPECT_EQ(haloColors(false, true), std::make_pair(QStringLiteral("cyan"), QStringLiteral("blue")));
    EXPECT_EQ(cardBorder(true, true), CardBorder::confirmed);
    EXPECT_FALSE(haloShown(false, false, false));
}

} // namespace
