/*
 * Sends the first commands of a dongle connection and refreshes the values a widget would show.
 * The capability query goes out on each call with a connected link, while the serial, hardware and
 * dark-mode commands each have a flag that limits them to one sending per connection. stop()
 * clears those flags, and a pending PIN response holds the three groups back without setting them.
 */
#include "engine/core/control_engine.h"

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "platform/runtime/clock.h"

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
constexpr std::int64_t kCompleteDarkModeCapability = 0x4;

} // namespace

void ControlEngine::sendInitialRequests()
{
    if (!ble || !ble->hasPeripheral() || !ble->isPeripheralConnected())
        return;
    VoltaroLogger::important(QStringLiteral("Sending initial requests..."), kControl);
    initialRequestsSentUptime = Clock::uptime();

    const QString capa = QStringLiteral("AT+CAPA?");
    VoltaroLogger::logCommand(capa);
    ble->sendMessage(capa, QStringLiteral("sendInitialRequests_CAPA"));
    // The output state matters here only for a laptop dongle or in manual switch mode; other
    // setups skip the query.
    if (isLaptopDongle() || GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        ble->sendMessage(QStringLiteral("AT+PIO2?"), QStringLiteral("sendInitialRequests_outputState"));
    VoltaroLogger::important(
        QStringLiteral("Initial CAPA request sent - awaiting response for conditional ISPD"), kControl);

    // The flag is set only when the query is really sent, so a call made while a PIN response is
    // pending leaves the query open for a later one.
    if (!serialQuerySentThisConnection && !awaitingPinResponse) {
        serialQuerySentThisConnection = true;
        const QString seri = QStringLiteral("AT+SERI?");
        VoltaroLogger::logCommand(seri, std::source_location::current());
        ble->sendMessage(seri, QStringLiteral("sendInitialRequests_SERI"));
    }
    requestHardwareInfoIfNeeded();
}

void ControlEngine::requestHardwareInfoIfNeeded()
{
    // Callers must hold a live ble, as the link is not tested here; sendInitialRequests() tests it
    // first.
    if (hardwareInfoQuerySentThisConnection || awaitingPinResponse)
        return;
    hardwareInfoQuerySentThisConnection = true;
    for (const char* query : {"AT+FWVR?", "AT+HWVR?", "AT+MAXV?"}) {
        const QString command = QString::fromLatin1(query);
        VoltaroLogger::logCommand(command);
        ble->sendMessage(command, QStringLiteral("sendInitialRequests_hardwareInfo"));
    }
}

void ControlEngine::sendCompleteDarkModeIfNeeded()
{
    // The capability is a single bit: 0x6 & 0x4 is 4 and passes, 0x3 & 0x4 is 0 and returns.
    if (darkModeSentThisConnection || awaitingPinResponse || (deviceCapabilities() & kCompleteDarkModeCapability) == 0)
        return;
    if (!hasValidSelectedDevice())
        return;
    const auto& device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
    const QString type = device.deviceType.toLower();
    // These two dongle types take no dark-mode command.
    if (type == QLatin1String("ffe0") || type == QLatin1String("ffd0"))
        return;
    darkModeSentThisConnection = true;
    const QString command = QStringLiteral("AT+STLH") + (device.completeDarkMode ? QLatin1Char('1') : QLatin1Char('0'));
    VoltaroLogger::logCommand(command);
    ble->sendMessage(command, QStringLiteral("sendInitialRequests_darkMode"));
}

void ControlEngine::updateWidgetData(bool force)
{
    const Date now = Clock::now();
    // A throttled call leaves the timestamp alone, so frequent calls cannot postpone the next
    // refresh: with 30 s, calls 12 s and 31 s after a refresh give one return and one new refresh.
    if (!force && lastWidgetUpdateTime && now.timeIntervalSince(*lastWidgetUpdateTime) < widgetUpdateInterval)
        return;
    lastWidgetUpdateTime = now;

    // The values a widget would show. The desktop has no widget surface, so they go nowhere; the
    // reads keep their side effects (active-limit announcement, battery cache refresh).
    getActiveLimit();
    if (scheduler)
        (void)scheduler->findNextSchedule(false, 0, true);
    if (!batteryEngine->isCharging())
        (void)powerChangeReasonText();
}

} // namespace voltaro
