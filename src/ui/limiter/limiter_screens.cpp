/*
 * Hands the hardware limiter tab and the connection popup to the tab and popup registries as
 * factories, and draws pictures of the limiter's screens into a screenshot sink. For the pictures
 * the full screen is fed fixed dongle replies straight through its model, while the setting sheets
 * read and write one shared float instead of a model's fields. That float is set before a sheet is
 * built on it, and each widget is shown before it is saved.
 */
#include "ui/limiter/limiter_screens.h"

#include "ui/control/control_parts.h"
#include "ui/control/popups/popup_widgets.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/limiter/connection_popup_view.h"
#include "ui/limiter/hardware_mode_view.h"
#include "ui/limiter/power_setting_sheet.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/tab_pages.h"

#include <QVBoxLayout>
#include <memory>

namespace voltaro {

void registerLimiterScreens()
{
    // Every call of the factory makes its own model, so a screen built later starts from the
    // default fields rather than from what an earlier screen had learned.
    TabPages::registerScreen(TabTag::hardware,
        [](QWidget* parent) { return new HardwareModeView(HardwareModeViewModel::create(), parent); });
    ControlParts::registerPopup(
        QStringLiteral("showBluetoothPopup"), [](ControlScreenState&, std::function<void()> close, QWidget* parent) {
            // The same `close` goes to the view and to the dimmed popup around it, so either of
            // them can end the popup.
            auto* view = new ConnectionPopupView(ConnectionPopupEnvironment::live(), close);
            auto* popup = new DimmedPopup(view, close, 0.3, 400, parent);
            popup->setAccessibleName(QStringLiteral("Connection"));
            // Not Disconnect, the first button: one key press on opening must not let go of the dongle.
            FocusNavigation::setFirstFocus(popup, view->knownDevicesButton());
            return popup;
        });
}

namespace {

// A background panel holding one sheet the way its dialog would.
std::unique_ptr<QWidget> sheetPanel(QWidget* content, QSize size)
{
    auto panel = std::make_unique<QWidget>();
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // From here the panel owns the sheet, which callers make with a plain new: both are freed when
    // the returned pointer goes out of scope.
    content->setParent(panel.get());
    layout->addWidget(content);
    panel->resize(size);
    panel->show(); // laid out again after each change, as on screen
    return panel;
}

} // namespace

void renderLimiterScreenshots(ScreenshotSink& sink)
{
    {
        HardwareModeView view;
        view.resize(900, 1180);
        view.show();
        sink.save(&view, QStringLiteral("hardware-mode-unanswered"));
        sink.advance(2);
        // What a dongle answers to the screen's questions.
        for (const char* reply :
            {"OK+HWVR:3.00", "OK+FWVR:35", "OK+HLEN:1", "OK+LPWR:0", "OK+RETR:30", "OK+INJP:0", "OK+STAT:5.02/1.20"})
            view.model().handleIncomingMessage(QString::fromLatin1(reply));
        sink.save(&view, QStringLiteral("hardware-mode"));
        // Fields written directly do not update what is derived from them: the label and
        // explanation are rebuilt first, and changed() comes last so that the redraw finds them up
        // to date.
        view.model().isHardwareLimiterEnabledSwitch = false;
        view.model().updateHardwareLimiterEnabledTexts();
        view.model().changed();
        view.resize(600, 900);
        sink.save(&view, QStringLiteral("hardware-mode-limiter-off"));
        view.hide();
    }
    // Held by shared pointer because each sheet gets its own copies of get and set, and all copies
    // must reach the same number. In the sheet's hundredths, 1200 is 12.00 W.
    auto value = std::make_shared<float>(1200);
    auto get = [value] { return *value; };
    auto set = [value](float v) { *value = v; };
    {
        auto* sheet = new PowerSettingSheet(
            {QStringLiteral("Cutoff Threshold"),
                QStringLiteral("This is the power value that the physical Voltaro device "
                               "will cut off at when not connected to the app."),
                std::nullopt},
            {QStringLiteral("slider.horizontal.3"), get, set, 0, 1500, 1, QStringLiteral("%.2fW"), 100.0f, {}}, [] {},
            {}, [] {});
        auto panel = sheetPanel(sheet, {520, 760});
        sink.save(panel.get(), QStringLiteral("limiter-sheet-threshold"));
        // 1500 is the top of this sheet's range, where the hold that extends it takes place. The
        // pictures follow at 1.5 and, after 2 more, at 3.5.
        sheet->model().setValue(1500);
        sink.advance(1.5);
        sink.save(panel.get(), QStringLiteral("limiter-sheet-threshold-holding"));
        sink.advance(2);
        sink.save(panel.get(), QStringLiteral("limiter-sheet-threshold-extended"));
    }
    {
        *value = 1250;
        // Both a second title and a second action are given here, which the sheet needs to show
        // its extra button; the threshold sheet above gives neither.
        auto* sheet = new PowerSettingSheet(
            {QStringLiteral("Power Injector"),
                QStringLiteral("Injects a preset amount of energy into your battery. "
                               "Set 0 to disable."),
                QStringLiteral("Reset Counter")},
            {QStringLiteral("battery.100.bolt"), get, set, 0, 2000, 1, QStringLiteral("Limit: %.2fWh"), 100.0f, {}},
            [] {}, [] {}, [] {});
        auto panel = sheetPanel(sheet, {520, 800});
        sink.save(panel.get(), QStringLiteral("limiter-sheet-injector"));
    }
    {
        *value = 90;
        // No number format is given here: the function at the end makes the text, so 90 minutes
        // reads "1h30m".
        auto* sheet = new PowerSettingSheet(
            {QStringLiteral("Retry Time"),
                QStringLiteral("This option sets the time delay between power "
                               "re-assessments."),
                std::nullopt},
            {QStringLiteral("clock.fill"), get, set, 1, 2000, 1, {}, {},
                [](float v) { return HardwareModeViewModel::hoursMinutesText(static_cast<long long>(v)); }},
            [] {}, {}, [] {});
        auto panel = sheetPanel(sheet, {520, 640});
        sink.save(panel.get(), QStringLiteral("limiter-sheet-retry-time"));
        auto picker = sheetPanel(new RetryTimePickerSheet(
                                     2, 5, [](long long, long long) {}, [] {}),
            {480, 620});
        sink.save(picker.get(), QStringLiteral("limiter-retry-time-picker"));
    }
    {
        auto* popup = new ConnectionPopupView(ConnectionPopupEnvironment::live(), [] {});
        auto panel = sheetPanel(popup, {420, 780});
        panel->show();
        sink.advance(1);
        sink.save(panel.get(), QStringLiteral("connected-device-popup"));
        panel->hide();
    }
}

} // namespace voltaro
