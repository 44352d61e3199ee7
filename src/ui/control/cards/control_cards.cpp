#include "ui/control/cards/control_cards.h"

#include "common/notification_names.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "ui/control/charge_drop/allowed_charge_drop_section.h"
#include "ui/control/control_parts.h"
#include "ui/control/manual_switch/manual_switch_disable_confirmation.h"
#include "ui/control/manual_switch/manual_switch_popup.h"
#include "ui/control/manual_switch/manual_switch_section.h"
#include "ui/control/notices/hardware_mode_warning.h"
#include "ui/control/notices/scheduler_resume_section.h"
#include "ui/control/passthrough/car_mode_section.h"
#include "ui/control/popups/popup_widgets.h"
#include "ui/control/sound_alarm/offline_mode_popup.h"
#include "ui/control/sound_alarm/sound_alarm_settings_popup.h"
#include "ui/control/status/charging_status_view.h"
#include "ui/control/status/compact_status_cards_section.h"

namespace voltaro {

namespace {

// A popup closes on a later turn: the layer may delete it, and the click that closes it is still
// running inside it.
std::function<void()> deferred(std::function<void()> close)
{
    return [close = std::move(close)]() { MainQueue::post(close); };
}

template <class Card> void card(const char* name)
{
    ControlParts::registerCard(
        QString::fromUtf8(name), [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new Card(parent); });
}

// How a popup's backdrop looks and whether a click on it closes the popup.
struct Backdrop {
    double dim;
    bool clickCloses;
    int maxCardHeight = 0; // 0: the frame's own limit only
};

// The popup's content on a card over a dimmed backdrop; the content itself draws neither.
QWidget* onCard(QWidget* content, const std::function<void()>& close, Backdrop backdrop, QWidget* parent)
{
    auto* dimmed = new DimmedPopup(content, backdrop.clickCloses ? close : std::function<void()> {}, backdrop.dim,
        400, parent);
    dimmed->setAccessibleName(content->accessibleName());
    if (backdrop.maxCardHeight > 0)
        dimmed->setMaximumCardHeight(backdrop.maxCardHeight);
    return dimmed;
}

template <class Popup> void popup(const char* flag, Backdrop backdrop)
{
    ControlParts::registerPopup(QString::fromUtf8(flag),
        [backdrop](ControlScreenState&, std::function<void()> close, QWidget* parent) -> QWidget* {
            auto closeLater = deferred(std::move(close));
            return onCard(new Popup(closeLater), closeLater, backdrop, parent);
        });
}

// Lives as long as the offline popup and closes it when asked to from elsewhere.
class OfflinePopupCloser : public QObject {
public:
    OfflinePopupCloser(std::function<void()> close, QObject* parent)
        : QObject(parent)
    {
        token_ = NotificationCenter::shared().addObserver(
            Notifications::dismissOfflineModePopup, [close](const Notification&) { close(); });
    }

private:
    ObserverToken token_;
};

} // namespace

void registerControlCards()
{
    card<HardwareModeWarning>("HardwareModeWarning");
    card<SchedulerResumeSection>("SchedulerResumeSection");
    card<ChargingStatusView>("ChargingStatusView");
    card<CompactStatusCardsSection>("CompactStatusCardsSection");
    card<AllowedChargeDropSection>("AllowedChargeDropSection");
    card<CarModeSection>("CarModeSection");
    card<ManualSwitchSection>("ManualSwitchSection");

    popup<SoundAlarmSettingsPopup>("showSoundAlarmPopup", {0.4, true, 600});
    popup<ManualSwitchPopup>("showManualSwitchPopup", {0.3, true});
    // The question stays until it is answered: a click beside it does nothing.
    popup<ManualSwitchDisableConfirmation>("showManualSwitchDisableConfirmation", {0.4, false});
    ControlParts::registerPopup(QStringLiteral("showOfflineModePopup"),
        [](ControlScreenState&, std::function<void()> close, QWidget* parent) -> QWidget* {
            auto closeLater = deferred(std::move(close));
            auto* content = new OfflineModePopup(closeLater);
            // Its Close also stores the don't-show-again choice, so a click beside it is no close.
            QWidget* popup = onCard(content, closeLater, {0.3, false}, parent);
            new OfflinePopupCloser(closeLater, popup);
            return popup;
        });
}

} // namespace voltaro
