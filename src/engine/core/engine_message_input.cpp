#include "engine/core/control_engine.h"

#include "common/dongle_cut.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/replies/reply_split.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/firmware_slot_report_sink.h"
#include "engine/services/silent_reconnection.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <QRegularExpression>
#include <map>

namespace voltaro {

namespace {

constexpr auto kBle = LogCategory::ble;

// A dongle that keeps sending malformed replies, good ones between them, is told once when it
// starts and once when its replies have been well-formed for a while; the rest go to the files.
// Kept per engine by its serial (an engine going and the next one may overlap); only the newest
// few engines are remembered.
constexpr double kMalformedRunEnds = 60.0;
constexpr std::size_t kMalformedRunsKept = 8;
struct MalformedRun {
    std::int64_t replies = 0;
    double lastAt = 0;
};
std::map<std::uint64_t, MalformedRun> g_malformedRuns;

MalformedRun& malformedRun(std::uint64_t engine)
{
    while (g_malformedRuns.size() >= kMalformedRunsKept && !g_malformedRuns.contains(engine))
        g_malformedRuns.erase(g_malformedRuns.begin());
    return g_malformedRuns[engine];
}

} // namespace

void ControlEngine::registerIncomingDataObserver()
{
    if (newMessageObserver.isActive()) {
        newMessageObserver.reset();
        VoltaroLogger::debug(
            QStringLiteral("Removed existing newMessageObserver before adding new one."), LogCategory::control);
    }
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    newMessageObserver = NotificationCenter::shared().addObserver(
        Notifications::newMessageNotificationKey, [weak](const Notification& notification) {
            if (auto engine = weak.lock())
                engine->handleNewMessage(
                    notification.userInfo.get<QString>(NotificationKeys::message).value_or(QString()));
        });
}

void ControlEngine::handleNewMessage(const QString& received)
{
    if (!controlEngineRunning.get())
        return;
    // The stored text keeps what arrived; line ends and NUL padding would hide the reply's name.
    const QString text = trimmedReceivedText(received);
    if (text.startsWith(QLatin1String("OK+"))) {
        const ReplySplit split = splitReply(text);
        if (split.outcome != ReplySplit::Outcome::reply) {
            const QString what = split.outcome == ReplySplit::Outcome::malformedMessage
                ? QStringLiteral("Malformed OK+ message: ") + loggableReply(text)
                : QStringLiteral("Malformed OK+ command part: ") + split.commandPart;
            MalformedRun& run = malformedRun(serial());
            run.lastAt = Clock::uptime();
            if (run.replies++ == 0)
                VoltaroLogger::error(what + QStringLiteral(" (further malformed replies go to the log files)"), kBle);
            else
                VoltaroLogger::important(what, kBle);
            return;
        }
        if (const auto run = g_malformedRuns.find(serial()); run != g_malformedRuns.end() && run->second.replies > 0
            && Clock::uptime() - run->second.lastAt >= kMalformedRunEnds) {
            VoltaroLogger::notice(
                QStringLiteral("The dongle's replies are well-formed again (%1 malformed)").arg(run->second.replies),
                kBle);
            run->second.replies = 0;
        }
        handleOKCommand(split.name, split.payload, false);
        return;
    }
    if (isFirmwareSlotReport(text)) {
        AppContext::current().require<FirmwareSlotReportSink>().noteOadiReply(
            text, ble->peripheralIdentifier(), ble->peripheralName());
        return;
    }
    VoltaroLogger::debug(QStringLiteral("Received non‑OK+ message: ") + text, kBle);
}

void ControlEngine::onReceive(const QString& received, const QString& origin)
{
    const QString text = trimmedReceivedText(received);
    if (!controlEngineRunning.get()) {
        VoltaroLogger::debug(QStringLiteral("Ignoring message (engine not running): ") + loggableReply(text), kBle);
        return;
    }
    // Detail lines that a run without debug logging takes nowhere are not made, on every reply.
    if (text.startsWith(QLatin1String("OK+STAT")) && VoltaroLogger::wouldLog(LogLevel::verbose, kBle))
        VoltaroLogger::verbose(QStringLiteral("Received STAT response: ") + text, kBle);
    if (!text.startsWith(QLatin1String("OK+")))
        return;
    if (VoltaroLogger::wouldLog(LogLevel::debug, kBle))
        VoltaroLogger::debug(
            QStringLiteral("BLEMessageSender received message: '%1' from origin: %2").arg(loggableReply(text), origin),
            kBle);
    const ReplySplit split = splitReply(text);
    if (split.outcome == ReplySplit::Outcome::malformedMessage) {
        VoltaroLogger::important(
            QStringLiteral("Malformed OK+ message from BLEMessageSender: ") + loggableReply(text), kBle);
        return;
    }
    if (split.outcome == ReplySplit::Outcome::malformedCommandPart) {
        VoltaroLogger::important(
            QStringLiteral("Malformed OK+ command part from BLEMessageSender: ") + split.commandPart, kBle);
        return;
    }

    if (split.name == QLatin1String("PINC")) {
        if (!awaitingPinResponse)
            return;
        awaitingPinResponse = false;
        if (!split.payload) {
            VoltaroLogger::important(QStringLiteral("PIN command acknowledged via BLEMessageSender (generic OK+PINC). "
                                                    "Assuming success/not needed."),
                kBle);
        } else if (*split.payload == QLatin1String("BYE")) {
            VoltaroLogger::essential(QStringLiteral("PIN Authentication FAILED via BLEMessageSender. Device might be "
                                                    "locked or PIN incorrect."),
                kBle);
        } else {
            // The dongle may echo the PIN: the payload is logged masked.
            VoltaroLogger::essential(QStringLiteral("PIN Authentication successful via BLEMessageSender. Payload: ")
                    + QString(split.payload->size(), QLatin1Char('*')),
                kBle);
        }
        sendInitialRequests();
    } else if (split.name == QLatin1String("CONN")) {
        VoltaroLogger::important(QStringLiteral("Connection confirmed via BLEMessageSender"), kBle);
    } else if (split.name == QLatin1String("AUTO")) {
        handleOKCommand(QStringLiteral("AUTO"), split.payload, true);
    } else if (split.name == QLatin1String("STAT")) {
        VoltaroLogger::verbose(QStringLiteral("STAT response - delegating to main OKCommandHandler"), kBle);
    } else {
        VoltaroLogger::verbose(
            QStringLiteral("Command '%1' from BLEMessageSender will be handled by main observer").arg(split.name),
            kBle);
    }
}

// The output is off once an output-off is written, be it an "AT+PIO20" or the off-timer's arming that
// is a cut: the laptop dongle's answer is awaited, and the output is as the last output command
// written leaves it, unless an output-on is still on its way and will be written after it.
void ControlEngine::noteOutputOffWritten(const QString& wire)
{
    if (isLaptopDongle()) {
        desktopChargingCardState.sample.reset();
        refreshDesktopChargingStatusIfNeeded();
        laptopCutPending = true;
        resetLaptopActiveFailsafe();
        if (hasDesktopPDRamp())
            desktopPDRampCutTransmitted = true;
    }
    lastWrittenPIOCommand = WrittenOutputCommand {ble->connectionGeneration(), QString(dongle::kPIO20), wire};
    watchCutIsFelt(*this);
    if (lastSentPIOCommand.get() != QString(dongle::kPIO20) && !ble->hasMessageOnItsWay(QString(dongle::kPIO21)))
        lastSentPIOCommand = QString(dongle::kPIO20);
}

void ControlEngine::onMessageSent(const QString& command)
{
    const bool laptop = isLaptopDongle();
    if (command == QLatin1String("AT+PIO20"))
        noteOutputOffWritten(command);
    if (command == QLatin1String("AT+PIO21") && laptop)
        currentPdmoState.reset();
    if (command == QLatin1String("AT+PWMT0") || command == QLatin1String("AT+PWMT2"))
        resetLaptopActiveFailsafe();
    // A ramp's renegotiation cut is its off-timer alone: arming it switches the output off.
    if (command == QLatin1String("AT+PWMT2") && laptop && hasDesktopPDRamp())
        desktopPDRampCutTransmitted = true;
    noteOutputCommandForDongleTimer(command);
    if (preSleepDeferral && preSleepWorkDone())
        preSleepDeferral.reset(); // the pre-sleep commands are on the wire: the system may sleep
    // What is held follows what the dongle took, not what was queued: a queued release that is
    // dropped or replaced leaves the hold in place.
    if (command == dongle::kVOLT5 || command == dongle::kVOLT0) {
        postPauseFiveVoltHold = command == dongle::kVOLT5;
        fiveVoltHoldLastWritten = postPauseFiveVoltHold;
    }
    if (command == dongle::kPIO21) {
        lastWrittenPIOCommand = WrittenOutputCommand {ble->connectionGeneration(), command, command};
        if (lastSentPIOCommand.get() != command && !outputOffOnItsWay())
            lastSentPIOCommand = command;
    }
    // A 5 V hold written in a pause: the dongle's report of its output says whether the hold serves
    // the pause (the output off, the hold serves nothing, and the timer that ends the pause must find
    // none).
    if (command == dongle::kVOLT5 && lastSentPIOCommand.get() == QString(dongle::kPIO20)
        && !effectivePassthroughState())
        ble->sendMessage(QStringLiteral("AT+PIO2?"), QStringLiteral("postPauseVoltageCheck_output"));
    if (command == QLatin1String("AT+PIO20") || command == QLatin1String("AT+PIO21")) {
        // The timer plan goes out again behind the output command: a dongle may end its timer on one.
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        MainQueue::post([weak] {
            if (auto strong = weak.lock())
                strong->refreshDongleTimerPlan();
        });
    }
    if (hasDesktopPDRamp()) {
        desktopPDRampTransmitted(command, Clock::now());
        if (command != QLatin1String("AT+STAT?"))
            VoltaroLogger::important(QStringLiteral("PD ramp transmitted: ") + command, LogCategory::power);
    }
    VoltaroLogger::debug(QStringLiteral("BLEMessageSender successfully sent: ") + command, kBle);
}

void ControlEngine::onMessageWriteFailed(const QString& command)
{
    // Nothing the command would have done is taken as done (its acknowledgement marks a cut pending
    // and records the fail-safe window, and it never came); the repeat guards let it go again. A cut's
    // arming that failed is the cut's output-off that failed.
    const bool cutArming = command == QLatin1String(kCutArming) && cutArmingOnItsWay
        && *cutArmingOnItsWay == ble->connectionGeneration();
    if (cutArming)
        cutArmingOnItsWay.reset();
    const QString meant = cutArming ? QString(dongle::kPIO20) : command;
    bool forgotten = false;
    if (lastSentPIOCommand.get() == meant) {
        lastSentPIOCommand = std::nullopt;
        forgotten = true;
    }
    if (lastSentCommand.get() == meant) {
        lastCommandTime = Date::distantPast();
        forgotten = true;
    }
    VoltaroLogger::important(QStringLiteral("Command did not reach the dongle")
            + (forgotten ? QStringLiteral(", the next pass sends it again: ") : QStringLiteral(": ")) + command,
        kBle);
}

void ControlEngine::onConnectionFailed()
{
    VoltaroLogger::important(
        QStringLiteral("BLEMessageSender reported connection failure - initiating silent reconnection"), kBle);
    preSleepDeferral.reset(); // the queue was dropped: nothing more goes out before sleep
    sayWhatTheDongleTookOfTheSleepPlan(*this);
    if (!controlEngineRunning.get()) {
        VoltaroLogger::debug(
            QStringLiteral("Connection failure reported but ControlEngine not running - ignoring"), kBle);
        return;
    }
    if (silentReconnectionManager)
        silentReconnectionManager->startSilentReconnection(std::nullopt);
}

PowerState ControlEngine::observedPowerState()
{
    const double threshold = bufferedDischargeWhilePausedEnabled() ? 8.0 : 3.0;
    if (watts.get() <= threshold)
        return PowerState::discharging;
    return batteryEngine->isCharging() ? PowerState::charging : PowerState::discharging;
}

} // namespace voltaro
