#include "app/simulation_rig.h"

#include "app/quit_request.h"
#include "app/status_line_gate.h"

#include "app/composition_root.h"
#include "common/charging_display_helpers.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/decision/battery_floor.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/format/text_format.h"
#include "platform/power/simulated_power_source.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {
// Fixed addresses for the demo dongles, so their identifiers stay the same from run to run.
QUuid demoDongle(int index)
{
    return QUuid::fromString(
        QStringLiteral("{5A3E0000-0000-4000-8000-0A1B2C3D4E%1}").arg(0x5F + index, 2, 16, QLatin1Char('0')));
}
constexpr int kPoweringDongleRssi = -62;
constexpr int kLinkDownNoticeMinutes = 5;
constexpr double kLinkWatchInterval = 10;
} // namespace

std::shared_ptr<SimulationRig> SimulationRig::create(const Options& options, CompositionRoot& root)
{
    return std::shared_ptr<SimulationRig>(new SimulationRig(options, root));
}

SimulationRig::SimulationRig(const Options& options, CompositionRoot& root)
    : options_(options)
    , root_(root)
    , identifier_(demoDongle(0))
{
}

SimulationRig::~SimulationRig()
{
    stop();
    field_.reset();
}

void SimulationRig::seedSettings()
{
    auto& store = SettingsStore::shared();
    if (store.settings().empty())
        store.setSettings(store.readSettings());
    // The limit is the user's once stored: only a record no dongle was bound to takes the seed (one
    // whose address could not be read was bound, and keeps what it holds).
    if (!store.currentSettings()
        || (!store.currentSettings()->deviceAddress && !store.addressWasUnreadable(store.currentDeviceIndex()))) {
        store.modifyCurrent([&](SettingsStruct& s) {
            s.chargeLimit = options_.chargeLimit;
            s.allowedChargeDrop = options_.allowedChargeDrop;
            // A PIN is stored for a dongle this computer already knows.
            if (!pin_.isEmpty()) {
                s.lastSuccessfulPin = pin_;
                s.deviceAddress = identifier_;
            }
        });
        store.saveSettings(store.settings());
    }
}

void SimulationRig::start()
{
    if (running_)
        return;
    if (!root_.simulatedWorld() || !root_.simulatedPower()) {
        VoltaroLogger::error(
            QStringLiteral("Simulation: the application was built on real backends"), LogCategory::app);
        return;
    }
    running_ = true;
    startedAt_ = Clock::now();

    if (!field_) {
        field_ = std::make_unique<SimulatedDongleField>(*root_.simulatedWorld());
        field_->setCommandHistoryLimit(options_.keptCommands);
        // Neighbours come on the air first and with a stronger signal than the dongle that powers
        // this laptop: the verification has to find the right one, not the first or the nearest.
        const int count = std::max(1, options_.dongles);
        identifiers_.resize(static_cast<std::size_t>(count));
        for (int i = count - 1; i >= 0; --i) {
            SimulatedDongle::Config config;
            config.model = options_.model;
            config.outputCommandEndsTimer = options_.outputCommandEndsTimer;
            if (i > 0)
                config.name = config.name + QStringLiteral(" %1").arg(i + 1);
            else
                config.pin = pin_;
            const QUuid id = demoDongle(i);
            field_->add(id, kPoweringDongleRssi + 4 * i, config);
            identifiers_[static_cast<std::size_t>(i)] = id;
        }
        SimulatedHost::Config hostConfig;
        hostConfig.startLevel = options_.startLevel;
        hostConfig.loadWatts = options_.loadWatts;
        hostConfig.capacityWh = options_.capacityWh;
        hostConfig.chargingReportLagSeconds = options_.chargingReportLagSeconds;
        host_ = field_->attachHost(identifier_, hostConfig);
        host_->feed(root_.simulatedPower());
    }
    host_->start();
    seedSettings();
    std::weak_ptr<SimulationRig> weak = weak_from_this();
    linkWatch_ = Timer::scheduled(kLinkWatchInterval, true, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->field_->dongle(self->identifier_)->isConnected())
            self->linkDownSince_ = -1;
        else if (self->linkDownSince_ < 0)
            self->linkDownSince_ = Clock::uptime();
    });
}

void SimulationRig::stop()
{
    if (!running_)
        return;
    running_ = false;
    if (host_)
        host_->stop();
    if (linkWatch_)
        linkWatch_->invalidate();
    linkWatch_.reset();
}

SimulatedDongle& SimulationRig::dongle()
{
    return *field_->dongle(identifier_);
}

SimulatedHost& SimulationRig::host()
{
    return *host_;
}

std::shared_ptr<SimulatedPeripheral> SimulationRig::peripheral()
{
    return field_->peripheral(identifier_);
}

SimulatedDfuDongle& SimulationRig::firmwareUpdates()
{
    return *field_->firmwareUpdates(identifier_);
}

std::shared_ptr<ControlEngine> SimulationRig::engine() const
{
    auto* service = AppContext::current().find<MainEngineService>();
    return service ? service->engine : nullptr;
}

QStringList SimulationRig::commandsReceived() const
{
    return field_ ? field_->commands(identifier_) : QStringList {};
}

int SimulationRig::chargeLimit() const
{
    const auto current = SettingsStore::shared().currentSettings();
    return current ? static_cast<int>(current->chargeLimit) : options_.chargeLimit;
}

int SimulationRig::limitInForce() const
{
    const auto settings = SettingsStore::shared().currentSettings();
    return StatusLineGate::heldLimit(chargeLimit(), settings ? settings->chargingSchedulerEnabled : false);
}

QString SimulationRig::dongleLine() const
{
    const SimulatedDongle& powering = *field_->dongle(identifier_);
    return QuitRequest::leftWithLine(powering.outputOn(), std::clamp(powering.timerMode(), 0, 2));
}

QString SimulationRig::statusLine() const
{
    // The run's time as the notices count it (hours, minutes, seconds): one clock on the terminal.
    const auto seconds = static_cast<int>(std::floor(std::max(0.0, Clock::now().timeIntervalSince(startedAt_))));
    const auto& r = host_->reading();
    const SimulatedDongle& powering = *field_->dongle(identifier_);
    const auto current = engine();
    const QString state = r.isCharging ? QStringLiteral("charging")
        : r.externalPowerConnected     ? QStringLiteral("on power, not charging")
                                       : QStringLiteral("on battery");
    QString output = powering.outputOn() ? QStringLiteral("on") : QStringLiteral("off");
    output += formatC(" PD%d", powering.pdLevel());
    if (powering.halfPower())
        output += QStringLiteral(" half");
    // The last command that switched something: queries, the heartbeat's telemetry request and the
    // charge deadline told with each level switch nothing.
    // Only the commands since the last status line are looked at: a run of days keeps no more.
    const QStringList commands = commandsReceived();
    const std::int64_t total = field_ ? field_->commandCount(identifier_) : 0;
    if (total < commandsSeen_) {
        lastSwitch_.clear();
        commandsSeen_ = 0;
    }
    const auto fresh = static_cast<qsizetype>(std::min<std::int64_t>(total - commandsSeen_, commands.size()));
    for (qsizetype i = commands.size() - 1; i >= commands.size() - fresh; --i) {
        if (!commands[i].endsWith(QLatin1Char('?')) && commands[i] != dongle::kSTAT
            && !commands[i].startsWith(QLatin1String("AT+LDLN"))) {
            lastSwitch_ = commands[i];
            break;
        }
    }
    commandsSeen_ = total;
    const QString& last = lastSwitch_;
    // What the engine reads: the simulated level, or why it decides nothing.
    const QString battery = current && current->batteryLevelUnreadable.get()
        ? QString::fromLatin1(ControlEngine::kBatteryLevelUnreadableStatus)
        : QStringLiteral("battery ") + batteryLevelText(host_->exactLevel(), 1).rightJustified(6);
    // A link that stays away means nothing holds the limit: the line says so rather than leave it
    // to be guessed from the battery.
    QString link;
    if (!powering.isConnected() && linkDownSince_ >= 0) {
        const auto down = static_cast<int>((Clock::uptime() - linkDownSince_) / 60);
        if (down >= kLinkDownNoticeMinutes)
            link = formatC(" | no link to the dongle for %dh%02dm: the limit is not held", down / 60, down % 60);
    }
    // The floor holds the output on against the limit: the line says so, or the limit would seem broken.
    const QString floor = current && current->controlEngineRunning.get() && BatteryFloor::shared().holdsPowerOn()
        ? QStringLiteral(" | ") + BatteryFloor::statusLineText()
        : QString();
    const auto settings = SettingsStore::shared().currentSettings();
    const QString limit
        = StatusLineGate::limitField(chargeLimit(), settings ? settings->chargingSchedulerEnabled : false);
    return formatC("[%02d:%02d:%02d] %s %+6.1f W %-22s | dongle %-9s | %s | last %s%s%s", seconds / 3600,
        seconds / 60 % 60, seconds % 60, battery.toUtf8().constData(), r.batteryWatts, state.toUtf8().constData(),
        output.toUtf8().constData(), limit.toUtf8().constData(), last.isEmpty() ? "-" : last.toUtf8().constData(),
        floor.toUtf8().constData(), link.toUtf8().constData());
}

} // namespace voltaro
