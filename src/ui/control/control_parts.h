#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

namespace voltaro {

struct ControlScreenState;

// A card the control screen places in one of its sections. The screen creates it when the
// section appears and hands it, each time the screen's model changes, the values the section
// gives it (named as the card's inputs: "text", "chargeLimit", "seconds", ...). A card asks the
// screen to act through `act` with the action's name ("onShowPowerPopup", "onResume", ...).
class ControlCard : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setInputs(const QVariantMap& inputs) { (void)inputs; }

    std::function<void(const QString& action)> act;
};

// The screen's parts that other folders build: cards by name and popups by the flag that shows
// them ("showPowerPopup", ...). Each registers a factory once, before the first screen is built;
// a name with nothing registered shows nothing (its section is left out).
//
// Cards the screen places, with the inputs it hands them (every card also gets "screenWidth" and
// "screenHeight", the screen's size in pixels) and the actions it answers:
//   "HardwareModeWarning"        -                                  notice (swipe to dismiss)
//   "HardwareLimiterStatus"      "text"                             notice (swipe to dismiss)
//   "SchedulerResumeSection"     -                                  "onResume"; notice
//   "SchedulerNotificationView"  "seconds" (int), "inProgress"      "onTap"; notice
//   "ChargingStatusView"         "text"                             "onTap"
//   "CompactStatusCardsSection"  "temperatureState", "statDisplay", "voltsDisplay", "ampsDisplay",
//                                "pdModeDescription", "connectionStatus", "connectionSubtitle",
//                                "isCharging" (bool)                "onShowTemperaturePopup",
//                                "onShowPowerPopup", "onShowBluetoothPopup", "onShowSoundAlarmPopup"
//   "PromoBannerView"            -                                  (device-less sound alert mode)
//   "AllowedChargeDropSection"   "allowedChargeDropPercentage" (int) (otherwise)
//   "CarModeSection"             -
//   "ManualSwitchSection"        -                                  "onShowPopup"
//   "FleetSummary", "SchedulerSummary", "DidYouKnowCard"  -
// Notices come wrapped by wrapSwipeDismissible; cards that need the model read
// ControlViewModel::shared().
class ControlParts {
public:
    using CardFactory = std::function<ControlCard*(ControlScreenState& state, QWidget* parent)>;
    // `close` lowers the popup's flag; the popup calls it however it closes. The popup layer lays
    // each popup over the whole screen: it draws its own dimming and closes on a click outside its
    // card; Escape closes the top one through `close`.
    using PopupFactory
        = std::function<QWidget*(ControlScreenState& state, std::function<void()> close, QWidget* parent)>;

    // Wraps `content` (taken) in a notice that the user can swipe away; `onDismiss` runs then.
    using WrapperFactory = std::function<QWidget*(QWidget* content, std::function<void()> onDismiss, QWidget* parent)>;
    // What the screen attaches to itself once built (its popup layer, overlays and handlers);
    // the returned object is owned by the screen and goes with it.
    using AttachmentFactory = std::function<QObject*(ControlScreenState& state, QWidget* screen)>;

    static void registerCard(const QString& name, CardFactory factory);
    static void registerPopup(const QString& flag, PopupFactory factory);
    static void registerSwipeWrapper(WrapperFactory factory);
    static void registerAttachment(AttachmentFactory factory);
    // What a card's action does when it is not the screen's own ("onShowChargeHistory", ...);
    // `screen` is the control screen the card sits on.
    static void registerAction(const QString& action, std::function<void(QWidget* screen)> handler);
    // False when nothing is registered under the action.
    static bool runAction(const QString& action, QWidget* screen);

    // nullptr when nothing is registered under the name.
    static ControlCard* createCard(const QString& name, ControlScreenState& state, QWidget* parent);
    static QWidget* createPopup(
        const QString& flag, ControlScreenState& state, std::function<void()> close, QWidget* parent);
    // `content` itself, unwrapped, when no wrapper is registered.
    static QWidget* wrapSwipeDismissible(QWidget* content, std::function<void()> onDismiss, QWidget* parent);
    // Runs every registered attachment; the objects are parented to `screen`.
    static void attach(ControlScreenState& state, QWidget* screen);
    static bool hasCard(const QString& name);
    static bool hasPopup(const QString& flag);
};

} // namespace voltaro
