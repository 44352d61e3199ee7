// Every sheet and every popup as a person meets it on a laptop: presented through the window's own
// presentation host, in a window that fills a 1366x768 or a 1280x720 screen (the sheets also a
// 1920x1080 one at twice the scale), light and dark. A sheet must fit the screen and read whole; a
// popup must stand on a card over a dimmed backdrop, with all it shows inside the card. Set
// VOLTARO_PRESENTATION_SHOTS to a folder to get a picture of each case.
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "support/app_world.h"
#include "ui/control/cards/control_cards.h"
#include "ui/control/control_screen.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/control_section_row.h"
#include "ui/control/debug/engine_debug_panel.h"
#include "ui/control/popups/capability_popup.h"
#include "ui/control/popups/control_popup_layer.h"
#include "ui/control/popups/control_popups.h"
#include "ui/firmware/fake_firmware_services.h"
#include "ui/firmware/firmware_update_view.h"
#include "ui/fleet/fleet_pairing_view.h"
#include "ui/fleet/fleet_screens.h"
#include "ui/help/fleet_intro_splash.h"
#include "ui/help/shop_view.h"
#include "ui/history/charge_history_sheet.h"
#include "ui/history/history_screens.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/theme.h"
#include "ui/limiter/connection_popup_view.h"
#include "ui/limiter/hardware_mode_view.h"
#include "ui/limiter/limiter_screens.h"
#include "ui/limiter/power_setting_sheet.h"
#include "ui/presentation/layout_audit.h"
#include "ui/scanner/fake_scanner_services.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/scanner/manual_connect_page.h"
#include "ui/scheduler/schedule_editor_view.h"
#include "ui/settings/secret_settings_view.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/launch_screen.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/window_geometry.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace voltaro::test {
namespace {

// The main window on one screen: the host over a stand-in for the control screen, which carries
// the control screen's popup layer, and the hardware limiter screen, which presents its sheets.
class LaptopWindow {
public:
    explicit LaptopWindow(QScreen* screen)
    {
        auto* base = new QWidget;
        auto* column = new QVBoxLayout(base);
        column->setContentsMargins(0, 0, 0, 0);
        control = new QWidget(base);
        // A mid grey, so a dimmed backdrop shows in light and in dark.
        control->setAutoFillBackground(true);
        QPalette grey = control->palette();
        grey.setColor(QPalette::Window, QColor(128, 128, 128));
        control->setPalette(grey);
        column->addWidget(control, 1);
        host = new PresentationHost(base, &window);
        layer = new ControlPopupLayer(state, control);
        hardware = new HardwareModeView(HardwareModeViewModel::create(), base);
        hardware->hide();
        (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
        window.layout()->addWidget(host);
        window.setScreen(screen);
        window.setGeometry(screen->availableGeometry());
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~LaptopWindow()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->close();
    }

    ControlScreenState state; // outlives the window, whose popup layer reads it to the end
    QWidget window;
    QWidget* control;
    ControlPopupLayer* layer;
    HardwareModeView* hardware;
    PresentationHost* host;
};

QImage picture(QWidget& window, QDialog* dialog = nullptr)
{
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    window.render(&image);
    if (dialog) {
        QPainter p(&image);
        dialog->render(&p, dialog->geometry().topLeft() - window.geometry().topLeft());
    }
    return image;
}

double luminance(QRgb rgb)
{
    return 0.2126 * qRed(rgb) + 0.7152 * qGreen(rgb) + 0.0722 * qBlue(rgb);
}

void save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("VOLTARO_PRESENTATION_SHOTS");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The screens the test application sets up.
struct Laptop {
    const char* name;
    QSize size;
};
const Laptop kLaptops[] = {{"1366x768", {1366, 768}}, {"1280x720", {1280, 720}}};
// A 1920x1080 screen at twice the scale: 960x540 in the window's pixels.
const Laptop kScaled {"1920x1080-at-2x", {960, 540}};

// The offscreen screen of that laptop's size; none when the platform was not given it.
QScreen* screenOf(const Laptop& laptop)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().size() == laptop.size)
            return s;
    return nullptr;
}

const char* const kSchemes[] = {"light", "dark"};

// The application's own graph under the window, without a dongle.
class PresentationTest : public AppWorldTest {
protected:
    PresentationTest()
    {
        graph();
        SettingsStore::shared().setSettings({SettingsStruct {}});
        registerControlPopups();
        registerControlCards();
        registerHistoryScreens();
        registerLimiterScreens();
    }
    ~PresentationTest() override { Theme::shared().setPreference(std::nullopt); }

    // Runs `check` once for each laptop screen (and the scaled one too with `scaled`) and scheme,
    // in a fresh window.
    void onEveryLaptop(const std::function<void(LaptopWindow&, const QString& where)>& check, bool scaled = false)
    {
        std::vector<Laptop> laptops(std::begin(kLaptops), std::end(kLaptops));
        if (scaled)
            laptops.push_back(kScaled);
        for (const Laptop& laptop : laptops) {
            QScreen* screen = screenOf(laptop);
            ASSERT_TRUE(screen) << laptop.name;
            for (const char* scheme : kSchemes) {
                Theme::shared().setPreference(QString::fromLatin1(scheme));
                LaptopWindow window(screen);
                ASSERT_EQ(window.window.size(), laptop.size);
                ASSERT_EQ(window.window.screen(), screen);
                check(window, QStringLiteral("%1-%2").arg(QLatin1String(laptop.name), QLatin1String(scheme)));
            }
        }
    }

    // The same, and on the screen at twice the scale too.
    void onEveryScreen(const std::function<void(LaptopWindow&, const QString& where)>& check)
    {
        onEveryLaptop(check, true);
    }

    // The popup `popup` over the window: on a card, over a backdrop that darkens what lies behind,
    // and reading whole inside the card.
    static void expectOnCardOverDimmedBackdrop(
        LaptopWindow& w, QWidget* popup, const QImage& before, const QString& name)
    {
        ASSERT_TRUE(popup) << name.toStdString();
        QApplication::processEvents();
        const QImage after = picture(w.window);
        save(after, name);
        auto* frame = qobject_cast<PopupCardFrame*>(popup);
        if (!frame)
            frame = popup->findChild<PopupCardFrame*>();
        ASSERT_TRUE(frame) << name.toStdString() << ": no card";
        const QRect card(frame->mapTo(&w.window, frame->cardRect().topLeft()), frame->cardRect().size());
        EXPECT_TRUE(w.window.rect().contains(card)) << name.toStdString() << ": the card leaves the window";
        // Everything the popup shows lies on the card (content may scroll inside it).
        LayoutAudit audit(&w.window);
        for (QWidget* shown : popup->findChildren<QWidget*>()) {
            if (!shown->isVisibleTo(popup) || shown == frame || shown->isAncestorOf(frame))
                continue;
            if (frame->isAncestorOf(shown))
                continue; // within the card's own scrolling area
            EXPECT_TRUE(card.contains(audit.inRoot(shown)))
                << name.toStdString() << ": " << LayoutAudit::describe(shown).toStdString() << " off the card";
        }
        for (const QString& fault : LayoutAudit(frame).faults())
            ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
        // Beside the card, what lies behind is darker than it was.
        const QPoint beside(card.left() / 2, card.top() + card.height() / 2);
        ASSERT_GT(card.left(), 4) << name.toStdString();
        EXPECT_LT(luminance(after.pixel(beside)), luminance(before.pixel(beside)) - 20)
            << name.toStdString() << ": no dimmed backdrop";
    }

    // The sheet `dialog`: inside the screen and reading whole.
    static void expectSheetReadsWhole(LaptopWindow& w, QDialog* dialog, const QString& name)
    {
        ASSERT_TRUE(dialog) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QApplication::processEvents();
        save(picture(w.window, dialog), name);
        const QRect screen = w.window.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog->frameGeometry()))
            << name.toStdString() << ": the sheet leaves the screen " << dialog->width() << "x" << dialog->height();
        for (const QString& fault : LayoutAudit(dialog).faults())
            ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
        dialog->close();
        QApplication::processEvents();
    }

    // The sheet `dialog` is as tall as what it holds asks for, up to the screen's free height; with
    // `whole`, what fits shows whole: every button in view without scrolling. Returns the height
    // asked for.
    static int expectTallAsItsContent(LaptopWindow& w, QDialog* dialog, const QString& name, bool whole = true)
    {
        const int room
            = w.window.screen()->availableGeometry().height() - (dialog->frameGeometry().height() - dialog->height());
        const int need
            = dialog->hasHeightForWidth() ? dialog->heightForWidth(dialog->width()) : dialog->sizeHint().height();
        EXPECT_GE(dialog->height(), std::min(need, room))
            << name.toStdString() << ": " << dialog->height() << " px high for " << need << " px of content";
        if (!whole || need > room)
            return need;
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(dialog))
                continue;
            // What the scroll areas around the button let be seen of it.
            QRect shown = dialog->rect();
            for (QWidget* up = button->parentWidget(); up && up != dialog; up = up->parentWidget())
                if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up)
                    shown &= QRect(up->mapTo(dialog, QPoint(0, 0)), up->size());
            EXPECT_TRUE(shown.contains(QRect(button->mapTo(dialog, QPoint(0, 0)), button->size())))
                << name.toStdString() << ": \"" << button->text().toStdString() << "\" out of view";
        }
        return need;
    }
};

TEST_F(PresentationTest, EveryControlScreenPopupStandsOnACardOverADimmedBackdrop)
{
    onEveryLaptop([](LaptopWindow& w, const QString& where) {
        for (const QString& flag : ControlPopupLayerModel::popupFlags()) {
            const QImage before = picture(w.window);
            *ControlPopupLayerModel::flag(w.state, flag) = true;
            expectOnCardOverDimmedBackdrop(w, w.layer->topPopup(), before, flag + QLatin1Char('-') + where);
            *ControlPopupLayerModel::flag(w.state, flag) = false;
            QApplication::processEvents();
        }
    });
}

// A screen reader hears each popup as a dialog named by its title, as it hears a sheet, and
// nothing in it as a nameless part.
TEST_F(PresentationTest, EveryPopupIsHeardAsADialogByItsTitle)
{
    LaptopWindow w(QGuiApplication::primaryScreen());
    const std::map<QString, QString> titles = {{QStringLiteral("showBluetoothPopup"), QStringLiteral("Connection")},
        {QStringLiteral("showPowerPopup"), QStringLiteral("Power")},
        {QStringLiteral("showManualSwitchPopup"), QStringLiteral("Manual Switch")}};
    // What a reader would stop at without hearing what it is.
    std::function<void(QAccessibleInterface*, const QString&)> nameless
        = [&](QAccessibleInterface* node, const QString& where) {
              for (int i = 0; i < node->childCount(); ++i) {
                  QAccessibleInterface* child = node->child(i);
                  if (!child || child->state().invisible)
                      continue;
                  const QAccessible::Role role = child->role();
                  const bool container = role == QAccessible::Client || role == QAccessible::Grouping
                      || role == QAccessible::Pane || role == QAccessible::LayeredPane || role == QAccessible::ScrollBar
                      || role == QAccessible::Graphic;
                  if (!container && child->text(QAccessible::Name).trimmed().isEmpty()
                      && !(role == QAccessible::StaticText && child->text(QAccessible::Value).isEmpty()))
                      ADD_FAILURE() << where.toStdString() << ": a nameless part, role " << role << " ("
                                    << (child->object() ? child->object()->metaObject()->className() : "?") << ")";
                  nameless(child, where);
              }
          };
    const auto expectDialog = [&](QWidget* popup, const QString& name, const QString& title) {
        ASSERT_TRUE(popup) << name.toStdString();
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(popup);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->role(), QAccessible::Dialog) << name.toStdString();
        if (title.isEmpty())
            EXPECT_FALSE(heard->text(QAccessible::Name).isEmpty()) << name.toStdString();
        else
            EXPECT_EQ(heard->text(QAccessible::Name), title) << name.toStdString();
        nameless(heard, name);
    };
    for (const QString& flag : ControlPopupLayerModel::popupFlags()) {
        *ControlPopupLayerModel::flag(w.state, flag) = true;
        QApplication::processEvents();
        const auto title = titles.find(flag);
        expectDialog(w.layer->topPopup(), flag, title == titles.end() ? QString() : title->second);
        *ControlPopupLayerModel::flag(w.state, flag) = false;
        QApplication::processEvents();
    }
    HardwareModeViewModel& m = w.hardware->model();
    m.showingSmartModeInfoPopup = true;
    m.changed();
    ASSERT_TRUE(w.host->hasPopup());
    expectDialog(w.host->findChild<QWidget*>(QStringLiteral("popupBackdrop")), QStringLiteral("smart mode info"), {});
    w.host->closePopup();
    QApplication::processEvents();
}

// On the first window a laptop's screen opens (its menu bar over the page, room left for a title
// bar), with a dongle under control and the manual switch on, where the popups are at their
// tallest: each takes the height its content needs, up to the window, and shows all its buttons
// without scrolling.
TEST_F(PresentationTest, EveryLayerPopupShowsItsButtonsOnTheFirstWindow)
{
    startApplication();
    ASSERT_TRUE(advanceUntil(120, [this] { return controlling(); }));
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    runPending();
    for (const Laptop& laptop : kLaptops) {
        QScreen* screen = screenOf(laptop);
        ASSERT_TRUE(screen) << laptop.name;
        LaptopWindow w(screen);
        w.window.layout()->setMenuBar(new QMenuBar(&w.window));
        w.window.layout()->menuBar()->show();
        static_cast<QMenuBar*>(w.window.layout()->menuBar())->addMenu(QStringLiteral("&Voltaro"));
        const QRectF first = WindowGeometryMemory().restore({QRectF(screen->availableGeometry())}, true).frame;
        w.window.resize(first.size().toSize());
        QApplication::processEvents();
        for (const QString& flag : ControlPopupLayerModel::popupFlags()) {
            const std::string where = flag.toStdString() + " on " + laptop.name;
            *ControlPopupLayerModel::flag(w.state, flag) = true;
            QApplication::processEvents();
            QWidget* popup = w.layer->topPopup();
            ASSERT_TRUE(popup) << where;
            auto* frame = popup->findChild<PopupCardFrame*>();
            ASSERT_TRUE(frame) << where;
            const int width = frame->cardRect().width();
            int need = 0;
            for (QWidget* part : {frame->content(),
                     dynamic_cast<PopupFooter*>(frame->content())
                         ? dynamic_cast<PopupFooter*>(frame->content())->footer()
                         : nullptr})
                if (part)
                    need += part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
            const int room = frame->height() - PopupCardFrame::windowMargin;
            EXPECT_EQ(frame->cardRect().height(), std::min(need, room)) << where << ": " << need << " px of content";
            EXPECT_EQ(frame->isOverflowing(), need > room) << where;
            // What the card and the scroll area in it let be seen of each control. Content taller
            // than the window scrolls: a "Close" stays in view (its footer, or at its top).
            const QRect card(frame->mapTo(&w.window, frame->cardRect().topLeft()), frame->cardRect().size());
            bool closeInView = false;
            for (QWidget* button : FocusNavigation::readingOrder(frame)) {
                QRect shown = card;
                for (QWidget* up = button->parentWidget(); up && up != frame; up = up->parentWidget())
                    if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
                        area && area->viewport() == up)
                        shown &= QRect(up->mapTo(&w.window, QPoint()), up->size());
                const bool inView = shown.contains(QRect(button->mapTo(&w.window, QPoint()), button->size()));
                closeInView |= inView && LayoutAudit::describe(button).endsWith(QLatin1String("\"Close\""));
                EXPECT_TRUE(inView || need > room)
                    << where << ": " << LayoutAudit::describe(button).toStdString() << " out of view";
            }
            EXPECT_TRUE(closeInView || need <= room) << where << ": scrolls with no \"Close\" in view";
            *ControlPopupLayerModel::flag(w.state, flag) = false;
            QApplication::processEvents();
        }
    }
    GlobalVoltaroState::shared().manualSwitchModeEnabled = false;
}

// One key press on opening the connected-device popup must not let go of the dongle: with a dongle
// under control, the first focus is no disconnecting or resetting action.
TEST_F(PresentationTest, TheConnectedDevicePopupOpensOnAControlThatKeepsTheDongle)
{
    startApplication();
    ASSERT_TRUE(advanceUntil(120, [this] { return controlling(); }));
    LaptopWindow w(QGuiApplication::primaryScreen());
    w.state.showBluetoothPopup = true;
    auto* view = w.layer->topPopup()->findChild<ConnectionPopupView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->disconnectButton()->isEnabled());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && view->isAncestorOf(focused));
    EXPECT_NE(focused, view->disconnectButton());
    EXPECT_NE(focused, view->resetButton());
    QTest::keyClick(focused, Qt::Key_Space);
    runPending();
    EXPECT_TRUE(controlling());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
            dialog->close(); // what the key opened
}

// Whatever the window shows over its page holds the keyboard while it shows: Tab and Shift+Tab go
// round its controls, nothing behind it takes the focus, a shortcut or a click (the control
// screen's popups cover the tab bar too), Escape closes it from any of its controls, and the focus
// goes back to the control that opened it. The overlay itself is no stop and is never focused.
TEST_F(PresentationTest, EveryPopupAndCoverHoldsTheKeyboard)
{
    LaptopWindow w(QGuiApplication::primaryScreen());
    QWidget* page = w.host->pageHolding(w.control);
    ASSERT_TRUE(page);
    auto* opener = new QPushButton(QStringLiteral("Connection: Voltaro"), w.control);
    opener->show();
    auto* tab = new QPushButton(QStringLiteral("Schedule"), page);
    page->layout()->addWidget(tab);
    int behind = 0;
    QObject::connect(tab, &QPushButton::clicked, [&] { ++behind; });
    QObject::connect(
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), page), &QShortcut::activated, [&] { ++behind; });
    QApplication::processEvents();

    const auto buttons = [](int count) {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < count; ++i)
            column->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i), content));
        return content;
    };
    const auto controlPopup = [&w](Published<bool> ControlScreenState::*flag) {
        return [&w, flag]() -> QWidget* {
            w.state.*flag = true;
            return w.layer->topPopup();
        };
    };
    const std::pair<const char*, std::function<QWidget*()>> kinds[] = {
        {"connection popup", controlPopup(&ControlScreenState::showBluetoothPopup)},
        {"manual switch popup", controlPopup(&ControlScreenState::showManualSwitchPopup)},
        {"host popup",
            [&] {
                w.host->showPopup(buttons(3));
                return w.host->findChild<QWidget*>(QStringLiteral("popupBackdrop"));
            }},
        {"host popup layer",
            [&]() -> QWidget* {
                auto* layer = new CapabilityNotSupportedPopup(
                    CapabilityPopupContent::Feature::hardwareLimiter, [&w] { w.host->closePopup(); });
                w.host->showPopupLayer(layer);
                return layer;
            }},
        {"cover",
            [&] {
                w.host->pushCover(buttons(2), QStringLiteral("Support"));
                return w.host->pageHolding(QApplication::focusWidget());
            }},
    };
    for (const auto& [name, open] : kinds) {
        SCOPED_TRACE(name);
        opener->setFocus();
        const QPointer<QWidget> overlay = open();
        QApplication::processEvents();
        ASSERT_TRUE(overlay);
        const auto focus = [] { return QApplication::focusWidget(); };
        const auto inside = [&] { return focus() && overlay->isAncestorOf(focus()); };
        ASSERT_TRUE(inside()) << (focus() ? focus()->metaObject()->className() : "no focus");
        EXPECT_EQ(overlay->focusPolicy(), Qt::NoFocus);
        if (overlay != page) {
            EXPECT_TRUE(QRect(overlay->mapTo(&w.window, QPoint()), overlay->size())
                            .contains(QRect(tab->mapTo(&w.window, QPoint()), tab->size())))
                << "the tab bar is not covered";
        }
        QWidget* first = focus();
        QList<QWidget*> stops {first};
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(focus(), Qt::Key_Tab);
            ASSERT_TRUE(inside()) << "Tab from " << stops.last()->metaObject()->className() << " leaves it";
            EXPECT_FALSE(overlay->hasFocus()) << "the overlay heard as focused";
            if (focus() == first)
                break;
            stops << focus();
        }
        ASSERT_EQ(focus(), first) << "Tab never comes round";
        QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), stops.last()) << "Shift+Tab does not go back round";
        ASSERT_TRUE(inside());

        QWidget* last = focus();
        QTest::keyClick(focus(), Qt::Key_Tab, Qt::ControlModifier);
        opener->setFocus(); // the screen behind taking the focus
        EXPECT_EQ(focus(), last);
        if (tab->isVisible())
            QTest::mouseClick(tab, Qt::LeftButton);
        EXPECT_EQ(behind, 0);

        QTest::keyClick(focus(), Qt::Key_Escape);
        // A button's own Escape clicks it a moment later, as a pressed button shows.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            runPending();
            return !overlay || !overlay->isVisible();
        })) << "Escape leaves it open";
        EXPECT_EQ(focus(), opener) << "the focus does not go back to what opened it";
        behind = 0;
    }
}

TEST_F(PresentationTest, TheHostsOwnPopupsStandOnACardOverADimmedBackdrop)
{
    onEveryLaptop([](LaptopWindow& w, const QString& where) {
        HardwareModeViewModel& m = w.hardware->model();
        for (bool HardwareModeViewModel::*flag : {&HardwareModeViewModel::showingSmartModeInfoPopup,
                 &HardwareModeViewModel::showingCapabilityNotSupportedPopup}) {
            const QImage before = picture(w.window);
            m.*flag = true;
            m.changed();
            ASSERT_TRUE(w.host->hasPopup());
            QWidget* overlay = nullptr; // the host's child over all of it, beside its stack of pages
            for (QWidget* child : w.host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisible() && child->geometry() == w.host->rect() && !qobject_cast<QStackedWidget*>(child))
                    overlay = child;
            const QString name
                = (flag == &HardwareModeViewModel::showingSmartModeInfoPopup ? QStringLiteral("smart-mode-info-")
                                                                             : QStringLiteral("capability-"))
                + where;
            expectOnCardOverDimmedBackdrop(w, overlay, before, name);
            w.host->closePopup();
            QApplication::processEvents();
        }
    });
}

TEST_F(PresentationTest, TheHardwareLimiterSheetsFitTheScreenAndReadWhole)
{
    using Flag = bool HardwareModeViewModel::*;
    const std::pair<Flag, const char*> sheets[] = {
        {&HardwareModeViewModel::showingSetPowerThresholdSheet, "sheet-cutoff-threshold"},
        {&HardwareModeViewModel::showingSetRedeliveryTimeSheet, "sheet-retry-time"},
        {&HardwareModeViewModel::showingSetSmartModeSheet, "sheet-smart-mode"},
        {&HardwareModeViewModel::showingSetPowerInjectionSheet, "sheet-power-injector"},
    };
    onEveryScreen([&](LaptopWindow& w, const QString& where) {
        HardwareModeViewModel& m = w.hardware->model();
        for (const auto& [flag, name] : sheets) {
            m.*flag = true;
            m.changed();
            auto* sheet = w.window.findChild<PowerSettingSheet*>();
            ASSERT_TRUE(sheet) << name;
            auto* dialog = qobject_cast<QDialog*>(sheet->window());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            QApplication::processEvents();
            const int need = expectTallAsItsContent(w, dialog, QString::fromLatin1(name) + QLatin1Char('-') + where);
            // The two a laptop's screen has room for.
            if (!where.startsWith(QLatin1String(kScaled.name))
                && (flag == &HardwareModeViewModel::showingSetPowerThresholdSheet
                    || flag == &HardwareModeViewModel::showingSetRedeliveryTimeSheet)) {
                EXPECT_LE(need, dialog->height()) << name;
            }
            if (flag == &HardwareModeViewModel::showingSetRedeliveryTimeSheet) {
                // Its exact-time picker, a sheet over the sheet.
                for (QWidget* card : sheet->findChildren<QWidget*>())
                    if (card->accessibleName() == QLatin1String("Set exact time"))
                        QTest::keyClick(card, Qt::Key_Space);
                auto* picker = w.window.findChild<RetryTimePickerSheet*>();
                ASSERT_TRUE(picker);
                auto* over = qobject_cast<QDialog*>(picker->window());
                ASSERT_TRUE(over && QTest::qWaitForWindowExposed(over));
                expectTallAsItsContent(w, over, QStringLiteral("sheet-retry-time-picker-") + where);
                expectSheetReadsWhole(w, over, QStringLiteral("sheet-retry-time-picker-") + where);
            }
            expectSheetReadsWhole(w, dialog, QString::fromLatin1(name) + QLatin1Char('-') + where);
            m.*flag = false;
        }
    });
}

TEST_F(PresentationTest, TheOtherSheetsFitTheScreenAndReadWhole)
{
    const std::pair<const char*, std::function<QDialog*(PresentationHost&)>> sheets[] = {
        {"sheet-charge-history",
            [](PresentationHost& host) {
                showChargeHistory(&host);
                return static_cast<QDialog*>(nullptr);
            }},
        {"sheet-known-devices",
            [](PresentationHost& host) {
                return host.showSheet(new KnownDevicesView(), QStringLiteral("Known Devices"));
            }},
        {"sheet-schedule",
            [](PresentationHost& host) {
                ScheduleEditorModel::Inputs inputs;
                inputs.onSave = [](const ScheduleItem&, bool) {};
                return host.showSheet(new ScheduleEditorView(inputs, [] {}), QStringLiteral("Schedule"));
            }},
        {"sheet-secret-settings",
            [](PresentationHost& host) {
                QDialog* dialog = host.showSheet(new SecretSettingsView(), QStringLiteral("Secret Settings"));
                dialog->resize(480, 720);
                return dialog;
            }},
        {"sheet-engine-debug",
            [](PresentationHost& host) {
                return host.showSheet(new EngineDebugPanel([] {}), QStringLiteral("Secret Debug Panel"));
            }},
        {"sheet-shop",
            [](PresentationHost& host) {
                ShopView::present(host);
                return static_cast<QDialog*>(nullptr);
            }},
        {"sheet-fleet-dashboard",
            [](PresentationHost& host) {
                registerFleetScreens();
                FleetPresenters::shared().presentDashboard(host, {}, {}, {});
                return static_cast<QDialog*>(nullptr);
            }},
        {"sheet-fleet-pairing",
            [](PresentationHost& host) {
                auto* view = new FleetPairingView();
                QDialog* dialog = host.showSheet(view, QStringLiteral("Voltaro Fleet"));
                dialog->resize(view->sizeHint());
                return dialog;
            }},
    };
    onEveryScreen([&](LaptopWindow& w, const QString& where) {
        for (const auto& [name, present] : sheets) {
            QDialog* dialog = present(*w.host);
            if (!dialog) // presented by the screen's own function: the newest dialog of the window
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->parentWidget() == &w.window)
                        dialog = d;
            ASSERT_TRUE(dialog && QTest::qWaitForWindowExposed(dialog)) << name;
            QApplication::processEvents();
            // Their lists scroll in areas that ask for less than they hold.
            expectTallAsItsContent(w, dialog, QString::fromLatin1(name) + QLatin1Char('-') + where, false);
            expectSheetReadsWhole(w, dialog, QString::fromLatin1(name) + QLatin1Char('-') + where);
        }
    });
}

// Space on a TX Power Level, with a dongle under control: while the level is written the focus
// waits in the level row (heard as that level), a second Space there sends nothing and keeps the
// dongle, and the level has the focus back once written. The popup keeps its height (the status
// line takes the hint's room): in the first window of a 1280x720 screen it does not scroll.
TEST_F(PresentationTest, ATransmitPowerLevelChosenBySpaceKeepsTheFocusInItsRowAndTheDongle)
{
    startApplication();
    ASSERT_TRUE(advanceUntil(120, [this] { return controlling(); }));
    for (const Laptop& laptop : kLaptops) {
        SCOPED_TRACE(laptop.name);
        QScreen* screen = screenOf(laptop);
        ASSERT_TRUE(screen);
        LaptopWindow w(screen);
        // The window as it first opens, with its menu bar.
        w.window.layout()->setMenuBar(new QMenuBar(&w.window));
        w.window.layout()->menuBar()->show();
        static_cast<QMenuBar*>(w.window.layout()->menuBar())->addMenu(QStringLiteral("&Voltaro"));
        w.window.resize(
            WindowGeometryMemory().restore({QRectF(screen->availableGeometry())}, true).frame.size().toSize());
        w.state.showBluetoothPopup = true;
        QApplication::processEvents();
        auto* view = w.layer->topPopup()->findChild<ConnectionPopupView*>();
        auto* frame = w.layer->topPopup()->findChild<PopupCardFrame*>();
        ASSERT_TRUE(view && frame);
        ASSERT_TRUE(advanceUntil(60, [&] {
            QApplication::processEvents();
            return view->levelButton(0)->isEnabled();
        }));
        const int height = frame->cardRect().height();
        EXPECT_FALSE(frame->isOverflowing()) << w.window.height() << " px of window for " << height;
        int chosen = 0;
        while (chosen < 4 && !view->levelButton(chosen)->isChecked())
            ++chosen;
        ASSERT_LT(chosen, 4);
        view->levelButton(chosen)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QPushButton* pressed = view->levelButton((chosen + 1) % 4);
        ASSERT_EQ(QApplication::focusWidget(), pressed);

        QTest::keyClick(pressed, Qt::Key_Space);
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_FALSE(pressed->isEnabled()) << "the level is not being written";
        EXPECT_NE(focus, view->disconnectButton());
        EXPECT_EQ(DisabledFocus::waitingFor(focus), pressed) << "the focus left the level row";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name), pressed->accessibleName());
        EXPECT_FALSE(view->statusText().isEmpty());
        EXPECT_EQ(frame->cardRect().height(), height) << "the status line grew the popup";
        EXPECT_FALSE(frame->isOverflowing());
        QTest::keyClick(focus, Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        runPending();
        EXPECT_TRUE(controlling()) << "a second key let go of the dongle";
        ASSERT_TRUE(advanceUntil(10, [&] {
            QApplication::processEvents();
            return pressed->isEnabled();
        }));
        EXPECT_EQ(QApplication::focusWidget(), pressed) << "the level does not get its focus back";
        EXPECT_TRUE(pressed->isChecked()) << "the level written is not the one chosen";
        w.state.showBluetoothPopup = false;
        QApplication::processEvents();
    }
    EXPECT_TRUE(controlling());
}

// What a reader hears of everything the window presents over itself: each popup, sheet and cover
// `open` shows (a popup, a dialog or a cover in the window), with the title it is headed by.
struct Presented {
    const char* name;
    std::function<QWidget*(LaptopWindow&)> open;
    QString title;
};

std::vector<Presented> everythingPresented()
{
    const auto popup = [](const char* flag) {
        return [flag](LaptopWindow& w) -> QWidget* {
            *ControlPopupLayerModel::flag(w.state, QString::fromLatin1(flag)) = true;
            QApplication::processEvents();
            return w.layer->topPopup();
        };
    };
    const auto hostPopup = [](bool HardwareModeViewModel::*flag) {
        return [flag](LaptopWindow& w) -> QWidget* {
            HardwareModeViewModel& m = w.hardware->model();
            m.*flag = true;
            m.changed();
            QApplication::processEvents();
            // The host's child over all of it, beside its stack of pages.
            for (QWidget* child : w.host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisible() && child->geometry() == w.host->rect() && !qobject_cast<QStackedWidget*>(child))
                    return child;
            return nullptr;
        };
    };
    const auto limiterSheet = [](bool HardwareModeViewModel::*flag) {
        return [flag](LaptopWindow& w) -> QWidget* {
            HardwareModeViewModel& m = w.hardware->model();
            m.*flag = true;
            m.changed();
            m.*flag = false;
            auto* sheet = w.window.findChild<PowerSettingSheet*>();
            return sheet ? sheet->window() : nullptr;
        };
    };
    const auto sheet = [](std::function<QWidget*()> content, const char* title) {
        return [content, title](
                   LaptopWindow& w) -> QWidget* { return w.host->showSheet(content(), QString::fromLatin1(title)); };
    };
    // The newest dialog of the window, for a sheet that its screen presents itself.
    const auto newestSheet = [](std::function<void(PresentationHost&)> present) {
        return [present](LaptopWindow& w) -> QWidget* {
            present(*w.host);
            QDialog* dialog = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->parentWidget() == &w.window)
                    dialog = d;
            return dialog;
        };
    };
    const auto cover = [](std::function<QWidget*()> page, const char* title) {
        return [page, title](LaptopWindow& w) -> QWidget* {
            QWidget* shown = page();
            w.host->pushCover(shown, QString::fromLatin1(title));
            return w.host->pageHolding(shown);
        };
    };
    // Over the window as the root view lays it: a page of its own on top of the tabs.
    const auto overWindow = [](std::function<QWidget*(QWidget*)> make) {
        return [make](LaptopWindow& w) -> QWidget* {
            QWidget* page = make(w.host);
            page->setGeometry(w.host->rect());
            page->show();
            page->raise();
            return page;
        };
    };
    static auto firmware = std::make_shared<FakeFirmwareServices>();
    static auto scanner = std::make_shared<FakeScannerServices>();
    ScheduleEditorModel::Inputs editor;
    editor.onSave = [](const ScheduleItem&, bool) {};
    return {
        {"connection popup", popup("showBluetoothPopup"), QStringLiteral("Connection")},
        {"temperature popup", popup("showTemperaturePopup"), QStringLiteral("Battery Temperature")},
        {"power popup", popup("showPowerPopup"), QStringLiteral("Power")},
        {"sound alarm popup", popup("showSoundAlarmPopup"), QStringLiteral("Sound Alarm Settings")},
        {"offline mode popup", popup("showOfflineModePopup"), QStringLiteral("Offline Mode")},
        {"voltage watcher popup", popup("showVoltageWatcherPopup"), QStringLiteral("Charging Power Alert")},
        {"manual switch popup", popup("showManualSwitchPopup"), QStringLiteral("Manual Switch")},
        {"manual switch question", popup("showManualSwitchDisableConfirmation"),
            QStringLiteral("Disable Manual Switch?")},
        {"smart mode info popup", hostPopup(&HardwareModeViewModel::showingSmartModeInfoPopup),
            QStringLiteral("Smart Mode")},
        {"capability popup", hostPopup(&HardwareModeViewModel::showingCapabilityNotSupportedPopup),
            QStringLiteral("Hardware Limiter Not Available")},
        {"cutoff threshold sheet", limiterSheet(&HardwareModeViewModel::showingSetPowerThresholdSheet),
            QStringLiteral("Cutoff Threshold")},
        {"retry time sheet", limiterSheet(&HardwareModeViewModel::showingSetRedeliveryTimeSheet),
            QStringLiteral("Retry Time")},
        {"smart mode sheet", limiterSheet(&HardwareModeViewModel::showingSetSmartModeSheet),
            QStringLiteral("Smart Mode")},
        {"power injector sheet", limiterSheet(&HardwareModeViewModel::showingSetPowerInjectionSheet),
            QStringLiteral("Power Injector")},
        {"known devices sheet", sheet([] { return new KnownDevicesView(); }, "Known Devices"),
            QStringLiteral("Known Devices")},
        {"schedule editor", sheet([editor] { return new ScheduleEditorView(editor, [] {}); }, "Schedule"),
            QStringLiteral("New Schedule")},
        {"secret settings sheet", sheet([] { return new SecretSettingsView(); }, "Secret Settings"),
            QStringLiteral("Secret Settings")},
        {"engine debug sheet", sheet([] { return new EngineDebugPanel([] {}); }, "Secret Debug Panel"),
            QStringLiteral("Secret Debug Panel")},
        {"fleet pairing sheet", sheet([] { return new FleetPairingView(); }, "Voltaro Fleet"),
            QStringLiteral("Voltaro Fleet")},
        {"firmware sheet",
            sheet([] { return new FirmwareUpdateView(FirmwareUpdateViewModel::create(firmware)); }, "Firmware update"),
            QStringLiteral("Firmware update")},
        {"charge history sheet", newestSheet([](PresentationHost& host) { showChargeHistory(&host); }),
            QStringLiteral("Charging history")},
        {"shop sheet", newestSheet([](PresentationHost& host) { ShopView::present(host); }),
            QStringLiteral("Voltaro Products")},
        {"support cover", cover([] { return new QPushButton(QStringLiteral("Send")); }, "Support"),
            QStringLiteral("Support")},
        {"manual connection cover", cover([] { return new ManualConnectPage(scanner, [] {}); }, ""),
            QStringLiteral("Manual Device Selection")},
        {"fleet introduction", overWindow([](QWidget* over) { return new FleetIntroSplashView({}, {}, over); }),
            QStringLiteral("Voltaro Fleet")},
        {"first launch", overWindow([](QWidget* over) { return new LaunchScreen(false, over); }),
            QStringLiteral("The Ultimate Battery Lifespan Extender")},
    };
}

// Every object a reader can meet under `root`, parents first (what is left out of its walk, too).
std::vector<QAccessibleInterface*> heardUnder(QAccessibleInterface* root)
{
    std::vector<QAccessibleInterface*> found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || child->state().invisible)
                continue;
            found.push_back(child);
            walk(child);
        }
    };
    walk(root);
    return found;
}

void closeEverything(LaptopWindow& w)
{
    for (const QString& flag : ControlPopupLayerModel::popupFlags())
        *ControlPopupLayerModel::flag(w.state, flag) = false;
    w.host->closePopup();
    while (w.host->coverDepth() > 0)
        w.host->popCover();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
            dialog->close();
    QApplication::processEvents();
}

// A reader moving by headings meets the title of every popup, sheet and cover first: each title is
// heard as a heading, by its words; no heading is nameless; and no line drawn between parts is
// heard as a nameless frame.
TEST_F(PresentationTest, EveryPopupSheetAndCoverIsHeadedByItsTitle)
{
    LaptopWindow w(QGuiApplication::primaryScreen());
    for (const Presented& presented : everythingPresented()) {
        SCOPED_TRACE(presented.name);
        QWidget* shown = presented.open(w);
        ASSERT_TRUE(shown);
        QApplication::processEvents();
        QStringList headings;
        for (QAccessibleInterface* heard : heardUnder(QAccessible::queryAccessibleInterface(shown))) {
            const QString name = heard->text(QAccessible::Name);
            if (heard->role() == QAccessible::Heading) {
                EXPECT_FALSE(name.trimmed().isEmpty()) << "a nameless heading";
                headings << name;
            }
            EXPECT_FALSE(heard->role() == QAccessible::Border && name.isEmpty())
                << "a nameless frame (" << heard->object()->metaObject()->className() << ")";
        }
        EXPECT_TRUE(headings.contains(presented.title))
            << presented.title.toStdString()
            << " is not a heading; the headings: " << headings.join(QStringLiteral(", ")).toStdString();
        if (auto* page = qobject_cast<FleetIntroSplashView*>(shown))
            delete page;
        else if (auto* page = qobject_cast<LaunchScreen*>(shown))
            delete page;
        closeEverything(w);
    }
}

// A slider in a popup or a sheet is heard in the words or the unit its screen shows ("50%",
// "serious", "7.71 W"), by a name: never as the bare number it counts in.
TEST_F(PresentationTest, EverySliderSaysItsValueAsItsScreenShowsIt)
{
    LaptopWindow w(QGuiApplication::primaryScreen());
    int sliders = 0;
    for (const Presented& presented : everythingPresented()) {
        QWidget* shown = presented.open(w);
        ASSERT_TRUE(shown) << presented.name;
        QApplication::processEvents();
        for (QSlider* slider : shown->findChildren<QSlider*>()) {
            ++sliders;
            QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(slider);
            ASSERT_TRUE(heard);
            const QString value = heard->text(QAccessible::Value);
            EXPECT_FALSE(heard->text(QAccessible::Name).isEmpty()) << presented.name;
            EXPECT_FALSE(value.isEmpty() || value == QString::number(slider->value()))
                << presented.name << ": " << slider->accessibleName().toStdString() << " heard as \""
                << value.toStdString() << "\"";
            EXPECT_EQ(heard->text(QAccessible::Description).left(value.size()), value)
                << presented.name << ": the description does not say the value";
        }
        if (auto* page = qobject_cast<FleetIntroSplashView*>(shown))
            delete page;
        else if (auto* page = qobject_cast<LaunchScreen*>(shown))
            delete page;
        closeEverything(w);
    }
    EXPECT_GE(sliders, 4) << "the editor's two levels, the temperature cutoff, the limiter sheets' sliders";
}

// On Control a card is one Tab stop, and a card with buttons of its own a stop for each, as the
// README tells a keyboard user: the charge limit three, the status row two, Allowed Charge
// Drop one for each of its buttons, the Manual Switch its OFF and ON too while it is on.
TEST_F(PresentationTest, EachControlCardIsOneStopButForTheButtonsItHolds)
{
    startApplication();
    ASSERT_TRUE(advanceUntil(120, [this] { return controlling(); }));
    advance(30);
    ControlScreen screen(nullptr, [] { return 0.5; });
    screen.resize(1300, 700);
    screen.show();
    QApplication::setActiveWindow(&screen);
    const auto stops = [&] {
        runPending();
        QApplication::processEvents();
        std::map<QString, int> bySection;
        for (QWidget* stop : FocusNavigation::readingOrder(&screen)) {
            QString section = QStringLiteral("Charge limit section"); // the limit's row and its step buttons
            for (QWidget* up = stop; up; up = up->parentWidget())
                if (auto* row = qobject_cast<ControlSectionRow*>(up)) {
                    section = row->accessibleName();
                    break;
                }
            ++bySection[section];
        }
        return bySection;
    };
    std::map<QString, int> expected {{"Charge limit section", 3}, {"Power and connection section", 2},
        {"Allowed charge drop section", 2}, {"Manual switch section", 1}};
    std::map<QString, int> heard = stops();
    for (const auto& [section, count] : heard) {
        const auto it = expected.find(section);
        EXPECT_EQ(count, it == expected.end() ? 1 : it->second) << section.toStdString();
    }
    for (const auto& [section, count] : expected)
        EXPECT_TRUE(heard.count(section)) << section.toStdString() << " not shown";
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    advance(1);
    EXPECT_EQ(stops()[QStringLiteral("Manual switch section")], 3) << "the card, OFF and ON";
    GlobalVoltaroState::shared().manualSwitchModeEnabled = false;
    runPending();
}

} // namespace
} // namespace voltaro::test
