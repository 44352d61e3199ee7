#include "support/virtual_time.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSvgRenderer>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

TEST(PopupCardFrameTest, HeightFollowsTheContentUntilItOverflows)
{
    struct Case {
        const char* what;
        double offered, top, bottom, contentHeight;
        double available;
        bool overflowing;
        std::optional<double> fixed;
    };
    const Case cases[] = {
        {"short content: as tall as it", 800, 0, 0, 300, 776, false, 300},
        {"tall content: the available height", 800, 0, 0, 1000, 776, true, 776},
        {"small window: the floor", 250, 0, 0, 600, 280, true, 280},
        {"the larger inset counts twice", 800, 20, 0, 1000, 736, true, 736},
        {"not measured yet: no fixed height", 800, 0, 0, 0, 776, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto g = PopupCardFrame::layout(c.offered, c.top, c.bottom, 24, 280, c.contentHeight);
        EXPECT_DOUBLE_EQ(g.available, c.available) << c.what;
        EXPECT_EQ(g.overflowing, c.overflowing) << c.what;
        EXPECT_EQ(g.fixedHeight, c.fixed) << c.what;
    }
}

TEST(PopupCardFrameTest, LongContentScrollsInsideTheCard)
{
    auto* content = new QLabel(QString(QStringLiteral("A line of popup text. ")).repeated(200));
    content->setWordWrap(true);
    PopupCardFrame frame(content);
    frame.resize(600, 400);
    frame.show();
    EXPECT_TRUE(frame.isOverflowing());
    EXPECT_EQ(frame.cardRect().height(), 400 - 24);
    EXPECT_LE(frame.cardRect().width(), 400);
}

struct ToggleFixture {
    bool value = false;
    bool acceptWrites = true;
    std::vector<bool> actions;
    ToggleCard card {QStringLiteral("timer"), QStringLiteral("Scheduler"), QStringLiteral("Charge on time"),
        Binding<bool> {[this] { return value; },
            [this](const bool& v) {
                if (acceptWrites)
                    value = v;
            }},
        false, Qt::green, [this](bool v) { actions.push_back(v); }};
};

TEST(ToggleCardTest, ATapFlipsTheValueAndReportsTheValueNowHeld)
{
    ToggleFixture f;
    f.card.resize(400, 120);
    f.card.show();
    QTest::mouseClick(&f.card, Qt::LeftButton, {}, QPoint(40, 90)); // on the subtitle, not the switch
    EXPECT_TRUE(f.value);
    QTest::keyClick(&f.card, Qt::Key_Space);
    EXPECT_FALSE(f.value);
    EXPECT_EQ(f.actions, (std::vector<bool> {true, false}));

    // A setter that ignores the write: the action hears the unchanged value.
    f.acceptWrites = false;
    f.card.toggle();
    EXPECT_EQ(f.actions.back(), false);
}

TEST(ToggleCardTest, DisabledIgnoresInputAndOutsideChangesNeverCallTheAction)
{
    ToggleFixture f;
    f.card.setDisabled(true);
    f.card.resize(400, 120);
    f.card.show();
    QTest::mouseClick(&f.card, Qt::LeftButton, {}, QPoint(40, 40));
    f.card.toggle();
    EXPECT_FALSE(f.value);
    EXPECT_TRUE(f.actions.empty());

    f.card.setDisabled(false);
    f.value = true;
    f.card.refresh();
    EXPECT_TRUE(f.card.isOn());
    EXPECT_TRUE(f.actions.empty());
}

TEST(UnifiedButtonTest, ClickAndKeyboardRunTheActionOnce)
{
    UnifiedButton button(QStringLiteral("Get Started"), QStringLiteral("antenna.radiowaves.left.and.right"), Qt::blue,
        UnifiedButton::Style::primary, UnifiedButton::Size::large);
    int runs = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++runs; });
    button.resize(300, button.height());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyPress(&button, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&button, &repeat);
    EXPECT_EQ(runs, 5) << "Space, Return and Enter press it; a held Return only once";
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Get Started"));
    EXPECT_EQ(button.height(), UnifiedButton::dimensions(UnifiedButton::Size::large).height + 8);
}

TEST(UnifiedButtonTest, ALongTitleShrinksToThreeQuartersAtMost)
{
    UnifiedButton button(QStringLiteral("Check for firmware updates on every connected dongle right now"), {}, Qt::blue,
        UnifiedButton::Style::secondary, UnifiedButton::Size::medium);
    button.resize(700, button.height());
    EXPECT_EQ(button.fittedTitleSize(), 16);
    button.resize(150, button.height());
    EXPECT_LT(button.fittedTitleSize(), 16);
    EXPECT_GE(button.fittedTitleSize(), 12);
}

TEST(ScreenHeaderTest, TightLayoutOnlyForAWideShortWindow)
{
    struct Case {
        QSize window;
        bool compact;
    };
    const Case cases[]
        = {{{1280, 800}, false}, {{1000, 480}, true}, {{600, 480}, false}, {{600, 800}, false}, {{700, 499}, true}};
    for (const auto& c : cases) {
        ScreenHeader header(ScreenHeader::control(QStringLiteral("Monitor and manage your device charging")));
        header.setSizeClasses(SizeClasses::forSize(c.window));
        EXPECT_EQ(header.isCompact(), c.compact) << c.window.width() << "x" << c.window.height();
    }
    EXPECT_EQ(ScreenHeader::metrics(true).verticalInset, 6);
    EXPECT_EQ(ScreenHeader::metrics(false).iconSize, 34);
}

TEST(ScreenHeaderTest, TheBackButtonCallsItsHandlerWhenThereIsOne)
{
    auto config = ScreenHeader::settings(QStringLiteral("Logs"));
    config.showBackButton = true;
    ScreenHeader without(config);
    auto* back = without.findChild<QAbstractButton*>();
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton); // nothing to run: nothing happens

    int pressed = 0;
    config.onBackPressed = [&] { ++pressed; };
    ScreenHeader with(config);
    QTest::mouseClick(with.findChild<QAbstractButton*>(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);

    ScreenHeader plain(ScreenHeader::discover(QStringLiteral("Find")));
    EXPECT_EQ(plain.findChild<QAbstractButton*>(), nullptr);
}

TEST(IconRegistryTest, EverySymbolTheScreensNameIsDrawn)
{
    const char* names[] = {"tab_glyph_scan", "tab_glyph_control_selected", "tab_glyph_hardware", "tab_glyph_scheduler",
        "tab_glyph_settings", "tab_glyph_help", "magnifyingglass", "timer", "questionmark.circle.fill", "battery.100",
        "cpu", "face.smiling.fill", "gear", "doc.text.fill", "chevron.left", "exclamationmark.shield.fill",
        "antenna.radiowaves.left.and.right.slash", "xmark.octagon.fill", "battery.100.bolt", "thermometer.sun.fill",
        "moon.stars.fill", "bell.badge.fill", "safari.fill", "chevron.left.circle.fill", "chevron.right.circle.fill",
        "checkmark.square.fill", "square", "xmark", "antenna.radiowaves.left.and.right", "ffd1", "ffd3", "ffd6",
        "voltaro-icon"};
    for (const char* name : names) {
        const QString n = QLatin1String(name);
        ASSERT_TRUE(IconRegistry::has(n)) << name;
        QSvgRenderer renderer(IconRegistry::resourcePath(n));
        EXPECT_TRUE(renderer.isValid()) << name;
        EXPECT_FALSE(IconRegistry::pixmap(n, QSize(24, 24), Qt::black).isNull()) << name;
    }
    EXPECT_TRUE(IconRegistry::pixmap(QStringLiteral("no.such.symbol"), QSize(24, 24), Qt::black).isNull());
}
