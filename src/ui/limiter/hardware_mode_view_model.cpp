/*
 * Turns text replies from a Bluetooth dongle into display strings and switch states, and turns
 * user actions into AT commands. Queued notifications feed handleIncomingMessage, which parses a
 * reply, stores the raw value with its known flag, rebuilds the text and raises the revision
 * through changed(). Actions run the other way: a show method checks access and fills a temporary
 * slider value, and the matching commit method clamps or scales it, sends the command and updates
 * the stored value without waiting for the answer. Instances come from create(), because the
 * subscriptions need a shared owner, and onAppear sends the first queries.
 */
#include "ui/limiter/hardware_mode_view_model.h"

#include "common/notification_names.h"
#include "engine/replies/engine_replies_support.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"

#include <QRegularExpression>
#include <climits>
#include <cmath>

namespace voltaro {

namespace {

const QString kPrefix = QStringLiteral("HardwareModeViewModel: ");
// How long answers to the limiter's toggles may take before the dongle's word stands again.
constexpr double kToggleAnswerWindow = 10.0;

// A decimal integer with an optional sign and nothing else.
std::optional<long long> strictInteger(const QString& text)
{
    // toLongLong alone would skip surrounding spaces, so the pattern rejects " 12" first. It is
    // static so that the expression is built once and not for each reply.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    // Digits that pass the pattern can still exceed 64 bits; ok is then false and the text counts
    // as no number.
    return ok ? std::optional<long long>(value) : std::nullopt;
}

// A number that the whole text spells, without surrounding white space.
std::optional<double> strictNumber(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Construction and subscription are two steps because weak_from_this() yields nothing until a
// shared_ptr owns the object. Subscribing from the constructor would give the observers weak
// pointers that can never be locked.
std::shared_ptr<HardwareModeViewModel> HardwareModeViewModel::create(
    std::shared_ptr<HardwareModeEnvironment> environment)
{
    std::shared_ptr<HardwareModeViewModel> model(new HardwareModeViewModel(std::move(environment)));
    model->setupSubscriptions();
    return model;
}

// The label and explanation begin with the enabled wording before the dongle has said anything;
// hardwareLimiterEnabledKnown is what records that a reply or the user has settled the state.
HardwareModeViewModel::HardwareModeViewModel(std::shared_ptr<HardwareModeEnvironment> environment)
    : environment_(std::move(environment))
{
    hardwareLimiterEnabledLabel = QStringLiteral("Enabled");
    hardwareLimiterEnabledExplanation
        = QStringLiteral("When enabled, the hardware limiter function goes active if Bluetooth is disconnected.");
    loadInitialDisplayValues();
}

// The displayed fields are plain members, so raising the revision is what signals that they moved.
// Among the text helpers just updatePowerHandledByTexts calls this itself; after the others the
// caller must do it, once its fields are consistent.
void HardwareModeViewModel::changed()
{
    revision.set(revision.get() + 1);
}

// Every value stays empty until the dongle has given it (or the user has set it): a default shown
// for the moment the replies take would be read as the dongle's and then taken back.
void HardwareModeViewModel::loadInitialDisplayValues()
{
    updateVersionText();
    updatePowerThresholdText();
    updateRemeasureTimeText();
    instantPowerText.clear();
    currentWh.clear();
    powerInjectionAmountText.clear();
    updateSmartModePercentageText();
    updatePowerHandledByTexts();
}

// The observers hold weak pointers, so a subscription does not keep the model alive, and a queued
// post that arrives after the model is gone does nothing. Keeping the subscriptions in
// cancellables_ ties them to the model.
void HardwareModeViewModel::setupSubscriptions()
{
    auto& center = NotificationCenter::shared();
    const std::weak_ptr<HardwareModeViewModel> weak = weak_from_this();
    // Queued like the platform's main-run-loop delivery; each post carries its own text, so two
    // replies within one turn are read as two.
    cancellables_.push_back(center.addObserver(
        Notifications::newMessageNotificationKey,
        [weak](const Notification& n) {
            if (auto self = weak.lock())
                self->handleIncomingMessage(n.userInfo.get<QString>(NotificationKeys::message).value_or(QString()));
        },
        NotificationCenter::Delivery::Queued));
    cancellables_.push_back(center.addObserver(
        Notifications::peripheralDisconnected,
        [weak](const Notification&) {
            if (auto self = weak.lock()) {
                self->sensorValuesAsked_ = false; // the next link's are asked anew
                self->updatePowerHandledByTexts();
            }
        },
        NotificationCenter::Delivery::Queued));
    cancellables_.push_back(center.addObserver(
        Notifications::updateBatteryState,
        [weak](const Notification&) {
            if (auto self = weak.lock())
                self->refreshDisplayedValues();
        },
        NotificationCenter::Delivery::Queued));
    cancellables_.push_back(center.addObserver(
        replyNotifications::hardwareModeAutoStatusUpdate,
        [weak](const Notification& n) {
            if (auto self = weak.lock())
                self->handleAutoStatusUpdate(n);
        },
        NotificationCenter::Delivery::Queued));
}

// Sends the queries whose answers fill the tab; nothing is awaited, and the values arrive later
// through handleIncomingMessage. Setting appeared_ also permits that handler to ask for the sensor
// values later, if the capability mask was not ready at this point.
void HardwareModeViewModel::onAppear()
{
    appeared_ = true;
    const QString origin = QStringLiteral("HardwareModeView onAppear");
    send(QStringLiteral("AT+HWVR?"), origin);
    send(QStringLiteral("AT+FWVR?"), origin);
    send(QStringLiteral("AT+AUTO?"), origin);
    // The enable state is asked for when the stored firmware version is a whole number above 2:
    // "3" passes, while "2", "2.5" or a version not yet received do not.
    if (const auto version = strictInteger(firmwareVersion); version && *version > 2)
        send(QStringLiteral("AT+HLEN?"), origin);
    if (has(CAPA_POWER_INJECTION))
        send(QStringLiteral("AT+INJP?"), origin);
    send(QStringLiteral("AT+LPWR?"), QStringLiteral("HardwareModeView onAppear LPWR"));
    send(QStringLiteral("AT+HWSM?"), QStringLiteral("HardwareModeView onAppear HWSM"));
    updateUIBasedOnCapabilities();
    updatePowerHandledByTexts();
}

void HardwareModeViewModel::checkHardwareModeStatus()
{
    onAppear();
    if (isConnected())
        send(QStringLiteral("AT+AUTO?"), QStringLiteral("HardwareModeView checkHardwareModeStatus"));
}

// With the current sensor in the mask the values are requested directly. Without it the mask
// itself is requested, and the CAPA branch of handleIncomingMessage carries on from there.
void HardwareModeViewModel::updateUIBasedOnCapabilities()
{
    const QString origin = QStringLiteral("updateUIBasedOnCapabilities");
    if (has(CAPA_CURRENT_SENSOR))
        askSensorValues(origin);
    else
        send(QStringLiteral("AT+CAPA?"), origin);
}

void HardwareModeViewModel::askSensorValues(const QString& origin)
{
    // A request made without a link does not count as asked, so the first suitable reply after
    // connecting triggers a new one.
    sensorValuesAsked_ = isConnected();
    send(QStringLiteral("AT+LPWR?"), origin);
    send(QStringLiteral("AT+RETR?"), origin);
    if (has(CAPA_POWER_INJECTION))
        send(QStringLiteral("AT+INJP?"), origin);
}

// Takes the reply's name from the last plus-separated piece before the first colon, and the
// payload from what follows it. "OK+LPWR: 2.5" gives the name LPWR and the payload "2.5". Unknown
// names and most unreadable payloads return early, which keeps the earlier value and leaves the
// revision alone.
void HardwareModeViewModel::handleIncomingMessage(const QString& text)
{
    if (!text.contains(QLatin1String("OK+")))
        return;
    // The dongle answers, and its mask now has the sensor that it lacked when the screen asked.
    if (appeared_ && !sensorValuesAsked_ && isConnected() && has(CAPA_CURRENT_SENSOR)
        && !text.contains(QLatin1String("OK+CAPA")))
        askSensorValues(QStringLiteral("updateUIBasedOnCapabilities"));
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return;
    const QString head = text.left(colon);
    const QString payload = text.mid(colon + 1).trimmed();
    const QStringList pieces = head.split(u'+', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return;
    const QString& name = pieces.last();

    if (name == QLatin1String("STAT")) {
        const QStringList parts = payload.split(u'/', Qt::SkipEmptyParts);
        // The two numbers are multiplied, so "5.1/2" shows as "10.20W". A payload of another shape
        // keeps the previous text.
        if (parts.size() == 2) {
            const auto a = strictNumber(parts[0]);
            const auto b = strictNumber(parts[1]);
            if (a && b)
                instantPowerText = formatC("%.2fW", *a * *b);
        }
        updatePowerHandledByTexts();
    } else if (name == QLatin1String("LPWR")) {
        const auto watts = strictNumber(payload);
        if (!watts)
            return;
        consoleLine(
            kPrefix + QStringLiteral("Received LPWR directly: ") + swiftDescription(*watts) + QStringLiteral("W"));
        lPwrInternal = *watts;
        thresholdKnown_ = true;
        updatePowerThresholdText();
    } else if (name == QLatin1String("RETR")) {
        const auto minutes = strictInteger(payload);
        // The parsed value is 64 bits wide, so its range is checked before the cast to int below.
        if (!minutes || *minutes < INT_MIN || *minutes > INT_MAX)
            return;
        remeasureTimeValueInternal = static_cast<int>(*minutes);
        retryTimeKnown_ = true;
        updateRemeasureTimeText();
    } else if (name == QLatin1String("CAPA")) {
        // The engine's reply handler has already recorded the mask.
        if (has(CAPA_CURRENT_SENSOR))
            askSensorValues(QStringLiteral("updateUIBasedOnCapabilities"));
        // No displayed field has changed yet, so the revision stays as it is; the answers to the
        // new queries will raise it.
        return;
    } else if (name == QLatin1String("PWGA")) {
        currentWh = payload + QStringLiteral(" Wh");
    } else if (name == QLatin1String("HWVR")) {
        hardwareVersion = payload;
        hardwareVersionKnown_ = true;
        updateVersionText();
    } else if (name == QLatin1String("FWVR")) {
        firmwareVersion = payload;
        firmwareVersionKnown_ = true;
        updateVersionText();
    } else if (name == QLatin1String("INJP")) {
        const auto amount = strictNumber(payload);
        if (!amount)
            return;
        powerInjectionAmountValueInternal = *amount;
        injectionKnown_ = true;
        updatePowerInjectionText();
    } else if (name == QLatin1String("AUTO")) {
        // Kept apart from the switch, which handleAutoStatusUpdate also moves.
        // toggleHardwareLimiterActive reads this field to learn whether the dongle itself last
        // reported the limiter as active. A payload other than "1" counts as inactive.
        dongleReportedActive_ = payload == QLatin1String("1");
        isHardwareLimiterActiveSwitch = dongleReportedActive_;
        updatePowerHandledByTexts();
    } else if (name == QLatin1String("HLEN")) {
        const bool on = payload == QLatin1String("1");
        // With two quick toggles the count is 2: the first answer lowers it to 1 and is dropped,
        // the second lowers it to 0 and is applied. With no toggle pending, a reply is applied at
        // once.
        if (hardwareLimiterEnabledAnswersDue_ > 0) {
            // While answers to later toggles are still to come, this one answers an earlier toggle:
            // the switch keeps what the user set last. Answers lost on the way cost no more than
            // a while; then the dongle's word stands again.
            --hardwareLimiterEnabledAnswersDue_;
            const bool recent = Clock::uptime() - hardwareLimiterEnabledSentAt_ < kToggleAnswerWindow;
            if (hardwareLimiterEnabledAnswersDue_ > 0 && recent)
                return;
            // Once the window has passed, the remaining count is dropped as well; otherwise
            // answers that were lost would make later replies look like answers to old toggles.
            if (!recent)
                hardwareLimiterEnabledAnswersDue_ = 0;
        }
        isHardwareLimiterEnabledSwitch = on;
        hardwareLimiterEnabledKnown = true;
        updateHardwareLimiterEnabledTexts();
    } else if (name == QLatin1String("HWSM")) {
        const auto percent = strictInteger(payload);
        if (!percent)
            return;
        // Zero selects basic mode and 2 to 50 selects smart mode. Other values, such as 1 or 51,
        // change neither the mode nor the percentage.
        if (*percent == 0) {
            hardwareLimiterMode = HardwareLimiterMode::basic;
        } else if (*percent >= 2 && *percent <= 50) {
            hardwareLimiterMode = HardwareLimiterMode::smart;
            // Reported values from 2 to 5 are stored as 5, the same lower bound that
            // commitSmartMode applies: 3 becomes 5, while 6 stays 6.
            smartModePercentage = *percent < 6 ? 5 : static_cast<int>(*percent);
            updateSmartModePercentageText();
        } else {
            return;
        }
    } else {
        return;
    }
    changed();
}

// Applies the engine's view of the active state to the switch and its texts. A post without the
// isActive entry is ignored, and dongleReportedActive_ is left untouched because this is not a
// reply read from the dongle here.
void HardwareModeViewModel::handleAutoStatusUpdate(const Notification& notification)
{
    const auto active = notification.userInfo.get<bool>(NotificationKeys::isActive);
    if (!active)
        return;
    consoleLine(kPrefix + QStringLiteral("Received AUTO status update from ControlEngine: ") + flagText(*active));
    isHardwareLimiterActiveSwitch = *active;
    updatePowerHandledByTexts();
    changed();
}

void HardwareModeViewModel::refreshDisplayedValues()
{
    // A placeholder that stands until the next readable STAT reply. The three texts below are
    // rebuilt from stored values, so they need no new reply.
    instantPowerText = QStringLiteral("...");
    updatePowerInjectionText();
    updateRemeasureTimeText();
    updatePowerThresholdText();
    changed();
}

void HardwareModeViewModel::updateVersionText()
{
    // Both versions must have arrived; with just one of them the text stays empty and no
    // half-filled pair is shown.
    hwFwVersion = hardwareVersionKnown_ && firmwareVersionKnown_
        ? QStringLiteral("HW:") + hardwareVersion + QStringLiteral("/FW:") + firmwareVersion
        : QString();
}

// Three outcomes: empty while the threshold is unknown, "Not Set" for zero or less, and otherwise
// the value with two decimals, so 2.5 gives "Cuts off below 2.50W".
void HardwareModeViewModel::updatePowerThresholdText()
{
    powerThresholdText = !thresholdKnown_ ? QString()
        : lPwrInternal > 0 ? QStringLiteral("Cuts off below ") + formatC("%.2f", lPwrInternal) + QStringLiteral("W")
                           : QStringLiteral("Not Set");
}

// Neither part is padded: 125 gives "2h5m" and 60 gives "1h0m".
QString HardwareModeViewModel::hoursMinutesText(long long minutes)
{
    return QString::number(minutes / 60) + QStringLiteral("h") + QString::number(minutes % 60) + QStringLiteral("m");
}

void HardwareModeViewModel::updateRemeasureTimeText()
{
    remeasureTimeText = !retryTimeKnown_ ? QString()
        : remeasureTimeValueInternal < 1 ? QStringLiteral("Not Set")
                                         : hoursMinutesText(remeasureTimeValueInternal);
}

void HardwareModeViewModel::updatePowerInjectionText()
{
    powerInjectionAmountText = !injectionKnown_ ? QString()
        : powerInjectionAmountValueInternal > 0 ? formatC("Cuts off after: %.2fWh", powerInjectionAmountValueInternal)
                                                : QStringLiteral("Not Set");
}

// There is no known flag for the percentage, so this text is filled from construction on with
// whatever value the member holds.
void HardwareModeViewModel::updateSmartModePercentageText()
{
    smartModePercentageText = QString::number(smartModePercentage) + QStringLiteral("% power drop");
}

void HardwareModeViewModel::updatePowerHandledByTexts()
{
    // The link is tested first because the disconnect observer does not reset the active switch;
    // testing the switch first could show "Active" with no device connected.
    if (!isConnected()) {
        powerHandledByTitle = QStringLiteral("Disconnected");
        powerHandledByMessage = QStringLiteral("Please connect to a Voltaro device.");
    } else if (isHardwareLimiterActiveSwitch) {
        powerHandledByTitle = QStringLiteral("Active");
        powerHandledByMessage = QStringLiteral("Power is now managed by the physical Voltaro device. \n"
                                               "Moving the slider on the Control page or the switch above will "
                                               "restore app control.");
    } else {
        powerHandledByTitle = QStringLiteral("Inactive");
        powerHandledByMessage = QStringLiteral(
            "Power is now managed by the Voltaro app. Use Cutoff Threshold or Power Injector to set up app-less "
            "operation. After disconnection, the Voltaro hardware takes control automatically.");
    }
    changed();
}

void HardwareModeViewModel::updateHardwareLimiterEnabledTexts()
{
    if (isHardwareLimiterEnabledSwitch) {
        hardwareLimiterEnabledLabel = QStringLiteral("Enabled");
        hardwareLimiterEnabledExplanation
            = QStringLiteral("When enabled, the hardware limiter function goes active if Bluetooth is disconnected.");
    } else {
        hardwareLimiterEnabledLabel = QStringLiteral("Disabled");
        hardwareLimiterEnabledExplanation = QStringLiteral(
            "When disabled, you will be able to use wireless charging pads that consume more than 100mA while idle. "
            "Hardware Limiter won't work at all. Persistent option.");
    }
}

// Gate for the sheets and the accumulator reset. The first failed requirement decides the alert,
// so a disconnected device without a sensor gives pleaseConnect. On failure it has already stored
// the alert and raised the revision, and the caller just returns.
bool HardwareModeViewModel::checkHardwareAccess(bool requireConnection, bool requireSensor, bool requireInjection)
{
    std::optional<AlertType> alert;
    if (requireConnection && !isConnected())
        alert = AlertType::pleaseConnect;
    else if (requireSensor && !has(CAPA_CURRENT_SENSOR))
        alert = AlertType::hardwareLimitingNotAvailable;
    else if (requireInjection && !has(CAPA_POWER_INJECTION))
        alert = AlertType::notSupported;
    if (!alert)
        return true;
    activeAlert = alert;
    changed();
    return false;
}

void HardwareModeViewModel::showPowerThresholdSheet()
{
    if (!checkHardwareAccess(true, true, false))
        return;
    // The slider works in hundredths of a watt, so 2.5 is loaded as 250 and commitPowerThreshold
    // divides by 100 again. The temporary copy leaves the stored threshold alone until the commit.
    tempPowerThresholdSliderValue = static_cast<float>(lPwrInternal * 100);
    showingSetPowerThresholdSheet = true;
    changed();
}

void HardwareModeViewModel::showRetryTimeSheet()
{
    if (!checkHardwareAccess(true, true, false))
        return;
    tempRemeasureTimeSliderValue = static_cast<float>(remeasureTimeValueInternal);
    showingSetRedeliveryTimeSheet = true;
    changed();
}

void HardwareModeViewModel::showSmartModeSheet()
{
    if (!checkHardwareAccess(true, true, false))
        return;
    // Loads the percentage without scaling; commitSmartMode truncates and clamps it on the way
    // back.
    tempSmartModeSliderValue = static_cast<float>(smartModePercentage);
    showingSetSmartModeSheet = true;
    changed();
}

void HardwareModeViewModel::openPowerInjectionSheet()
{
    if (!checkHardwareAccess(true, true, true))
        return;
    tempPowerInjectionSliderValue = static_cast<float>(powerInjectionAmountValueInternal * 100);
    showingSetPowerInjectionSheet = true;
    changed();
}

// Switches the limiter function on or off and shows the choice before the dongle has answered.
// Without a link, or without the capability, it raises an alert and sends nothing.
void HardwareModeViewModel::toggleHardwareLimiterEnabled(bool enabled)
{
    if (!isConnected()) {
        activeAlert = AlertType::pleaseConnect;
        changed();
        return;
    }
    if (!has(CAPA_HARDWARE_LIMITER)) {
        activeAlert = AlertType::notSupported;
        // The switch is put back to on together with its texts, so a refused request to disable
        // does not remain visible.
        isHardwareLimiterEnabledSwitch = true;
        updateHardwareLimiterEnabledTexts();
        changed();
        return;
    }
    isHardwareLimiterEnabledSwitch = enabled;
    hardwareLimiterEnabledKnown = true;
    // Counts the HLEN answer that the command below should bring. The HLEN branch of
    // handleIncomingMessage uses this count and the time stamp to keep a late answer from undoing
    // a newer choice.
    ++hardwareLimiterEnabledAnswersDue_;
    hardwareLimiterEnabledSentAt_ = Clock::uptime();
    updateHardwareLimiterEnabledTexts();
    const QString v = enabled ? QStringLiteral("1") : QStringLiteral("0");
    send(QStringLiteral("AT+HLEN") + v, QStringLiteral("toggleHardwareLimiterEnabled"));
    send(QStringLiteral("AT+PLEN") + v, QStringLiteral("toggleHardwareLimiterEnabled"));
    // Enabling sends the chosen mode again, and in smart mode its AT+PLEN0 follows the AT+PLEN1
    // just sent. Disabling also releases a limiter that is active at the moment; that path does
    // not call back into this method, so the two toggles cannot loop.
    if (enabled)
        applyHardwareLimiterMode();
    else if (isHardwareLimiterActiveSwitch)
        toggleHardwareLimiterActive(false);
    changed();
}

// Hands control to the dongle or takes it back. Apart from the refusal at zero capabilities, the
// active switch is not set here; it follows from the AUTO reply or the engine's status
// notification.
void HardwareModeViewModel::toggleHardwareLimiterActive(bool active)
{
    if (active) {
        if (environment_->deviceCapabilities() == 0) {
            consoleLine(kPrefix + QStringLiteral("Hardware limiter not available - capabilities == 0"));
            showingCapabilityNotSupportedPopup = true;
            isHardwareLimiterActiveSwitch = false;
            changed();
            return;
        }
        if (environment_->isPdSupply()) {
            consoleLine(kPrefix
                + QStringLiteral("Detected PD capability - sending AT+PDMO2 for force hardware mode activation"));
            // On a PD supply this command goes out ahead of AT+AUTO1.
            send(QStringLiteral("AT+PDMO2"), QStringLiteral("toggleHardwareLimiterActive_pdmo2_pd_capability"));
        } else {
            consoleLine(
                kPrefix + QStringLiteral("No PD capability - using standard activation for force hardware mode"));
        }
        send(QStringLiteral("AT+AUTO1"), QStringLiteral("toggleHardwareLimiterActive"));
        environment_->setHardwareModeActive(true);
        // Activation also turns on the limiter function if its switch is off, which sends the
        // enable commands and the current mode after AT+AUTO1.
        if (!isHardwareLimiterEnabledSwitch)
            toggleHardwareLimiterEnabled(true);
        changed();
        return;
    }
    if (environment_->controlEngineRunning()) {
        // Read before the call below, which may clear the very state that is being asked about.
        const bool engineKnewIt = environment_->hardwareModeActive();
        environment_->disableHardwareModeIfActive(QStringLiteral("hardwareModeToggle"));
        // The engine releases only what it knows of; a limiter the dongle reports active on its
        // own would otherwise stay on with the switch showing off.
        if (!engineKnewIt && dongleReportedActive_)
            send(QStringLiteral("AT+AUTO0"), QStringLiteral("toggleHardwareLimiterActive"));
        environment_->executeHardwareModeChargeAction();
        changed();
        return;
    }
    // With no control engine running, the model sends the release command and clears the shared
    // active flag itself.
    send(QStringLiteral("AT+AUTO0"), QStringLiteral("toggleHardwareLimiterActive"));
    environment_->setHardwareModeActive(false);
    changed();
}

void HardwareModeViewModel::commitPowerThreshold()
{
    if (!isConnected()) {
        activeAlert = AlertType::pleaseConnect;
        changed();
        return;
    }
    // Converts the slider's hundredths back to watts: 250 becomes 2.5 and is sent as AT+LPWR2.50.
    const double watts = static_cast<double>(tempPowerThresholdSliderValue / 100.0f);
    send(QStringLiteral("AT+LPWR") + formatC("%.2f", watts), QStringLiteral("commitPowerThreshold"));
    lPwrInternal = watts;
    thresholdKnown_ = true;
    powerThresholdText = QStringLiteral("Cuts off below ") + formatC("%.2f", watts) + QStringLiteral("W");
    changed();
}

// A version that has not been received is treated like version 1, so the smaller limit of 99
// applies until a different one is known.
int HardwareModeViewModel::retryTimeUpperLimit() const
{
    return firmwareVersion == QLatin1String("1") || firmwareVersion.isEmpty() ? 99 : 2000;
}

void HardwareModeViewModel::commitRedeliveryTime()
{
    if (!isConnected()) {
        activeAlert = AlertType::pleaseConnect;
        changed();
        return;
    }
    const float raw = std::trunc(tempRemeasureTimeSliderValue);
    // Out-of-range floats (and NaN) land on the bounds instead of an undefined conversion.
    long long n = 1;
    // NaN and values below 1 fail this comparison and keep n at 1. Very large floats take the
    // limit directly, so the cast sees no value that a long long cannot hold.
    if (raw >= 1)
        n = raw > 1e9f ? retryTimeUpperLimit() : static_cast<long long>(raw);
    // With firmware "1" a slider value of 150.7 is truncated to 150 and then limited to 99; with
    // firmware "3" it stays 150.
    n = std::min<long long>(n, retryTimeUpperLimit());
    send(QStringLiteral("AT+RETR") + QString::number(n), QStringLiteral("commitRedeliveryTime"));
    remeasureTimeValueInternal = static_cast<int>(n);
    retryTimeKnown_ = true;
    updateRemeasureTimeText();
    changed();
}

// Sets the energy amount after which power is cut off. A positive amount also activates the
// limiter and sends its mode settings, while the disabling path sends nothing but the zero amount
// and leaves the limiter's other settings as they are.
void HardwareModeViewModel::commitPowerInjection()
{
    if (!isConnected()) {
        activeAlert = AlertType::pleaseConnect;
        changed();
        return;
    }
    const float amount = tempPowerInjectionSliderValue / 100.0f;
    // Written as a negation so that NaN takes the disabling path along with zero and negative
    // amounts.
    if (!(amount > 0)) {
        send(QStringLiteral("AT+INJP0.00"), QStringLiteral("commitPowerInjection_disable"));
        powerInjectionAmountValueInternal = 0;
        injectionKnown_ = true;
        powerInjectionAmountText = QStringLiteral("Not Set");
        changed();
        return;
    }
    if (environment_->isPdSupply()) {
        consoleLine(kPrefix
            + QStringLiteral("Detected Voltaro for Notebooks - sending AT+PDMO2 before AT+AUTO1 (power injection)"));
        send(QStringLiteral("AT+PDMO2"), QStringLiteral("commitPowerInjection_pdmo2_laptops"));
    }
    const QString origin = QStringLiteral("commitPowerInjection");
    // These commands change the active state, the enable state and the mode on the dongle, but the
    // matching local fields are not touched here. The delayed queries below bring them up to date
    // through handleIncomingMessage.
    send(QStringLiteral("AT+AUTO1"), origin);
    send(QStringLiteral("AT+HLEN1"), origin);
    send(QStringLiteral("AT+HWSM0"), origin);
    send(QStringLiteral("AT+PLEN0"), origin);
    send(QStringLiteral("AT+INJP") + formatC("%.2f", static_cast<double>(amount)), origin);
    const std::weak_ptr<HardwareModeViewModel> weak = weak_from_this();
    const std::pair<double, QString> requeries[] = {
        {1.5, QStringLiteral("AT+HWSM?")},
        {2.5, QStringLiteral("AT+HLEN?")},
        {3.5, QStringLiteral("AT+AUTO?")},
    };
    for (const auto& [delay, command] : requeries) {
        // Each query is delayed by its own interval, counted from this call. The model may be gone
        // or the link lost by then, hence the weak pointer and the connection test. The command is
        // copied into the closure because the array ends with this method.
        MainQueue::after(delay, [weak, command = command] {
            auto self = weak.lock();
            if (self && self->isConnected())
                self->send(command, QStringLiteral("commitPowerInjection_requery"));
        });
    }
    powerInjectionAmountValueInternal = static_cast<double>(amount);
    injectionKnown_ = true;
    powerInjectionAmountText = formatC("Cuts off after: %.2fWh", static_cast<double>(amount));
    changed();
}

void HardwareModeViewModel::selectHardwareLimiterMode(HardwareLimiterMode mode)
{
    if (!isConnected()) {
        activeAlert = AlertType::pleaseConnect;
        changed();
        return;
    }
    // Smart mode needs a PD supply. The refusal returns before the mode is assigned, so the
    // earlier selection stands and nothing is sent.
    if (mode == HardwareLimiterMode::smart && !environment_->isPdSupply()) {
        showingSmartModeInfoPopup = true;
        consoleLine(kPrefix + QStringLiteral("Smart Mode not available on non-PD device - showing info popup"));
        changed();
        return;
    }
    hardwareLimiterMode = mode;
    applyHardwareLimiterMode();
    // The light impact has no desktop counterpart; the button's own press feedback stands for it.
    changed();
}

// Sends the commands for the stored mode without checking the link, which the callers have done.
// In both branches the command ending in 0 goes first, so one setting is switched off before the
// other is set.
void HardwareModeViewModel::applyHardwareLimiterMode()
{
    if (hardwareLimiterMode == HardwareLimiterMode::smart) {
        const QString origin = QStringLiteral("applyHardwareLimiterMode_smart");
        send(QStringLiteral("AT+PLEN0"), origin);
        send(QStringLiteral("AT+HWSM") + QString::number(smartModePercentage), origin);
        consoleLine(
            kPrefix + QStringLiteral("Applied Smart Mode - AT+PLEN0, AT+HWSM") + QString::number(smartModePercentage));
    } else {
        const QString origin = QStringLiteral("applyHardwareLimiterMode_basic");
        send(QStringLiteral("AT+HWSM0"), origin);
        send(QStringLiteral("AT+PLEN1"), origin);
        consoleLine(kPrefix + QStringLiteral("Applied Basic Mode - AT+HWSM0, AT+PLEN1"));
    }
}

void HardwareModeViewModel::commitSmartMode()
{
    if (!isConnected()) {
        activeAlert = AlertType::pleaseConnect;
        changed();
        return;
    }
    const float raw = std::trunc(tempSmartModeSliderValue);
    // Truncation comes first, so 5.9 becomes 5, 6.2 becomes 6 and 73 becomes 50. NaN fails both
    // comparisons and needs its own test to reach 5 and stay out of the cast.
    int p = raw < 6 || std::isnan(raw) ? 5 : (raw > 50 ? 50 : static_cast<int>(raw));
    smartModePercentage = p;
    updateSmartModePercentageText();
    // In basic mode the percentage is just stored; applyHardwareLimiterMode sends it when smart
    // mode is chosen, since AT+HWSM with a nonzero value would itself select smart mode.
    if (hardwareLimiterMode == HardwareLimiterMode::smart)
        send(QStringLiteral("AT+HWSM") + QString::number(p), QStringLiteral("commitSmartMode"));
    changed();
}

void HardwareModeViewModel::resetPowerAccumulator()
{
    if (!checkHardwareAccess(true, true, true))
        return;
    send(QStringLiteral("AT+PWGA0"), QStringLiteral("resetPowerAccumulator"));
    // Shows zero at once; the next PWGA reply replaces it with the dongle's own figure.
    currentWh = QStringLiteral("0.00 Wh");
    changed();
}

} // namespace voltaro
