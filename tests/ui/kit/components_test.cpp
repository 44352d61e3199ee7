/*
 * Drives the kit's widgets with input, resizes and theme changes, then checks what they report or
 * paint. A widget test builds its widget, usually gives it a size, sends it QTest events or a
 * direct call, and reads back geometry, pixels or the values its callbacks recorded. The popup's
 * height rule is checked as a plain function over a table of cases. The colour scheme lives in the
 * shared Theme, which outlives a single test, so the tests that set a preference also put it back
 * to unset.
 */
#include "support/virtual_time.h"
#include "ui/kit/firmware_update_dot.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace voltaro;

// The room for the card is the offered height less twice the larger inset and the margin of 24,
// but at least 280. With 800 offered and a top inset of 20 that is 800 - 40 - 24 = 736; with 250
// offered it would be 226, so the floor of 280 wins. The fixed height is the smaller of content
// and room.
TEST(PopupCardFrameTest, HeightFollowsTheContentUntilItOverflows)
{
    struct Case {
        const char* what;
        double offered, top, bottom, contentHeight;
        double available;
        bool overflowing;
        // Empty means the card gets no fixed height, which is the expected answer while the
        // content height is still 0.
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
    // With no insets set, the room is the window height less the margin, and overflowing content
    // takes all of it.
    EXPECT_EQ(frame.cardRect().height(), 400 - PopupCardFrame::windowMargin);
    // The frame is 600 wide, so this shows the card has a width limit of its own and does not fill
    // the window.
    EXPECT_LE(frame.cardRect().width(), 400);
}

// Content with a footer row: the row stands whole at the card's bottom while the rest scrolls,
// and under the rest where all fits.
TEST(PopupCardFrameTest, AFooterStaysInViewUnderTheScrollingContent)
{
    // Builds the row inside its own column, as ordinary content would, and names it through
    // footer(). The frame is then expected to take the row out and place it itself.
    struct WithFooter : QWidget, PopupFooter {
        WithFooter(int lines)
        {
            auto* column = new QVBoxLayout(this);
            auto* text = new QLabel(QString(QStringLiteral("A line of popup text. ")).repeated(lines), this);
            text->setWordWrap(true);
            column->addWidget(text);
            row = new QPushButton(QStringLiteral("Close"), this);
            column->addWidget(row);
        }
        QWidget* footer() const override { return row; }
        QPushButton* row;
    };
    // 200 repeats overflow the 400 high frame and 3 fit, so the same checks run on both branches.
    for (int lines : {200, 3}) {
        auto* content = new WithFooter(lines);
        PopupCardFrame frame(content);
        frame.resize(600, 400);
        frame.show();
        // Layout requests are posted events; they have to be handled before the geometry below is
        // read.
        QApplication::processEvents();
        const QRect card = frame.cardRect();
        // geometry() is relative to the parent widget. It can be compared with cardRect() only
        // because the row is now a child of the frame, which the next check confirms.
        const QRect footer = content->row->geometry();
        EXPECT_EQ(content->row->parentWidget(), &frame) << lines;
        EXPECT_TRUE(card.contains(footer)) << lines;
        EXPECT_EQ(footer.bottom(), card.bottom()) << lines;
        // The row keeps its full preferred height even when the content is too tall; the scrolling
        // part gives way instead.
        EXPECT_EQ(footer.height(), content->row->sizeHint().height()) << lines;
        EXPECT_EQ(frame.isOverflowing(), lines == 200);
        // The text wraps, so its height depends on the card's width and the plain size hint would
        // not do. The row has left the content's column by now, which is why its height is added
        // separately in the fitting case.
        const int text
            = content->hasHeightForWidth() ? content->heightForWidth(card.width()) : content->sizeHint().height();
        EXPECT_EQ(card.height(), lines == 200 ? 400 - PopupCardFrame::windowMargin : text + footer.height()) << lines;
    }
}

// A card bound to a plain bool, with a record of what its action was told. The lambdas keep the
// fixture's address, so it must stay where it was built. The card is declared last: the members
// its lambdas use exist before it and outlive it.
struct ToggleFixture {
    bool value = false;
    bool acceptWrites = true;
    std::vector<bool> actions;
    ToggleCard card {QStringLiteral("timer"), QStringLiteral("Scheduler"), QStringLiteral("Charge on time"),
        Binding<bool> {[this] { return value; },
            [this](const bool& v) {
                // With acceptWrites off the write is dropped without a word, as a setter that
                // refuses a change would do.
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
    // Each entry is the value after the write: the click went from false to true, the Space back
    // to false.
    EXPECT_EQ(f.actions, (std::vector<bool> {true, false}));

    // A setter that ignores the write: the action hears the unchanged value.
    f.acceptWrites = false;
    // The value is false here, so the card asks for true and the setter drops it. An action given
    // the requested value instead of the one read back would append true.
    f.card.toggle();
    EXPECT_EQ(f.actions.back(), false);
}

TEST(ToggleCardTest, TheSubtitleReadsBelowTheTitleNeverLargerAndTheSymbolIsDrawn)
{
    ToggleFixture f;
    f.card.resize(400, 160);
    f.card.show();
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* icon = nullptr;
    // The labels are told apart by their text; the one without text is taken to be the symbol,
    // since it shows a pixmap.
    for (QLabel* label : f.card.findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Scheduler"))
            title = label;
        else if (label->text() == QLatin1String("Charge on time"))
            subtitle = label;
        else if (label->text().isEmpty())
            icon = label;
    }
    // Stops here if a label was not found, before the pointers are used.
    ASSERT_TRUE(title && subtitle && icon);
    // QFontInfo gives the size of the font really in use, so the comparison holds whether the
    // sizes were set in points or pixels.
    EXPECT_LE(QFontInfo(subtitle->font()).pixelSize(), QFontInfo(title->font()).pixelSize());
    EXPECT_GT(subtitle->y(), title->y());
    EXPECT_FALSE(icon->pixmap().isNull());
}

// Off, the switch's track shows on the card in both schemes (3:1 against the card beside it), not
// only its white knob.
TEST(ToggleCardTest, TheOffSwitchShowsItsTrackOnTheCard)
{
    for (const char* scheme : {"light", "dark"}) {
        // Set before the fixture is built, so the card is created and painted under the scheme
        // being tested.
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        ToggleFixture f;
        f.card.resize(400, 120);
        f.card.show();
        QWidget* space = nullptr;
        // The switch's place is recognised by its traits: a direct child that lets mouse events
        // through and has a fixed size. A change to either trait makes this search come back
        // empty.
        for (QWidget* child : f.card.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->testAttribute(Qt::WA_TransparentForMouseEvents) && child->minimumSize() == child->maximumSize())
                space = child;
        ASSERT_NE(space, nullptr);
        QImage image(f.card.size(), QImage::Format_RGB32);
        // The render below leaves out the card's window background, so the scheme's background has
        // to be there first; otherwise the sampled colours would mean nothing.
        image.fill(Palette::current().background);
        f.card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect track = space->geometry();
        // The reference colour is taken 6 pixels left of the track at mid height, on the card
        // itself.
        const QColor card = image.pixelColor(track.left() - 6, track.center().y());
        // The track's far end, where the knob of a switch that is off is not.
        double best = 1;
        for (int y = track.top() + 2; y < track.bottom() - 2; ++y)
            for (int x = track.right() - 10; x <= track.right(); ++x)
                best = std::max(best, contrastRatio(image.pixelColor(x, y), card));
        // The highest contrast found counts, so an outline is enough and the whole track need not
        // be filled. The search starts at 1, the ratio of two equal colours.
        EXPECT_GE(best, 3.0) << scheme;
    }
    Theme::shared().setPreference(std::nullopt);
}

TEST(ToggleCardTest, DisabledIgnoresInputAndOutsideChangesNeverCallTheAction)
{
    ToggleFixture f;
    f.card.setDisabled(true);
    f.card.resize(400, 120);
    f.card.show();
    QTest::mouseClick(&f.card, Qt::LeftButton, {}, QPoint(40, 40));
    // toggle() is tried as well as the click, because code can call it without any input event
    // that Qt would hold back.
    f.card.toggle();
    EXPECT_FALSE(f.value);
    EXPECT_TRUE(f.actions.empty());

    f.card.setDisabled(false);
    // The value changes without the card taking part, and refresh() is how it is told. That must
    // update the shown state without calling the action, or an outside change would be reported as
    // a tap.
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
    // A press without a release leaves Return held down, which sets up the repeat that follows.
    QTest::keyPress(&button, Qt::Key_Return, Qt::NoModifier);
    // The last argument marks the event as an auto-repeat, which is what a held key sends.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&button, &repeat);
    // The five are the click, Space, Return, Enter and the held Return's first press; the repeat
    // adds none.
    EXPECT_EQ(runs, 5) << "Space, Return and Enter press it; a held Return only once";
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Get Started"));
    EXPECT_EQ(button.height(), UnifiedButton::dimensions(UnifiedButton::Size::large).height + 8);
}

TEST(UnifiedButtonTest, DisabledItLosesItsColour)
{
    // A faded green still reads as "go": a disabled button is grey, whatever its colour.
    for (const auto style : {UnifiedButton::Style::primary, UnifiedButton::Style::destructive}) {
        UnifiedButton button(
            QStringLiteral("Connect"), QString(), Palette::current().green, style, UnifiedButton::Size::medium);
        button.resize(300, button.height());
        button.setEnabled(false);
        // A point near the left edge at half the body's height, so the sample falls on the fill.
        const QPoint inBody(12, UnifiedButton::dimensions(UnifiedButton::Size::medium).height / 2);
        const QColor body = button.grab().toImage().pixelColor(inBody);
        // Saturation runs from 0 for pure grey to 1, so this allows only a slight tint.
        EXPECT_LT(body.hsvSaturationF(), 0.1) << body.name().toStdString();
        button.setEnabled(true);
        // The same pixel must be coloured once the button is enabled, which proves that the point
        // lies on the body and the grey above was not just an empty spot.
        EXPECT_GT(button.grab().toImage().pixelColor(inBody).hsvSaturationF(), 0.3);
    }
}

// The full size is 16 and three quarters of it is 12. At 700 wide the title keeps 16; at 150 it
// must shrink but stop at 12, however much text is left over.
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

TEST(ScreenHeaderTest, TightLayoutForAShortWindowOfAnyWidth)
{
    struct Case {
        QSize window;
        bool compact;
    };
    // Only the height decides, with the limit at 500: 700x499 is compact and 700x500 is not.
    // 1000x480 is compact although wide, and 600x800 is not although narrow.
    const Case cases[] = {{{1280, 800}, false}, {{1000, 480}, true}, {{600, 480}, true}, {{480, 300}, true},
        {{600, 800}, false}, {{700, 499}, true}, {{700, 500}, false}};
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
    // The same config now gets a handler, and a second header is built from it, so the two headers
    // differ in nothing else.
    config.onBackPressed = [&] { ++pressed; };
    ScreenHeader with(config);
    QTest::mouseClick(with.findChild<QAbstractButton*>(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);

    ScreenHeader plain(ScreenHeader::discover(QStringLiteral("Find")));
    // A header that does not ask for a back button must have no button at all, not a hidden one,
    // since findChild would find that too.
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
        // An unknown name ends the test here, as the checks below need a drawing to load.
        ASSERT_TRUE(IconRegistry::has(n)) << name;
        QSvgRenderer renderer(IconRegistry::resourcePath(n));
        EXPECT_TRUE(renderer.isValid()) << name;
        EXPECT_FALSE(IconRegistry::pixmap(n, QSize(24, 24), Qt::black).isNull()) << name;
    }
    // An unknown name gives a null pixmap and no substitute picture, so a caller can tell that it
    // is missing.
    EXPECT_TRUE(IconRegistry::pixmap(QStringLiteral("no.such.symbol"), QSize(24, 24), Qt::black).isNull());

    // Every drawing we ship parses and puts ink on the page.
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
    // An empty folder would let the loop below pass without checking anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        QSvgRenderer renderer(QStringLiteral(":/icons/") + file);
        ASSERT_TRUE(renderer.isValid()) << file.toStdString();
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; cleared first, any alpha found later comes from the
        // drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        // Alpha is counted whatever the colour, and more than 10 of the 576 pixels must be
        // touched. A file that parses but draws nothing fails here.
        EXPECT_GT(inked, 10) << file.toStdString();
    }
}

// Resets the scheme in the destructor, so it happens even when a failed assertion leaves the test
// early, and while the base fixture is still alive.
class LiveSchemeSwitchTest : public test::VirtualTimeTest {
protected:
    ~LiveSchemeSwitchTest() override { Theme::shared().setPreference(std::nullopt); }
};

TEST_F(LiveSchemeSwitchTest, ColoursGivenToWidgetsUnderOneSchemeFollowASwitchToTheOther)
{
    Theme::shared().setPreference(QStringLiteral("light"));
    const Palette& light = Palette::of(ColorScheme::light);
    const Palette& dark = Palette::of(ColorScheme::dark);
    QWidget root;
    auto* text = new QLabel(QStringLiteral("secondary"), &root);
    QPalette p = text->palette();
    // Three ways to colour a widget are covered: a palette entry here, a style sheet below, and a
    // tinted symbol after that.
    p.setColor(QPalette::WindowText, light.secondaryLabel);
    text->setPalette(p);
    auto* styled = new QLabel(QStringLiteral("styled"), &root);
    // The blue is written as #rrggbb and the half-opaque orange as #aarrggbb, so both spellings
    // must be recognised in the text. #123456 is the control that must come through untouched.
    styled->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid #123456;")
                              .arg(light.blue.name(), withOpacity(light.orange, 0.5).name(QColor::HexArgb)));
    auto* symbol = new QLabel(&root);
    SchemeColors::setLabelIcon(symbol, QStringLiteral("gear"), QSize(20, 20), light.green);
    root.show();
    // Kept before the switch, as the label's pixmap is replaced afterwards.
    const QImage lightSymbol = symbol->pixmap().toImage();

    // Nothing is called on the widgets themselves; the change of preference alone has to reach
    // them.
    Theme::shared().setPreference(QStringLiteral("dark"));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), dark.secondaryLabel);
    EXPECT_EQ(styled->styleSheet(),
        QStringLiteral("color: %1; background: %2; border: 1px solid #123456;")
            .arg(dark.blue.name(), withOpacity(dark.orange, 0.5).name(QColor::HexArgb)))
        << "colours that are not the palette's stay";
    EXPECT_NE(symbol->pixmap().toImage(), lightSymbol) << "the symbol is drawn again in the dark green";
    EXPECT_EQ(SchemeColors::follow(light.purple), dark.purple) << "what widgets that keep a colour paint with";
    // The colour is matched without regard to its opacity, and the 0.3 is carried over to the dark
    // counterpart.
    EXPECT_EQ(SchemeColors::follow(withOpacity(light.label, 0.3)), withOpacity(dark.label, 0.3));
    EXPECT_EQ(SchemeColors::follow(QColor(0x12, 0x34, 0x56)), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(SchemeColors::follow(Qt::white), QColor(Qt::white)) << "white text on a button stays white";

    // Switching back must restore the starting state exactly, down to the symbol's pixels, so
    // repeated switches cannot drift.
    Theme::shared().setPreference(QStringLiteral("light"));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), light.secondaryLabel) << "and back";
    EXPECT_EQ(symbol->pixmap().toImage(), lightSymbol);
}
