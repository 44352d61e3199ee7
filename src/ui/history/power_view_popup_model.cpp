/*
 * Turns the selected device's settings, the live power sample and the shared supply flag into the
 * texts, mode choices and chart points of a popup. appear() fills them once, then a one-second
 * timer and notification handlers call the same update methods until disappear() drops them.
 * Allowed modes are worked out afresh from the supply and the device's record, and selectedMode is
 * fitted to them without touching the settings. A user's choice goes through selectMode(), which
 * saves it before having it applied. The chart functions keep no state and work on a copy of the
 * stored profile.
 */
#include "ui/history/power_view_popup_model.h"

#include "common/notification_names.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/timer.h"
#include "ui/history/power_popup_services.h"

#include <QCoreApplication>
#include <cmath>

namespace voltaro {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString namesList(const std::vector<int>& modes)
{
    QStringList names;
    for (int mode : modes)
        names.append(QLatin1Char('"') + PowerViewPopupModel::displayName(mode) + QLatin1Char('"'));
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool contains(const std::vector<int>& modes, int mode)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

} // namespace

// ---- The charts ----

std::optional<PowerChartSeries> PowerChart::fromRaw(int raw)
{
    // The bounds are the first and last enumerator, power = 0 and duration = 5, so a series added
    // after duration needs the upper one raised.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<PowerChartSeries>(raw);
}

QString PowerChart::buttonTitle(PowerChartSeries series)
{
    switch (series) {
    case PowerChartSeries::power:
        return QStringLiteral("Power");
    case PowerChartSeries::current:
        return QStringLiteral("Current");
    case PowerChartSeries::wattHours:
        return QStringLiteral("Capacity");
    case PowerChartSeries::milliampHours:
        return QStringLiteral("Avg mAh");
    case PowerChartSeries::thermal:
        return QStringLiteral("Temp");
    case PowerChartSeries::duration:
        return QStringLiteral("Duration");
    }
    return {};
}

QString PowerChart::axisLabel(PowerChartSeries series)
{
    switch (series) {
    case PowerChartSeries::power:
        return QStringLiteral("Watts (W)");
    case PowerChartSeries::current:
        return QStringLiteral("Amps (A)");
    case PowerChartSeries::wattHours:
        return QStringLiteral("Watt-hours (Wh)");
    case PowerChartSeries::milliampHours:
        return QStringLiteral("Milliamp-hours (mAh)");
    case PowerChartSeries::thermal:
        return QStringLiteral("Thermal level (0 normal \u2013 3 critical)");
    case PowerChartSeries::duration:
        return QStringLiteral("Seconds (s)");
    }
    return {};
}

std::vector<QPointF> PowerChart::entries(const std::vector<ChargeStruct>& profile, PowerChartSeries series)
{
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const ChargeStruct& point = profile[i];
        std::optional<double> y;
        switch (series) {
        case PowerChartSeries::power:
            y = point.watts;
            break;
        case PowerChartSeries::current:
            y = point.amps;
            break;
        case PowerChartSeries::wattHours:
            y = point.wattHours;
            break;
        case PowerChartSeries::milliampHours:
            // Charge is energy divided by voltage: 18 Wh at 9 V gives 18 / 9 * 1000 = 2000 mAh. A
            // missing or zero voltage gives no point.
            if (point.volts && *point.volts > 0)
                y = point.wattHours / *point.volts * 1000;
            break;
        case PowerChartSeries::thermal:
            if (point.thermalLevel)
                y = static_cast<double>(*point.thermalLevel);
            break;
        case PowerChartSeries::duration:
            y = static_cast<double>(point.duration);
            break;
        }
        if (y)
            points.emplace_back(static_cast<double>(i), *y);
    }
    return points;
}

bool PowerChart::hasData(const std::vector<QPointF>& entries)
{
    if (entries.size() < 2)
        return false;
    return std::any_of(
        entries.begin(), entries.end(), [](const QPointF& p) { return std::isnan(p.y()) || p.y() != 0; });
}

// ---- Modes ----

QString PowerViewPopupModel::displayName(int mode)
{
    switch (mode) {
    case basic:
        return QStringLiteral("Basic 5V");
    case fullPD:
        return QStringLiteral("Full Power");
    case halfPD:
        return QStringLiteral("Half Power");
    }
    return {};
}

QString PowerViewPopupModel::icon(int mode)
{
    switch (mode) {
    case basic:
        return QStringLiteral("\U0001F50C");
    case fullPD:
        return QStringLiteral("\U0001F680");
    case halfPD:
        return QStringLiteral("\U0001F50B");
    }
    return {};
}

std::vector<int> PowerViewPopupModel::availableModes(bool pdSupply)
{
    // The order matters: allowedModes() keeps it, and the fallback choice takes the first entry
    // when fullPD is not among those left.
    if (!pdSupply)
        return {basic};
    return {basic, fullPD, halfPD};
}

PowerViewPopupModel::PowerViewPopupModel(std::shared_ptr<PowerPopupServices> services)
    : services_(std::move(services))
{
}

PowerViewPopupModel::~PowerViewPopupModel()
{
    // The timer and the handlers capture this, so they have to be gone before the members they use
    // are destroyed.
    disappear();
}

std::optional<int> PowerViewPopupModel::validIndex() const
{
    const int index = services_->selectedDeviceIndex();
    if (index < 0 || index >= static_cast<int>(services_->settings().size()))
        return std::nullopt;
    return index;
}

// Null when no valid device is selected, which callers have to handle. The pointer leads into the
// settings list, so it is looked up again in each method and not kept between calls.
const SettingsStruct* PowerViewPopupModel::record() const
{
    const auto index = validIndex();
    return index ? &services_->settings()[static_cast<std::size_t>(*index)] : nullptr;
}

// Decides whether the power-delivery modes may be offered, which is wider than the shared flag.
// The flag alone is enough; without it the device needs the capability and then either a type
// containing ffd6 or an engine that is deliberately paused or was last told to discharge.
bool PowerViewPopupModel::isPdSupplyAvailable() const
{
    if (services_->isPdSupply())
        return true;
    const SettingsStruct* r = record();
    if (!r || !r->hasPowerDeliveryCapability)
        return false;
    if (r->deviceType.toLower().contains(QLatin1String("ffd6")))
        return true;
    if (!services_->hasEngine())
        return false;
    return services_->chargingIntentionallyPaused() || services_->lastCommandedDischarging();
}

// Takes the modes the supply permits and removes those the settings forbid. With power delivery,
// halfPowerModeOnly leaves {halfPD} and bufferedDischargeWhilePaused leaves {fullPD, halfPD}.
// Without it the list starts as {basic} and either setting empties it, so callers must be ready
// for an empty result.
std::vector<int> PowerViewPopupModel::allowedModes() const
{
    std::vector<int> modes = availableModes(isPdSupplyAvailable());
    const SettingsStruct* r = record();
    if (!r)
        return modes;
    std::vector<int> allowed;
    for (int mode : modes) {
        if (r->halfPowerModeOnly && mode != halfPD)
            continue;
        if (r->bufferedDischargeWhilePaused && mode == basic)
            continue;
        allowed.push_back(mode);
    }
    return allowed;
}

bool PowerViewPopupModel::isRestrictedByHalfPowerOnly(int mode) const
{
    const SettingsStruct* r = record();
    return r && r->halfPowerModeOnly && mode != halfPD;
}

// Looks at the settings, not the supply: without power delivery, fullPD is missing from
// allowedModes() yet is not restricted here unless halfPowerModeOnly is set.
bool PowerViewPopupModel::isModeRestricted(int mode) const
{
    const SettingsStruct* r = record();
    return r && (isRestrictedByHalfPowerOnly(mode) || (mode == basic && r->bufferedDischargeWhilePaused));
}

QString PowerViewPopupModel::restrictionMessage(int mode) const
{
    if (isRestrictedByHalfPowerOnly(mode))
        return QStringLiteral("Turn off Half Power mode only in Settings to select another power mode.");
    if (record() && mode == basic)
        return QStringLiteral("Basic 5V mode is disabled while Buffered Discharge Mode is enabled. Disable Buffered "
                              "Discharge Mode to use Basic 5V.");
    return {};
}

// The setting is asked first because selectedMode cannot always follow it: with halfPowerModeOnly
// and no power delivery nothing is allowed and the selection stays as it was, while this still
// answers halfPD.
int PowerViewPopupModel::activeDisplayMode() const
{
    const SettingsStruct* r = record();
    return r && r->halfPowerModeOnly ? halfPD : selectedMode;
}

// What the settings ask for, whether or not the supply can give it now. Saved numbers other than 1
// and 3 count as fullPD, and nullopt means no device is selected.
std::optional<int> PowerViewPopupModel::storedPreferredMode() const
{
    const SettingsStruct* r = record();
    if (!r)
        return std::nullopt;
    if (r->halfPowerModeOnly)
        return halfPD;
    const auto raw = r->powerDeliveryMode.value();
    return raw == 1 ? basic : raw == 3 ? halfPD : fullPD;
}

// ---- The supply query and the values ----

void PowerViewPopupModel::sendISPDQueryIfNeeded(const QString& reason)
{
    // Tested before the time is touched, so an attempt without a link does not start the cool-down
    // and a query can follow once connected.
    if (!services_->linkConnected()) {
        consoleLine(QStringLiteral("PowerPopupView: Skipping ISPD query - BLE not connected. Reason: ") + reason);
        return;
    }
    const Date now = Clock::now();
    const double elapsed = now.timeIntervalSince(lastISPDQueryTime);
    // The stored time starts in the distant past, so the first call passes. Later, 59.9 s is too
    // soon and 60.0 s is enough; skipped calls do not extend the wait.
    if (elapsed < kIspdQueryCooldown) {
        consoleLine(QStringLiteral("PowerPopupView: Skipping ISPD query - sent ") + formatC("%.1f", elapsed)
            + QStringLiteral("s ago (cooldown: 60.0s). Reason: ") + reason);
        return;
    }
    lastISPDQueryTime = now;
    services_->enqueueAtFront(QStringLiteral("AT+ISPD?"));
    consoleLine(QStringLiteral("PowerPopupView: Sent AT+ISPD? query. Reason: ") + reason);
}

// Builds the new values in locals before storing any. Starting from kNoValue means a missing
// engine, sample, voltage or current reads as "..." and not as the previous value.
void PowerViewPopupModel::updatePowerValues()
{
    QString newWatts = kNoValue;
    QString newVolts = kNoValue;
    QString newAmps = kNoValue;
    std::optional<double> measured;
    if (services_->hasEngine()) {
        if (const auto reading = services_->currentPowerSample(Clock::now())) {
            newWatts = formatC("%.2f W", reading->watts);
            if (reading->volts)
                newVolts = formatC("%.1f V", *reading->volts);
            if (reading->amps)
                newAmps = formatC("%.2f A", *reading->amps);
            measured = reading->watts;
        }
    }
    // The number is compared besides the texts because the sentence is chosen by the unrounded
    // value: 0.499 and 0.501 both print as 0.50 W but lie on different sides of its 0.5 limit.
    if (measured == measuredWatts && newWatts == watts && newVolts == volts && newAmps == amps)
        return; // an unchanged reading neither redraws nor rewrites the sentence
    measuredWatts = measured;
    watts = newWatts;
    volts = newVolts;
    amps = newAmps;
    updateDescriptionText();
}

void PowerViewPopupModel::resetPowerReadings()
{
    measuredWatts.reset();
    watts = volts = amps = kNoValue;
    updateDescriptionText();
}

// The first matching branch wins, so a mode that differs from the preferred one is reported even
// without a reading. Redraws also when the sentence stays the same.
void PowerViewPopupModel::updateDescriptionText()
{
    const auto stored = storedPreferredMode();
    const auto applied = services_->lastAppliedPowerMode();
    if (services_->linkConnected() && services_->hasEngine() && services_->engineRunning() && stored && applied
        && *stored != *applied) {
        descriptionText = QStringLiteral("Using ") + displayName(*applied) + QStringLiteral(". Preferred mode: ")
            + displayName(*stored) + QLatin1Char('.');
    } else if (!measuredWatts || !std::isfinite(*measuredWatts)) {
        // NaN has to be caught here: it fails the <= 0.5 test below and would be described as if
        // power were flowing.
        descriptionText = kWaiting;
    } else if (*measuredWatts <= 0.5) {
        descriptionText = QStringLiteral("Voltaro reports little or no power draw.");
    } else if (services_->hostBatteryCharging()) {
        descriptionText = QStringLiteral("Your device is drawing power from the charger. The values shown are "
                                         "instantaneous and will vary during charging.");
    } else {
        descriptionText = QStringLiteral("Voltaro is supplying power. Battery charging is inactive.");
    }
    redraw();
}

// Fits selectedMode to the saved number and to what is allowed now. Nothing is written back, so a
// saved fullPD that shows as basic on a plain supply can be loaded again when power delivery
// returns. Without a device, or with nothing allowed, the selection stays. Redrawing is left to
// the caller.
void PowerViewPopupModel::loadSelectedMode()
{
    const int index = services_->selectedDeviceIndex();
    const SettingsStruct* r = record();
    if (!r) {
        consoleLine(QStringLiteral("Error: globalCurrentSelectedDevice index (") + QString::number(index)
            + QStringLiteral(") is out of bounds. Cannot load power mode."));
        return;
    }
    const auto raw = r->powerDeliveryMode.value();
    consoleLine(QStringLiteral("PowerPopupView: loadSelectedMode - Reading savedRawValue: ") + QString::number(raw)
        + QStringLiteral(" from settings[") + QString::number(index) + QStringLiteral("]. Global PD: ")
        + boolText(services_->isPdSupply()));
    const auto allowed = allowedModes();
    // front() on an empty vector is undefined, so both uses below come after a test of
    // allowed.empty().
    const auto fallback = [&] { return contains(allowed, fullPD) ? fullPD : allowed.front(); };
    if (raw < 1 || raw > 3) {
        consoleLine(QStringLiteral("Invalid saved power mode rawValue (") + QString::number(raw)
            + QStringLiteral("). Using default available."));
        if (allowed.empty()) {
            consoleLine(
                QStringLiteral("No allowed modes available; keeping current selection: ") + displayName(selectedMode));
            return;
        }
        selectedMode = fallback();
        consoleLine(QStringLiteral("Displaying default mode ") + displayName(selectedMode) + QLatin1Char('.'));
        return;
    }
    const int mode = static_cast<int>(raw);
    if (contains(allowed, mode)) {
        selectedMode = mode;
        consoleLine(QStringLiteral("Loaded power mode ") + displayName(mode) + QStringLiteral(" from settings[")
            + QString::number(index) + QLatin1Char(']'));
        return;
    }
    consoleLine(
        QStringLiteral("Loaded mode ") + displayName(mode) + QStringLiteral(" is not currently available. Adjusting."));
    if (allowed.empty()) {
        consoleLine(
            QStringLiteral("No allowed modes available; keeping current selection: ") + displayName(selectedMode));
        return;
    }
    selectedMode = fallback();
    consoleLine(QStringLiteral("Displaying fallback mode ") + displayName(selectedMode) + QLatin1Char('.'));
}

// Checks the selection again after loading, since loadSelectedMode() leaves it alone when no
// device is selected. Without power delivery the allowed list is then {basic}, so a selection of
// fullPD becomes basic.
void PowerViewPopupModel::updateAvailableModesAndSelection()
{
    const bool pd = services_->isPdSupply();
    consoleLine(QStringLiteral("PowerPopupView: updateAvailableModesAndSelection - START. Global PD: ") + boolText(pd));
    consoleLine(QStringLiteral("Updated available modes (visible): ") + namesList(availableModes(isPdSupplyAvailable()))
        + QStringLiteral(" | allowed: ") + namesList(allowedModes())
        + QStringLiteral(" using voltaroState.isPdSupply: ") + boolText(pd));
    loadSelectedMode();
    const auto allowed = allowedModes();
    if (!contains(allowed, selectedMode)) {
        consoleLine(QStringLiteral("Current selectedMode '") + displayName(selectedMode)
            + QStringLiteral("' is no longer available or restricted."));
        if (contains(allowed, fullPD)) {
            if (!services_->lastPowerStateDischarging())
                selectedMode = fullPD;
        } else if (allowed.empty()) {
            consoleLine(QStringLiteral("No allowed modes to switch to; leaving selection unchanged."));
            redraw();
            return;
        } else {
            selectedMode = allowed.front();
        }
        consoleLine(QStringLiteral("Adjusted selectedMode to '") + displayName(selectedMode) + QStringLiteral("'."));
    }
    redraw();
}

// restricted is the caller's finding and leads to an alert instead of a change. An unrestricted
// choice is still checked against allowedModes(), which may have changed since the view was drawn,
// and is dropped silently if not allowed.
void PowerViewPopupModel::selectMode(int mode, bool restricted)
{
    if (restricted) {
        // Half-power-only comes first because it also bars basic: with both settings on, choosing
        // basic raises the half-power alert.
        if (isRestrictedByHalfPowerOnly(mode))
            showHalfPowerModeOnlyAlert = true;
        else if (mode == basic)
            showBasicModeRestrictionAlert = true;
        return;
    }
    if (!contains(allowedModes(), mode))
        return;
    if (const SettingsStruct* r = record(); mode == halfPD && r && r->halfPowerModeOnly)
        return; // already the locked mode
    selectedMode = mode;
    // Saved before it is applied: applyStoredPowerMode() is given no mode, so the new one has to
    // be in the settings by then.
    saveSelectedMode(mode);
    if (services_->hasEngine())
        services_->applyStoredPowerMode();
    redraw();
}

void PowerViewPopupModel::saveSelectedMode(int mode)
{
    const int index = services_->selectedDeviceIndex();
    if (!validIndex()) {
        consoleLine(QStringLiteral("Error: currentSelectedDevice index (") + QString::number(index)
            + QStringLiteral(") is out of bounds. Cannot save power mode."));
        return;
    }
    if (!contains(allowedModes(), mode)) {
        consoleLine(QStringLiteral("Warning: Attempted to save unavailable mode ") + displayName(mode)
            + QStringLiteral(". Check logic."));
        return;
    }
    // The enum's own number is stored and loadSelectedMode() reads it back, so renumbering Mode
    // would change the meaning of settings already saved.
    services_->savePowerDeliveryMode(index, mode);
    consoleLine(QStringLiteral("Saved power mode ") + displayName(mode) + QStringLiteral(" (rawValue: ")
        + QString::number(mode) + QStringLiteral(") to settings[") + QString::number(index) + QLatin1Char(']'));
}

void PowerViewPopupModel::openSettings()
{
    // The settings tab answers it.
    NotificationCenter::shared().post(QStringLiteral("openSettingsTab"));
    showHalfPowerModeOnlyAlert = false;
    close();
}

// ---- Life of a presentation ----

void PowerViewPopupModel::appear()
{
    sendISPDQueryIfNeeded(QStringLiteral("PopupView appeared"));
    updatePowerValues();
    // Called explicitly because updatePowerValues() returns early when nothing changed, for
    // example while there is no sample yet.
    updateDescriptionText();
    updateAvailableModesAndSelection();
    // A running timer means the handlers are registered too, so a second appear() refreshes the
    // values without adding duplicates.
    if (ticker_)
        return;
    ticker_ = Timer::scheduled(1.0, true, [this] { updatePowerValues(); });
    auto& center = NotificationCenter::shared();
    auto on = [&](const QString& name, std::function<void()> handler) {
        observers_.push_back(
            center.addObserver(name, [handler = std::move(handler)](const Notification&) { handler(); }));
    };
    on(Notifications::controlVClabelObservers, [this] { updatePowerValues(); });
    on(Notifications::pdSupplyStatusChanged, [this] {
        consoleLine(QStringLiteral("PowerPopupView: Received pdSupplyStatusChanged notification. "
                                   "GlobalVoltaroState.shared.isPdSupply: ")
            + boolText(services_->isPdSupply()));
        updateAvailableModesAndSelection();
    });
    on(Notifications::powerModeChanged, [this] {
        updateAvailableModesAndSelection();
        updateDescriptionText();
    });
    on(Notifications::didUpdateVoltaroSettings, [this] {
        consoleLine(QStringLiteral(
            "PowerPopupView: Received didUpdateVoltaroSettings notification. Updating UI to reflect active mode."));
        updateAvailableModesAndSelection();
        updateDescriptionText();
    });
    on(Notifications::peripheralConnected, [this] {
        consoleLine(QStringLiteral("PowerPopupView: Received peripheralConnected notification."));
        sendISPDQueryIfNeeded(QStringLiteral("peripheral connected"));
    });
    on(Notifications::peripheralDisconnected, [this] { resetPowerReadings(); });
    // The shared flags themselves: the popup redraws on each write and re-chooses the modes when
    // the supply flag changes, whether or not anyone posts about it (an unplug does not).
    lastPdSupply_ = services_->isPdSupply();
    // The callback also comes for writes that leave the supply as it was, hence the comparison
    // with the last seen flag. The new value is stored first, so a repeated callback does not
    // re-choose the modes.
    stateObserver_ = services_->observeVoltaroState([this] {
        const bool pd = services_->isPdSupply();
        if (pd != lastPdSupply_) {
            lastPdSupply_ = pd;
            consoleLine(QStringLiteral("PowerPopupView: voltaroState.isPdSupply changed to ") + boolText(pd)
                + QLatin1Char('.'));
            updateAvailableModesAndSelection();
        } else {
            redraw();
        }
    });
    // The power layer's battery-state change.
    on(Notifications::updateBatteryState, [this] { updateDescriptionText(); });
}

// Can be called repeatedly, as the destructor does after the popup has gone. ticker_ must end up
// null, or the next appear() would register no handlers.
void PowerViewPopupModel::disappear()
{
    if (ticker_) {
        ticker_->invalidate();
        ticker_.reset();
    }
    observers_.clear();
    stateObserver_.reset();
}

// ---- The charging-profile section ----

std::vector<ChargeStruct> PowerViewPopupModel::currentProfileData() const
{
    const SettingsStruct* r = record();
    // The stored index is tested at both ends: with three profiles, -1 and 3 give an empty
    // profile, which makes hasChartData() false.
    if (!r || r->currentPowerProfile < 0
        || r->currentPowerProfile >= static_cast<std::int64_t>(r->devicePowerProfiles.size()))
        return {};
    return r->devicePowerProfiles[static_cast<std::size_t>(r->currentPowerProfile)].data;
}

std::vector<QPointF> PowerViewPopupModel::chartEntries() const
{
    return PowerChart::entries(currentProfileData(), selectedChartSeries);
}

bool PowerViewPopupModel::hasChartData() const
{
    return PowerChart::hasData(chartEntries());
}

QString PowerViewPopupModel::xAxisTitle() const
{
    const SettingsStruct* r = record();
    if (!r)
        return QStringLiteral("Index");
    // Profile 0 has a fixed title, so it is answered without reading the list. Other indexes are
    // bounds-checked before chartXmode is read.
    if (r->currentPowerProfile == 0)
        return QStringLiteral("Charge Level (%)");
    if (r->currentPowerProfile > 0 && r->currentPowerProfile < static_cast<std::int64_t>(r->devicePowerProfiles.size())
        && r->devicePowerProfiles[static_cast<std::size_t>(r->currentPowerProfile)].chartXmode == 1)
        return QStringLiteral("Minutes");
    return QStringLiteral("Index");
}

} // namespace voltaro
