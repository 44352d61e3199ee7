// The window on the simulated dongle at many window sizes: the control tab's composition leaves
// every card the room it needs, and on every tab no text is cut and nothing is laid over another.
#include "app/screens.h"
#include "battery/data_passthrough_mode.h"
#include "common/app_preferences.h"
#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "support/app_world.h"
#include "ui/control/control_screen.h"
#include "ui/control/control_section_row.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/theme.h"
#include "ui/shell/main_window.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

QString describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1 \"%2\" (%3x%4 in %5)")
        .arg(QString::fromLatin1(w->metaObject()->className()), text.left(40))
        .arg(w->width())
        .arg(w->height())
        .arg(w->parentWidget() ? QString::fromLatin1(w->parentWidget()->metaObject()->className()) : QString());
}

// Whether `w` reaches outside an ancestor: across the width of every ancestor, and down to the
// first scrolled content (what lies below a scroll area's edge is scrolled to, not cut).
bool outsideAncestors(const QWidget* w, const QWidget* window)
{
    bool vertical = true;
    for (const QWidget* a = w->parentWidget(); a && a != window->parentWidget(); a = a->parentWidget()) {
        const QRect r(w->mapTo(a, QPoint(0, 0)), w->size());
        if (r.left() < 0 || r.right() > a->width())
            return true;
        if (vertical && (r.top() < 0 || r.bottom() > a->height()))
            return true;
        if (a->parentWidget() && qobject_cast<const QAbstractScrollArea*>(a->parentWidget()->parentWidget()))
            vertical = false;
    }
    return false;
}

// Every visible text of `window` that does not get the room it needs.
QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString text = label->text();
        // A label given a maximum height is cut after its last line on purpose.
        if (!label->isVisibleTo(window) || text.isEmpty() || label->textFormat() == Qt::RichText
            || label->maximumHeight() < QWIDGETSIZE_MAX)
            continue;
        const QFontMetrics fm(label->font());
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        const QStringList lines = text.split(QLatin1Char('\n'));
        bool tooSmall = false;
        if (label->wordWrap()) {
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                tooSmall = tooSmall || fm.horizontalAdvance(word) > room.width() + 1;
            tooSmall = tooSmall || label->heightForWidth(label->width()) > label->height() + 1;
        } else {
            for (const QString& line : lines)
                tooSmall = tooSmall || fm.horizontalAdvance(line) > room.width() + 1;
            tooSmall = tooSmall || fm.height() * lines.size() > room.height() + 2;
        }
        if (tooSmall || outsideAncestors(label, window))
            cut << describe(label, text);
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        const int need = button->fontMetrics().horizontalAdvance(button->text());
        if (need > button->width() || outsideAncestors(button, window))
            cut << describe(button, button->text());
    }
    return cut;
}

bool inLayout(const QLayout* layout, const QWidget* w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || (item->layout() && inLayout(item->layout(), w)))
            return true;
    }
    return false;
}

// Visible widgets that a layout placed over one another: a layout given less room than its
// content needs lets its items overlap.
QStringList overlaps(QWidget* window)
{
    QStringList found;
    for (QWidget* parent : window->findChildren<QWidget*>()) {
        if (!parent->isVisibleTo(window) || !parent->layout())
            continue;
        QList<QWidget*> placed;
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o);
                w && !w->isWindow() && w->isVisibleTo(window) && inLayout(parent->layout(), w))
                placed << w;
        const auto inner = [](const QWidget* w) { return w->geometry().adjusted(1, 1, -1, -1); };
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j)
                if (inner(placed[i]).intersects(inner(placed[j])))
                    found << describe(placed[i], placed[i]->accessibleName()) + QStringLiteral(" over ")
                            + describe(placed[j], placed[j]->accessibleName());
    }
    return found;
}

// The battery level the simulated laptop starts at: below the 80 % limit it charges, above it the
// power is cut ("Target Reached - Paused").
class ControlLayoutTest : public test::AppWorldTest, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override
    {
        graph();
        registerScreens();
        UserDefaults::standard().set(QStringLiteral("fleet_intro_shown"), true);
        auto& prefs = AppPreferencesManager::shared();
        AppPreferences p = prefs.preferences.get();
        p.showLaunchScreen = false;
        prefs.preferences.set(p);
        startApplication({.startLevel = GetParam(), .chargeLimit = 80});
        for (int i = 0; i < 300 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
            advance(1);
        ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get());
        advance(5);
        window = std::make_unique<MainWindow>(MainWindow::Options {{}, {}, false, {}, {}, {}});
        window->resize(1000, 700);
        window->show();
        NotificationCenter::shared().post(QStringLiteral("switchTabBarIndex"), UserInfo {{QStringLiteral("index"), 1}});
        settle();
        screen = window->findChild<ControlScreen*>();
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override
    {
        window.reset();
        quit();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            runPending();
        }
    }
    void resize(QSize size)
    {
        window->resize(size);
        settle();
    }
    // Cards given less width than their content needs.
    QStringList squeezedCards() const
    {
        QStringList squeezed;
        for (ControlSectionRow* row : screen->findChildren<ControlSectionRow*>())
            if (row->isVisibleTo(screen) && row->card() && row->width() < row->minimumSizeHint().width())
                squeezed << QStringLiteral("%1 (%2 < %3)")
                                .arg(row->cardName())
                                .arg(row->width())
                                .arg(row->minimumSizeHint().width());
        return squeezed;
    }

    std::unique_ptr<MainWindow> window;
    ControlScreen* screen = nullptr;
};

TEST_P(ControlLayoutTest, TheCompositionFollowsTheRoomTheCardsNeed)
{
    const struct {
        QSize window;
        bool landscape;
        int columns;
    } cases[] = {
        {{1440, 900}, true, 2}, {{900, 480}, true, 1}, // two columns beside the slider would be too narrow
        {{480, 300}, false, 1}, // no room for a card column beside the slider
        {{700, 900}, false, 1}, // taller than wide
    };
    for (const auto& c : cases) {
        resize(c.window);
        EXPECT_EQ(screen->isLandscape(), c.landscape) << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(screen->cardColumnCount(), c.columns) << c.window.width() << "x" << c.window.height();
    }
}

// A card's changing subtitle (car mode's AUTO says the most) wraps in its column: the page keeps its
// two columns, with Allowed Charge Drop above the fold.
TEST_P(ControlLayoutTest, ACardsSubtitleDoesNotReLayThePage)
{
    // A dongle that offers the car mode.
    setDeviceCapabilities(deviceCapabilities() | 0x1);
    resize({1280, 728});
    advance(1);
    settle();
    ASSERT_EQ(screen->cardColumnCount(), 2);
    ControlSectionRow* drop = nullptr;
    ControlSectionRow* car = nullptr;
    for (ControlSectionRow* row : screen->findChildren<ControlSectionRow*>()) {
        if (row->type() == SectionType::adBannerOrChargeDrop)
            drop = row;
        if (row->type() == SectionType::carMode)
            car = row;
    }
    ASSERT_TRUE(drop && car);
    for (const auto mode : {DataPassthroughMode::automatic, DataPassthroughMode::alwaysOn, DataPassthroughMode::off}) {
        SCOPED_TRACE(static_cast<int>(mode));
        DataPassthrough::setCurrent(mode);
        NotificationCenter::shared().post(Notifications::carModeChanged);
        advance(1);
        settle();
        ASSERT_TRUE(car->isVisible());
        EXPECT_EQ(screen->cardColumnCount(), 2);
        ASSERT_TRUE(drop->isVisible());
        const QWidget* area = drop->parentWidget();
        while (area && !qobject_cast<const QAbstractScrollArea*>(area))
            area = area->parentWidget();
        ASSERT_TRUE(area);
        const QWidget* viewport = static_cast<const QAbstractScrollArea*>(area)->viewport();
        const QRect shown(drop->mapTo(viewport, QPoint(0, 0)), drop->size());
        EXPECT_LT(shown.top() + 60, viewport->height()) << "Allowed Charge Drop below the fold";
        EXPECT_TRUE(squeezedCards().isEmpty()) << squeezedCards().join(u", ").toStdString();
        EXPECT_TRUE(cutTexts(window.get()).isEmpty()) << cutTexts(window.get()).join(u", ").toStdString();
    }
}

TEST_P(ControlLayoutTest, NoTextIsCutAtAnyWindowSize)
{
    std::vector<QSize> sizes {{480, 300}, {700, 520}, {900, 480}, {1000, 700}, {1280, 800}, {1440, 900}};
    for (int w = 480; w <= 1600; w += 90)
        for (int h = 300; h <= 1000; h += 140)
            sizes.emplace_back(w, h);
    if (GetParam() > 80) {
        const auto labels = window->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
            [](QLabel* l) { return l->isVisible() && l->text() == QLatin1String("Target Reached - Paused"); }));
    }
    for (const QSize& size : sizes) {
        resize(size);
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        ASSERT_EQ(window->size(), size) << at.toStdString();
        const QStringList squeezed = squeezedCards();
        EXPECT_TRUE(squeezed.isEmpty()) << at.toStdString() << ": " << squeezed.join(u", ").toStdString();
        const QStringList cut = cutTexts(window.get());
        EXPECT_TRUE(cut.isEmpty()) << at.toStdString() << ": " << cut.join(u", ").toStdString();
    }
}

// Every tab, light and dark, from the smallest window up: no text cut, nothing laid over
// something else.
TEST_P(ControlLayoutTest, EveryTabFitsEveryWindowSize)
{
    const QSize sizes[] = {{480, 300}, {570, 440}, {700, 520}, {900, 480}, {1000, 700}, {1440, 900}, {700, 900}};
    const char* const tabs[] = {"Scan", "Control", "HW Mode", "Settings", "Schedule", "Help"}; // by tag
    for (const char* scheme : {"light", "dark"}) {
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        for (int tab = 0; tab < 6; ++tab) {
            NotificationCenter::shared().post(
                QStringLiteral("switchTabBarIndex"), UserInfo {{QStringLiteral("index"), tab}});
            // A new tab's screen loads its content over a few turns first.
            for (int turn = 0; turn < 10; ++turn)
                settle();
            for (const QSize& size : sizes) {
                resize(size);
                const std::string at = QStringLiteral("%1 on %2, %3x%4")
                                           .arg(QLatin1String(scheme), QLatin1String(tabs[tab]))
                                           .arg(size.width())
                                           .arg(size.height())
                                           .toStdString();
                const QStringList cut = cutTexts(window.get());
                EXPECT_TRUE(cut.isEmpty()) << at << ": " << cut.join(u", ").toStdString();
                const QStringList over = overlaps(window.get());
                EXPECT_TRUE(over.isEmpty()) << at << ": " << over.join(u", ").toStdString();
            }
        }
    }
    Theme::shared().setPreference(std::nullopt);
}

TEST_P(ControlLayoutTest, AWindowShrinksFromLandscapeToAnySmallerSize)
{
    // The screen as a window of its own: what one composition holds sets no minimum for the next.
    ControlScreen alone(nullptr, [] { return 0.5; });
    for (const QSize size : {QSize(430, 900), QSize(1200, 750), QSize(420, 640), QSize(1440, 900), QSize(300, 200)}) {
        alone.resize(size);
        alone.show();
        settle();
        EXPECT_EQ(alone.size(), size);
    }
}

TEST_P(ControlLayoutTest, EverySymbolTheTabsNameIsDrawn)
{
    for (int tab : {0, 1, 2, 3, 4, 5}) {
        NotificationCenter::shared().post(
            QStringLiteral("switchTabBarIndex"), UserInfo {{QStringLiteral("index"), tab}});
        settle();
        window->grab();
    }
    EXPECT_TRUE(IconRegistry::unknownNames().isEmpty()) << IconRegistry::unknownNames().join(u", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(ChargingAndPaused, ControlLayoutTest, ::testing::Values(64.0, 85.0));

} // namespace
