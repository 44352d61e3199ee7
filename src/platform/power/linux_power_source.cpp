#include "platform/power/linux_power_source.h"

#include "platform/power/udev_power_event_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

// One attribute file, trimmed; none when it is missing, unreadable or empty.
std::optional<QString> readText(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(4096);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> readInteger(const QString& dir, const QString& name)
{
    const auto text = readText(dir, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<bool> readFlag(const QString& dir, const QString& name)
{
    const auto value = readInteger(dir, name);
    if (!value || *value < 0)
        return std::nullopt;
    return *value > 0; // "online" is 2 for a programmable supply
}

// "5000mV", "3000mA": a number with an optional unit suffix.
std::optional<qint64> readWithUnit(const QString& dir, const QString& name, const QString& unit)
{
    auto text = readText(dir, name);
    if (!text)
        return std::nullopt;
    if (text->endsWith(unit))
        text->chop(unit.size());
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// "C [PD] PD_PPS" -> "PD"; a text without brackets is the value itself.
QString selectedChoice(const QString& text)
{
    static const QRegularExpression bracketed(QStringLiteral("\\[([^\\]]+)\\]"));
    const auto match = bracketed.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}

bool isExternalSupplyType(const QString& type)
{
    return type == QLatin1String("Mains") || type.startsWith(QLatin1String("USB")) || type == QLatin1String("BrickID")
        || type == QLatin1String("Wireless");
}

QStringList sortedEntries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

// The UCSI driver names its supplies "ucsi-source-psy-<controller><connector>", connectors
// counted from 1; the matching type-C port is port<connector - 1>.
std::optional<int> ucsiPortIndex(const QString& supplyName)
{
    static const QRegularExpression ucsi(QStringLiteral("^ucsi-source-psy-.*?(\\d{3})$"));
    const auto match = ucsi.match(supplyName);
    if (!match.hasMatch())
        return std::nullopt;
    const int connector = match.captured(1).toInt();
    if (connector < 1)
        return std::nullopt;
    return connector - 1;
}

} // namespace

struct LinuxPowerSource::Supply {
    QString name;
    QString dir;
    QString type;

    bool isBattery() const { return type == QLatin1String("Battery"); }
    bool isSystemBattery() const
    {
        return isBattery() && readText(dir, QStringLiteral("scope")).value_or(QString()) != QLatin1String("Device");
    }
    bool isExternal() const { return isExternalSupplyType(type); }
};

LinuxPowerSource::LinuxPowerSource(QString sysfsRoot, std::unique_ptr<PowerEventSource> events)
    : root_(std::move(sysfsRoot))
    , events_(std::move(events))
{
}

LinuxPowerSource::~LinuxPowerSource()
{
    if (pollTimer_)
        pollTimer_->invalidate();
    if (events_ && eventsStarted_)
        events_->stop();
}

std::vector<LinuxPowerSource::Supply> LinuxPowerSource::supplies() const
{
    std::vector<Supply> result;
    const QString base = root_ + QStringLiteral("/class/power_supply");
    for (const QString& name : sortedEntries(base)) {
        Supply supply;
        supply.name = name;
        supply.dir = base + QLatin1Char('/') + name;
        supply.type = readText(supply.dir, QStringLiteral("type")).value_or(QString());
        result.push_back(std::move(supply));
    }
    return result;
}

std::optional<LinuxPowerSource::Supply> LinuxPowerSource::systemBattery() const
{
    for (const auto& supply : supplies())
        if (supply.isSystemBattery())
            return supply;
    return std::nullopt;
}

std::optional<bool> LinuxPowerSource::externalPowerOnline(const std::vector<Supply>& all) const
{
    std::optional<bool> online;
    for (const auto& supply : all) {
        if (!supply.isExternal())
            continue;
        if (const auto flag = readFlag(supply.dir, QStringLiteral("online"))) {
            if (*flag)
                return true;
            online = false;
        }
    }
    return online;
}

namespace {

// Percent of a battery: the kernel's own capacity, else energy or charge now over full.
std::optional<std::pair<qint64, qint64>> capacityPair(const QString& dir)
{
    if (const auto capacity = readInteger(dir, QStringLiteral("capacity")))
        return std::pair<qint64, qint64> {*capacity, 100};
    for (const auto& [now, full] : {std::pair {QStringLiteral("energy_now"), QStringLiteral("energy_full")},
             std::pair {QStringLiteral("charge_now"), QStringLiteral("charge_full")}}) {
        const auto n = readInteger(dir, now);
        const auto f = readInteger(dir, full);
        if (n && f)
            return std::pair<qint64, qint64> {*n / 1000, *f / 1000};
    }
    return std::nullopt;
}

// Battery current in mA, signed by the direction the status reports.
std::optional<qint64> batteryCurrentMilliamps(const QString& dir, const std::optional<QString>& status)
{
    std::optional<double> microamps;
    if (const auto current = readInteger(dir, QStringLiteral("current_now"))) {
        microamps = static_cast<double>(*current);
    } else {
        const auto power = readInteger(dir, QStringLiteral("power_now"));
        const auto voltage = readInteger(dir, QStringLiteral("voltage_now"));
        if (power && voltage && *voltage > 0)
            microamps = static_cast<double>(*power) / static_cast<double>(*voltage) * 1e6;
    }
    if (!microamps)
        return std::nullopt;
    double milliamps = *microamps / 1000.0;
    if (status == QLatin1String("Discharging"))
        milliamps = -std::fabs(milliamps);
    else if (status == QLatin1String("Charging"))
        milliamps = std::fabs(milliamps);
    return static_cast<qint64>(std::llround(milliamps));
}

} // namespace

PowerSourceDescription LinuxPowerSource::describeBattery(const Supply& battery, const std::vector<Supply>& all) const
{
    PowerSourceDescription d;
    const QString& dir = battery.dir;
    const bool system = battery.isSystemBattery();
    d.insert(QStringLiteral("Name"), battery.name);
    d.insert(QStringLiteral("Type"), system ? QStringLiteral("InternalBattery") : QStringLiteral("DeviceBattery"));
    if (const auto present = readFlag(dir, QStringLiteral("present")))
        d.insert(QStringLiteral("Is Present"), *present);

    const auto status = readText(dir, QStringLiteral("status"));
    if (status == QLatin1String("Charging") || status == QLatin1String("Discharging")
        || status == QLatin1String("Not charging") || status == QLatin1String("Full")) {
        d.insert(QStringLiteral("Is Charging"), *status == QLatin1String("Charging"));
        d.insert(QStringLiteral("Is Charged"), *status == QLatin1String("Full"));
    }

    if (system) {
        std::optional<bool> onAc = externalPowerOnline(all);
        if (!onAc && status) {
            if (*status == QLatin1String("Discharging"))
                onAc = false;
            else if (*status == QLatin1String("Charging") || *status == QLatin1String("Full")
                || *status == QLatin1String("Not charging"))
                onAc = true;
        }
        if (onAc)
            d.insert(QStringLiteral("Power Source State"),
                *onAc ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
    }

    if (const auto current = batteryCurrentMilliamps(dir, status))
        d.insert(QStringLiteral("Current"), *current);
    if (const auto capacity = capacityPair(dir)) {
        d.insert(QStringLiteral("Current Capacity"), capacity->first);
        d.insert(QStringLiteral("Max Capacity"), capacity->second);
    }
    if (const auto temp = readInteger(dir, QStringLiteral("temp"))) // tenths of a degree
        d.insert(QStringLiteral("Temperature"), *temp * 10);
    return d;
}

std::optional<QVariantList> LinuxPowerSource::powerSourceList()
{
    if (!QFileInfo(root_ + QStringLiteral("/class/power_supply")).isDir())
        return std::nullopt;
    const auto all = supplies();
    QVariantList system;
    QVariantList devices;
    for (const auto& supply : all) {
        if (!supply.isBattery())
            continue;
        (supply.isSystemBattery() ? system : devices).append(describeBattery(supply, all));
    }
    return system + devices;
}

std::optional<qint64> LinuxPowerSource::partnerPdoCurrentMilliamps(int portIndex, qint64 millivolts) const
{
    const QString partner = root_ + QStringLiteral("/class/typec/port%1-partner").arg(portIndex);
    const QString caps = partner + QStringLiteral("/usb_power_delivery/source-capabilities");
    std::optional<qint64> best;
    qint64 bestDistance = 500; // a measured voltage within half a volt of the advertised one
    for (const QString& pdo : sortedEntries(caps)) {
        if (!pdo.endsWith(QLatin1String(":fixed_supply")))
            continue;
        const QString dir = caps + QLatin1Char('/') + pdo;
        const auto voltage = readWithUnit(dir, QStringLiteral("voltage"), QStringLiteral("mV"));
        const auto current = readWithUnit(dir, QStringLiteral("maximum_current"), QStringLiteral("mA"));
        if (!voltage || !current || *current <= 0)
            continue;
        const qint64 distance = std::llabs(*voltage - millivolts);
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = *current;
        }
    }
    return best;
}

std::optional<QVariantMap> LinuxPowerSource::externalPowerAdapterDetails()
{
    const auto all = supplies();
    bool anyOnline = false;
    for (const auto& supply : all) {
        if (!supply.isExternal() || !readFlag(supply.dir, QStringLiteral("online")).value_or(false))
            continue;
        anyOnline = true;
        const auto microvolts = readInteger(supply.dir, QStringLiteral("voltage_now"));
        if (!microvolts || *microvolts <= 0)
            continue;
        QVariantMap details;
        const qint64 millivolts = *microvolts / 1000;
        details.insert(QStringLiteral("Voltage"), millivolts);
        std::optional<qint64> milliamps;
        if (const auto microamps = readInteger(supply.dir, QStringLiteral("current_max")); microamps && *microamps > 0)
            milliamps = *microamps / 1000;
        else if (const auto port = ucsiPortIndex(supply.name))
            milliamps = partnerPdoCurrentMilliamps(*port, millivolts);
        if (milliamps)
            details.insert(QStringLiteral("Current"), *milliamps);
        if (const auto usbType = readText(supply.dir, QStringLiteral("usb_type")))
            details.insert(QStringLiteral("UsbType"), selectedChoice(*usbType));
        return details;
    }
    if (anyOnline)
        return QVariantMap {}; // an adapter feeds the host, but it tells nothing about itself
    return std::nullopt;
}

std::optional<std::vector<PowerInputPort>> LinuxPowerSource::powerInputPorts()
{
    const QString typec = root_ + QStringLiteral("/class/typec");
    const bool haveTypec = QFileInfo(typec).isDir();
    const bool haveSupplies = QFileInfo(root_ + QStringLiteral("/class/power_supply")).isDir();
    if (!haveTypec && !haveSupplies)
        return std::nullopt;

    const auto all = supplies();
    std::vector<PowerInputPort> ports;

    static const QRegularExpression portName(QStringLiteral("^port(\\d+)$"));
    std::vector<std::pair<int, QString>> typecPorts;
    for (const QString& name : sortedEntries(typec)) {
        const auto match = portName.match(name);
        if (match.hasMatch())
            typecPorts.emplace_back(match.captured(1).toInt(), typec + QLatin1Char('/') + name);
    }
    std::sort(typecPorts.begin(), typecPorts.end());

    for (const auto& [index, dir] : typecPorts) {
        PowerInputPort port;
        port.type = QStringLiteral("USB-C");
        const bool partnerPresent = QFileInfo(typec + QStringLiteral("/port%1-partner").arg(index)).isDir()
            || QFileInfo(dir + QStringLiteral("/port%1-partner").arg(index)).isDir();
        port.connected = partnerPresent;
        const auto role = readText(dir, QStringLiteral("power_role"));
        const bool sinking = role && selectedChoice(*role) == QLatin1String("sink");

        const Supply* psy = nullptr;
        for (const auto& supply : all)
            if (ucsiPortIndex(supply.name) == index)
                psy = &supply;
        if (psy) {
            port.supplying = readFlag(psy->dir, QStringLiteral("online")).value_or(false);
            const auto microvolts = readInteger(psy->dir, QStringLiteral("voltage_now"));
            if (port.supplying && microvolts && *microvolts > 0) {
                const qint64 millivolts = *microvolts / 1000;
                std::optional<qint64> milliamps;
                if (const auto microamps = readInteger(psy->dir, QStringLiteral("current_max"));
                    microamps && *microamps > 0)
                    milliamps = *microamps / 1000;
                else
                    milliamps = partnerPdoCurrentMilliamps(index, millivolts);
                if (milliamps)
                    port.winningOptions.push_back({millivolts, millivolts * *milliamps / 1000});
            }
        } else {
            port.supplying = partnerPresent && sinking;
        }
        ports.push_back(std::move(port));
    }

    for (const auto& supply : all) {
        if (supply.type != QLatin1String("Mains"))
            continue;
        PowerInputPort port;
        port.type = QStringLiteral("AC adapter");
        port.connected = readFlag(supply.dir, QStringLiteral("online"));
        port.supplying = port.connected.value_or(false);
        ports.push_back(std::move(port));
    }
    return ports;
}

std::optional<QVariantMap> LinuxPowerSource::smartBatteryProperties()
{
    const auto battery = systemBattery();
    if (!battery)
        return std::nullopt;
    QVariantMap properties;
    if (const auto temp = readInteger(battery->dir, QStringLiteral("temp")))
        properties.insert(QStringLiteral("Temperature"), *temp * 10);
    for (const auto& [design, full] : {std::pair {QStringLiteral("energy_full_design"), QStringLiteral("energy_full")},
             std::pair {QStringLiteral("charge_full_design"), QStringLiteral("charge_full")}}) {
        const auto d = readInteger(battery->dir, design);
        if (!d)
            continue;
        properties.insert(QStringLiteral("DesignCapacity"), *d / 1000);
        if (const auto f = readInteger(battery->dir, full))
            properties.insert(QStringLiteral("NominalChargeCapacity"), *f / 1000);
        break;
    }
    return properties;
}

DeviceBatteryState LinuxPowerSource::deviceBatteryState()
{
    const auto battery = systemBattery();
    if (!battery)
        return DeviceBatteryState::unknown;
    const auto status = readText(battery->dir, QStringLiteral("status"));
    if (status == QLatin1String("Full"))
        return DeviceBatteryState::full;
    // "Not charging": on external power, held below full by a charge threshold.
    if (status == QLatin1String("Charging") || status == QLatin1String("Not charging"))
        return DeviceBatteryState::charging;
    if (status == QLatin1String("Discharging"))
        return DeviceBatteryState::unplugged;
    return DeviceBatteryState::unknown;
}

double LinuxPowerSource::deviceBatteryLevel()
{
    const auto battery = systemBattery();
    if (!battery)
        return -1;
    const auto capacity = capacityPair(battery->dir);
    if (!capacity || capacity->second <= 0 || capacity->first < 0)
        return -1;
    return std::min(1.0, static_cast<double>(capacity->first) / static_cast<double>(capacity->second));
}

void LinuxPowerSource::monitoringEnabledChanged(bool enabled)
{
    if (!enabled) {
        if (pollTimer_)
            pollTimer_->invalidate();
        pollTimer_.reset();
        if (events_ && eventsStarted_)
            events_->stop();
        eventsStarted_ = false;
        return;
    }
    lastState_ = deviceBatteryState();
    lastLevel_ = deviceBatteryLevel();
    if (!events_)
        events_ = std::make_unique<UdevPowerEventSource>();
    if (!eventsStarted_)
        eventsStarted_ = events_->start([this](const QString&) { checkForChanges(); });
    if (!pollTimer_ || !pollTimer_->isValid())
        pollTimer_ = Timer::scheduled(kPollInterval, true, [this]() { checkForChanges(); });
}

void LinuxPowerSource::checkForChanges()
{
    const auto state = deviceBatteryState();
    const double level = deviceBatteryLevel();
    const bool stateChanged = state != lastState_;
    const bool levelChanged = level != lastLevel_;
    lastState_ = state;
    lastLevel_ = level;
    if (stateChanged)
        emitChange(PowerSourceChange::batteryState);
    if (levelChanged)
        emitChange(PowerSourceChange::batteryLevel);
}

} // namespace voltaro
