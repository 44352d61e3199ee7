#pragma once

#include "common/device_profile_struct.h"
#include "platform/runtime/date.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QPointF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class PowerPopupServices;
struct SettingsStruct;
class Timer;

// The six series the power popup can chart from the selected dongle's stored charging profile.
enum class PowerChartSeries { power = 0, current = 1, wattHours = 2, milliampHours = 3, thermal = 4, duration = 5 };

namespace PowerChart {
std::optional<PowerChartSeries> fromRaw(int raw);
QString buttonTitle(PowerChartSeries series);
QString axisLabel(PowerChartSeries series);
// The points of one series: x is the point's position in the profile (kept when earlier points
// have no value), y its value.
std::vector<QPointF> entries(const std::vector<ChargeStruct>& profile, PowerChartSeries series);
// At least two points, one of them not 0 (NaN counts as not 0).
bool hasData(const std::vector<QPointF>& entries);
} // namespace PowerChart

// The control screen's power popup: the dongle's live voltage, current and power with a sentence
// on what they mean, the choice of power-delivery mode with its restrictions, the supply query
// with its 60 s cool-down, and the stored charging profile as a chart. One per presentation.
class PowerViewPopupModel {
public:
    enum Mode { basic = 1, fullPD = 2, halfPD = 3 };
    static constexpr double kIspdQueryCooldown = 60.0;
    static inline const QString kWaiting = QStringLiteral("Waiting for a power reading from Voltaro.");
    static inline const QString kNoValue = QStringLiteral("...");

    static QString displayName(int mode);
    static QString icon(int mode);
    static std::vector<int> availableModes(bool pdSupply);

    explicit PowerViewPopupModel(std::shared_ptr<PowerPopupServices> services);
    ~PowerViewPopupModel();
    PowerViewPopupModel(const PowerViewPopupModel&) = delete;
    PowerViewPopupModel& operator=(const PowerViewPopupModel&) = delete;

    // The popup came on screen: the supply query, the values, the sentence, the modes; then the
    // 1 s ticker and the observers.
    void appear();
    // The popup went: the ticker and the observers stop.
    void disappear();

    bool isPdSupplyAvailable() const;
    std::vector<int> allowedModes() const;
    bool isRestrictedByHalfPowerOnly(int mode) const;
    bool isModeRestricted(int mode) const;
    QString restrictionMessage(int mode) const;
    int activeDisplayMode() const;
    std::optional<int> storedPreferredMode() const;

    void sendISPDQueryIfNeeded(const QString& reason);
    void updatePowerValues();
    void resetPowerReadings();
    void updateDescriptionText();
    void updateAvailableModesAndSelection();
    void loadSelectedMode();
    void selectMode(int mode, bool restricted);
    void saveSelectedMode(int mode);
    // "Open Settings" of the half-power alert: the settings tab, and the popup closes.
    void openSettings();

    // The charging-profile section.
    std::vector<ChargeStruct> currentProfileData() const;
    std::vector<QPointF> chartEntries() const;
    bool hasChartData() const;
    QString xAxisTitle() const;

    QString volts = kNoValue;
    QString amps = kNoValue;
    QString watts = kNoValue;
    std::optional<double> measuredWatts;
    QString descriptionText = kWaiting;
    const QString dismissPopupHintText = QStringLiteral("Click outside to dismiss");
    Published<bool> showBasicModeRestrictionAlert {false};
    Published<bool> showHalfPowerModeOnlyAlert {false};
    Date lastISPDQueryTime = Date::distantPast();
    PowerChartSeries selectedChartSeries = PowerChartSeries::power;
    int selectedMode = fullPD;

    // Asks the view to redraw; also every alert flag change.
    Published<int> changed {0};
    // Lowers the host's flag.
    std::function<void()> close = [] {};

private:
    std::optional<int> validIndex() const;
    const SettingsStruct* record() const;
    void redraw() { changed.set(changed.get() + 1); }

    std::shared_ptr<PowerPopupServices> services_;
    std::shared_ptr<Timer> ticker_;
    std::vector<ObserverToken> observers_;
    Subscription stateObserver_;
    bool lastPdSupply_ = false;
};

} // namespace voltaro
