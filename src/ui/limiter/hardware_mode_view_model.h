#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "ui/limiter/hardware_mode_environment.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace voltaro {

// The model behind the hardware limiter screen, its cards and quick actions: it asks the dongle
// for the limiter's settings each time the screen appears, keeps display texts current from the
// "OK+" replies, and turns every user action into the limiter's AT commands after checking the
// link and the dongle's capability bits. Main thread only; widget-free.
class HardwareModeViewModel : public std::enable_shared_from_this<HardwareModeViewModel> {
public:
    enum class AlertType { notSupported, pleaseConnect, hardwareLimitingNotAvailable };
    enum class HardwareLimiterMode { basic, smart };

    static constexpr std::int64_t CAPA_CURRENT_SENSOR = 0x4;
    static constexpr std::int64_t CAPA_HARDWARE_LIMITER = 0x1000;
    static constexpr std::int64_t CAPA_POWER_INJECTION = 0x4000;

    // Subscribes at once; the subscriptions end with the model.
    static std::shared_ptr<HardwareModeViewModel> create(
        std::shared_ptr<HardwareModeEnvironment> environment = HardwareModeEnvironment::live());

    // --- shown fields (empty until the dongle has given the value) ---
    QString hwFwVersion;
    QString powerHandledByMessage;
    QString powerHandledByTitle;
    QString currentWh;
    bool isHardwareLimiterEnabledSwitch = true;
    // False until the dongle has told whether its limiter is enabled (or the user has set it): the
    // switch above is only a default until then, and the screen shows neither position.
    bool hardwareLimiterEnabledKnown = false;
    QString hardwareLimiterEnabledLabel;
    QString hardwareLimiterEnabledExplanation;
    bool isHardwareLimiterActiveSwitch = false;
    HardwareLimiterMode hardwareLimiterMode = HardwareLimiterMode::basic;
    int smartModePercentage = 10;
    QString smartModePercentageText;
    QString powerThresholdText;
    QString remeasureTimeText;
    QString powerInjectionAmountText;
    QString instantPowerText;
    bool showingSetPowerThresholdSheet = false;
    bool showingSetRedeliveryTimeSheet = false;
    bool showingSetPowerInjectionSheet = false;
    bool showingSetSmartModeSheet = false;
    bool showingCapabilityNotSupportedPopup = false;
    bool showingSmartModeInfoPopup = false;
    float tempPowerThresholdSliderValue = 0;
    float tempRemeasureTimeSliderValue = 0;
    float tempPowerInjectionSliderValue = 0;
    float tempSmartModeSliderValue = 10;
    std::optional<AlertType> activeAlert;

    // --- stored values ---
    int remeasureTimeValueInternal = 0;
    double powerInjectionAmountValueInternal = 0;
    double lPwrInternal = 7.71;
    QString firmwareVersion = QStringLiteral("10");
    QString hardwareVersion = QStringLiteral("3.00");

    // Told after every change of the fields above (views redraw from it).
    Published<std::uint64_t> revision {0};
    // Views that change a field directly (sheet bindings, flags lowered on close) call this.
    void changed();

    // --- operations ---
    void onAppear();
    // The screen's own appearance step: the model's queries, then one more activation query.
    void checkHardwareModeStatus();
    void toggleHardwareLimiterEnabled(bool enabled);
    void toggleHardwareLimiterActive(bool active);
    bool checkHardwareAccess(bool requireConnection, bool requireSensor, bool requireInjection);
    void showPowerThresholdSheet();
    void showRetryTimeSheet();
    void showSmartModeSheet();
    // The power injector tile: access check, working value, sheet.
    void openPowerInjectionSheet();
    void commitPowerThreshold();
    void commitRedeliveryTime();
    void commitPowerInjection();
    void commitSmartMode();
    void resetPowerAccumulator();
    void selectHardwareLimiterMode(HardwareLimiterMode mode);
    void applyHardwareLimiterMode();
    void updateUIBasedOnCapabilities();

    // One received text (normally from the new-message post, one turn after it).
    void handleIncomingMessage(const QString& text);
    void handleAutoStatusUpdate(const Notification& notification);
    void refreshDisplayedValues();
    void updatePowerHandledByTexts();
    void updateHardwareLimiterEnabledTexts();
    void updateRemeasureTimeText();
    void updatePowerThresholdText();
    void updatePowerInjectionText();
    void updateVersionText();
    void updateSmartModePercentageText();

    bool isConnected() const { return environment_->isConnected(); }
    // The retry time's upper bound in minutes for the stored firmware text.
    int retryTimeUpperLimit() const;
    // Hours and minutes as "1h30m".
    static QString hoursMinutesText(long long minutes);
    HardwareModeEnvironment& environment() { return *environment_; }

private:
    explicit HardwareModeViewModel(std::shared_ptr<HardwareModeEnvironment> environment);
    void loadInitialDisplayValues();
    void setupSubscriptions();
    void send(const QString& text, const QString& origin) { environment_->sendMessage(text, origin); }
    bool has(std::int64_t bit) const { return (environment_->deviceCapabilities() & bit) != 0; }
    // The sensor's values ("AT+LPWR?", "AT+RETR?", "AT+INJP?"), asked once the mask has the sensor.
    void askSensorValues(const QString& origin);

    std::shared_ptr<HardwareModeEnvironment> environment_;
    std::vector<ObserverToken> cancellables_;
    // The dongle's own word on its activation (the last "AUTO" reply), which the engine's flag can
    // miss when the limiter was switched on by another application or before this run.
    bool dongleReportedActive_ = false;
    // Which values the dongle has given (or the user has set): the others show nothing yet.
    bool thresholdKnown_ = false;
    bool retryTimeKnown_ = false;
    bool injectionKnown_ = false;
    bool hardwareVersionKnown_ = false;
    // Whether the sensor's values were asked on this link with the sensor in the mask: a mask that
    // completes after the screen appeared (and after the capability reply it saw) is caught by the
    // next reply, so the tiles do not wait for the next appearance.
    bool sensorValuesAsked_ = false;
    bool appeared_ = false;
    bool firmwareVersionKnown_ = false;
    // Answers still to come to the limiter's on/off sent, and when the last went: an answer to an
    // earlier toggle must not flip the switch back from what the user set last.
    int hardwareLimiterEnabledAnswersDue_ = 0;
    double hardwareLimiterEnabledSentAt_ = 0;
};

} // namespace voltaro
