/*
 * Puts cards and popups one at a time on a plain page, shows the page and hands it to the sink
 * under a fixed name. The widgets are fed sample texts and numbers where they take inputs, while
 * the manual switch pictures depend on values in the shared global state. manualState() therefore
 * has to run before the widget it is meant for is built, and its values hold until the next call,
 * which makes the order of the shots matter. Each page owns the widget placed on it and takes it
 * along when the shot is done.
 */
#include "common/global_voltaro_state.h"
#include "ui/control/cards/control_cards.h"
#include "ui/control/charge_drop/allowed_charge_drop_section.h"
#include "ui/control/manual_switch/manual_switch_disable_confirmation.h"
#include "ui/control/manual_switch/manual_switch_popup.h"
#include "ui/control/manual_switch/manual_switch_section.h"
#include "ui/control/notices/hardware_mode_warning.h"
#include "ui/control/notices/scheduler_resume_section.h"
#include "ui/control/passthrough/car_mode_section.h"
#include "ui/control/passthrough/data_passthrough_mode_card.h"
#include "ui/control/sound_alarm/offline_mode_popup.h"
#include "ui/control/sound_alarm/sound_alarm_settings_popup.h"
#include "ui/control/status/charging_status_view.h"
#include "ui/control/status/compact_status_cards_section.h"
#include "ui/control/status/compact_status_header_card.h"
#include "ui/control/status/smart_mode_info_popup.h"
#include "ui/kit/palette.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/screenshot_sink.h"

#include <QApplication>
#include <QVBoxLayout>
#include <memory>

namespace voltaro {

namespace {

// The page width for cards, also passed to the status cards as their screenWidth so that both
// agree. Popups are shot at 400 instead.
constexpr int kWidth = 440;

// A still picture shows no keyboard focus ring.
void unfocus()
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

// A window-sized backdrop in the scheme's background, so cards show on what they sit on.
std::unique_ptr<QWidget> stage(QWidget* content, int width = kWidth)
{
    auto page = std::make_unique<QWidget>();
    // Without this the Window colour set below would not be painted for a widget that is filled by
    // its parent's background.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Palette::current().background);
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(12, 12, 12, 12);
    // From here the page owns the content: callers pass a fresh `new` and must not use or delete
    // the widget after the shot.
    content->setParent(page.get());
    column->addWidget(content);
    page->setFixedWidth(width);
    // Wrapped text can need more height at this width than the size hint says: a hint of 90 and a
    // wrapped height of 120 give 120. A layout whose height does not depend on its width reports
    // -1, and the hint wins.
    page->setFixedHeight(std::max(page->sizeHint().height(), column->totalHeightForWidth(width)));
    page->show();
    return page;
}

void shoot(ScreenshotSink& sink, QWidget* content, const QString& name, int width = kWidth)
{
    auto page = stage(content, width);
    // Comes after show(), which can give a control the focus, and before the picture is taken.
    unfocus();
    sink.save(page.get(), name);
}

// A popup as its card shows it: the card surface behind the content.
void shootPopup(ScreenshotSink& sink, QWidget* content, const QString& name)
{
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Palette::current().background);
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page.get());
    // No margin here, unlike in stage(): the content reaches the page's edges.
    column->setContentsMargins(0, 0, 0, 0);
    content->setParent(page.get());
    column->addWidget(content);
    // The same width that control_cards.cpp gives DimmedPopup, so texts are laid out for the width
    // used there.
    page->setFixedWidth(400);
    page->ensurePolished(); // the style's fonts first: they decide where texts wrap
    // As tall as the content needs at this width (wrapped texts included), not capped by the screen.
    page->setFixedHeight(std::max(page->sizeHint().height(), column->totalHeightForWidth(400)));
    page->show();
    // A footer row the window's card keeps under the scrolling part is measured on its own there;
    // laid out here with the rest, it gets what the column leaves it: give it its own height.
    if (auto* withFooter = dynamic_cast<PopupFooter*>(content); withFooter && withFooter->footer()) {
        // Lets pending layout work run first; before that, the footer's height() may not yet be
        // the one the column gives it.
        QApplication::processEvents();
        // A footer that wants 56 and got 40 is missing 16, so a page 500 high grows to 516. Zero
        // or less leaves the page as it is.
        const int missing = withFooter->footer()->sizeHint().height() - withFooter->footer()->height();
        if (missing > 0)
            page->setFixedHeight(page->height() + missing);
    }
    unfocus();
    sink.save(page.get(), name);
}

// Sets the three values together, so no shot inherits one from an earlier shot: leaving out
// `pending` clears it. An empty `power` is a third state beside on and off.
void manualState(bool enabled, std::optional<bool> power, bool pending = false)
{
    auto& s = GlobalVoltaroState::shared();
    s.manualSwitchModeEnabled.set(enabled);
    s.manualSwitchPowerOn.set(power);
    s.manualSwitchDisablePending.set(pending);
}

} // namespace

void renderControlCardsScreenshots(ScreenshotSink& sink)
{
    const struct {
        const char* name;
        const char* text;
    } statuses[] = {
        {"charging", "Charging (→80% by 14:05)"},
        {"paused", "Paused\nTarget Reached: 80%⚡"},
        {"powering", "Powering laptop\n12 W from Voltaro · Target 80%"},
        {"fleet", "Charging stopped by Fleet"},
    };
    for (const auto& s : statuses) {
        // A new card for each text, since the previous one was destroyed with its page.
        auto* card = new ChargingStatusView;
        // The texts hold characters outside ASCII, such as the arrow and the middle dot, so they
        // are converted as UTF-8.
        card->setInputs({{QStringLiteral("text"), QString::fromUtf8(s.text)}});
        // The entry's name completes the picture's name: "paused" is saved as
        // control-card-status-paused.
        shoot(sink, card, QStringLiteral("control-card-status-") + QString::fromUtf8(s.name));
    }
    // The four pictures above use the manual switch state found on entry. From here it is enabled
    // with the power off, and that also holds for the cards that follow, until the next
    // manualState().
    manualState(true, false);
    {
        auto* card = new ChargingStatusView;
        card->setInputs({{QStringLiteral("text"), QStringLiteral("Charging (→80%)")}});
        shoot(sink, card, QStringLiteral("control-card-status-manual"));
    }

    auto* cards = new CompactStatusCardsSection;
    // The readings agree with each other: 20.0 V times 0.92 A is 18.40 W.
    cards->setInputs({{QStringLiteral("statDisplay"), QStringLiteral("18.40 W")},
        {QStringLiteral("voltsDisplay"), QStringLiteral("20.0 V")},
        {QStringLiteral("ampsDisplay"), QStringLiteral("0.92 A")},
        {QStringLiteral("pdModeDescription"), QStringLiteral("USB-PD 20V")},
        {QStringLiteral("connectionStatus"), QStringLiteral("Voltaro")}, {QStringLiteral("isCharging"), true},
        {QStringLiteral("screenWidth"), kWidth}});
    shoot(sink, cards, QStringLiteral("control-card-status-cards"));

    auto* drop = new AllowedChargeDropSection;
    drop->setInputs({{QStringLiteral("allowedChargeDropPercentage"), 5}});
    shoot(sink, drop, QStringLiteral("control-card-allowed-drop"));

    shoot(sink, new CarModeSection, QStringLiteral("control-card-passthrough"));
    shoot(sink, new SchedulerResumeSection, QStringLiteral("control-card-scheduler-resume"));
    shoot(sink, new HardwareModeWarning, QStringLiteral("control-card-hardware-mode"));

    manualState(false, std::nullopt);
    shoot(sink, new ManualSwitchSection, QStringLiteral("control-card-manual-switch-off"));
    manualState(true, true);
    shoot(sink, new ManualSwitchSection, QStringLiteral("control-card-manual-switch-on"));
    // The popup's close callback is left empty, as nothing in a still picture closes it.
    shootPopup(sink, new ManualSwitchPopup({}), QStringLiteral("control-popup-manual-switch-on"));
    // Still enabled, but with the power unknown and the disabling pending, a combination no other
    // shot here has.
    manualState(true, std::nullopt, true);
    shootPopup(sink, new ManualSwitchPopup({}), QStringLiteral("control-popup-manual-switch-pending"));
    // The last change of the shared state: disabled, no power value, nothing pending. The
    // remaining shots run with it, and it is what stays behind afterwards.
    manualState(false, std::nullopt);
    shootPopup(sink, new ManualSwitchPopup({}), QStringLiteral("control-popup-manual-switch-off"));
    shootPopup(sink, new ManualSwitchDisableConfirmation({}), QStringLiteral("control-popup-manual-switch-confirm"));
    shootPopup(sink, new SoundAlarmSettingsPopup({}), QStringLiteral("control-popup-sound-alarm-off"));
    {
        // The switch's look with the alarm on, without storing it.
        auto* alarm = new SoundAlarmSettingsPopup({});
        // Set before shootPopup() measures the page, so a change in the content's height is
        // counted.
        alarm->model().alarmEnabled.set(true);
        shootPopup(sink, alarm, QStringLiteral("control-popup-sound-alarm-on"));
    }
    shootPopup(sink, new OfflineModePopup({}), QStringLiteral("control-popup-offline-mode"));
    shootPopup(sink, new SmartModeInfoPopup({}), QStringLiteral("hardware-popup-smart-mode"));

    auto* header = new CompactStatusHeaderCard;
    CompactStatusHeaderCard::Summary active;
    active.powerHandledByTitle = QStringLiteral("Active");
    active.powerHandledByMessage = QStringLiteral(
        "Power is now managed by the physical Voltaro device. \nMoving the slider on the Control page or the switch "
        "above will restore app control.");
    active.isHardwareLimiterActiveSwitch = true;
    active.hwFwVersion = QStringLiteral("HW:3.00/FW:35");
    active.currentWh = QStringLiteral("2.415000 Wh");
    header->setSummary(active);
    shoot(sink, header, QStringLiteral("hardware-card-status-header"));

    // Both lambdas share ownership of this one value, so a mode set through the second is read
    // back by the first, and it lives as long as the card keeps either of them.
    auto mode = std::make_shared<DataPassthroughMode>(DataPassthroughMode::automatic);
    shoot(sink,
        new DataPassthroughModeCard(
            {[mode] { return *mode; }, [mode](const DataPassthroughMode& m) { *mode = m; }}, false),
        QStringLiteral("control-card-passthrough-mode"));
}

} // namespace voltaro
