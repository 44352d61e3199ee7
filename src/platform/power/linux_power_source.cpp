#include "platform/power/linux_power_source.h"

#include "platform/power/udev_power_event_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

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

// Sysfs values are whatever a driver put there: arithmetic on them is checked, and a result out of
// range counts as no reading.
std::optional<qint64> checkedAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

std::optional<qint64> checkedMul(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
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
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

struct Supply {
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

std::vector<Supply> readSupplies(const QString& root)
{
    std::vector<Supply> result;
    const QString base = root + QStringLiteral("/class/power_supply");
    for (const QString& name : sortedEntries(base)) {
        Supply supply;
        supply.name = name;
        supply.dir = base + QLatin1Char('/') + name;
        supply.type = readText(supply.dir, QStringLiteral("type")).value_or(QString());
        result.push_back(std::move(supply));
    }
    return result;
}

std::optional<bool> externalPowerOnline(const std::vector<Supply>& all)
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

// ---- Batteries ----

// notCharging: on external power, neither charging nor full (a charge threshold holds it, or the
// supply is too weak to charge from).
enum class ChargeState { unknown, charging, discharging, full, notCharging };

// A level as a fraction: the kernel's percent (scale 1), or energy or charge now over full in
// micro-units (scale 1000, shown in milli-units). `now` never exceeds `full`.
struct Capacity {
    enum class Kind { percent, energy, charge };
    Kind kind;
    qint64 now;
    qint64 full;
    double fraction() const { return static_cast<double>(now) / static_cast<double>(full); }
};

// Now over full; a reading above full (a gauge that has not relearnt its full capacity) is full.
std::optional<Capacity> readCapacityPair(
    const QString& dir, const QString& now, const QString& full, Capacity::Kind kind)
{
    const auto n = readInteger(dir, now);
    const auto f = readInteger(dir, full);
    if (!n || !f || *f <= 0 || *n < 0)
        return std::nullopt;
    return Capacity {kind, std::min(*n, *f), *f};
}

struct BatteryLevels {
    std::optional<Capacity> percent; // the kernel's own capacity, clamped to 0...100
    std::optional<Capacity> energy;
    std::optional<Capacity> charge;

    // The battery on its own: the kernel's percent first, else energy, else charge.
    std::optional<Capacity> best() const { return percent ? percent : energy ? energy : charge; }
};

BatteryLevels readLevels(const QString& dir)
{
    BatteryLevels levels;
    if (const auto capacity = readInteger(dir, QStringLiteral("capacity")); capacity && *capacity >= 0)
        levels.percent = Capacity {Capacity::Kind::percent, std::min<qint64>(*capacity, 100), 100};
    levels.energy
        = readCapacityPair(dir, QStringLiteral("energy_now"), QStringLiteral("energy_full"), Capacity::Kind::energy);
    levels.charge
        = readCapacityPair(dir, QStringLiteral("charge_now"), QStringLiteral("charge_full"), Capacity::Kind::charge);
    return levels;
}

// Several batteries as one: energy summed over energy full, else charge over charge full, else
// the mean of their percentages. Every battery must have a level.
std::optional<Capacity> combine(const std::vector<BatteryLevels>& batteries)
{
    if (batteries.empty())
        return std::nullopt;
    if (batteries.size() == 1)
        return batteries.front().best();
    const auto sum
        = [&](std::optional<Capacity> BatteryLevels::*member, Capacity::Kind kind) -> std::optional<Capacity> {
        Capacity total {kind, 0, 0};
        for (const auto& battery : batteries) {
            const auto& part = battery.*member;
            if (!part)
                return std::nullopt;
            const auto now = checkedAdd(total.now, part->now);
            const auto full = checkedAdd(total.full, part->full);
            if (!now || !full)
                return std::nullopt;
            total.now = *now;
            total.full = *full;
        }
        return total;
    };
    if (auto energy = sum(&BatteryLevels::energy, Capacity::Kind::energy))
        return energy;
    if (auto charge = sum(&BatteryLevels::charge, Capacity::Kind::charge))
        return charge;
    Capacity mean {Capacity::Kind::percent, 0, 0};
    for (const auto& battery : batteries) {
        const auto best = battery.best();
        if (!best)
            return std::nullopt;
        mean.now += std::llround(best->fraction() * 100.0);
        mean.full += 100;
    }
    return mean;
}

// A battery current of at most this many mA either way is no flow: gauges read a few mA of noise.
constexpr double kIdleMilliamps = 50.0;
// The level from which a battery that says nothing counts as full.
constexpr double kFullFraction = 0.9;

// The state of one system battery, as the kernel says it. Only where the status says nothing
// ("Unknown", or none) does the current's sign tell: charging or discharging; else, as the desktop
// power daemon counts such a battery, full from 90 %, and below that not charging when the current
// is about zero or unknown when there is no current reading.
ChargeState systemBatteryState(
    const std::optional<QString>& status, std::optional<double> rawMilliamps, const std::optional<Capacity>& level)
{
    if (status == QLatin1String("Charging"))
        return ChargeState::charging;
    if (status == QLatin1String("Discharging"))
        return ChargeState::discharging;
    if (status == QLatin1String("Full"))
        return ChargeState::full;
    if (status == QLatin1String("Not charging"))
        return ChargeState::notCharging;
    if (rawMilliamps && *rawMilliamps > kIdleMilliamps)
        return ChargeState::charging;
    if (rawMilliamps && *rawMilliamps < -kIdleMilliamps)
        return ChargeState::discharging;
    if (level && level->fraction() >= kFullFraction)
        return ChargeState::full;
    return rawMilliamps ? ChargeState::notCharging : ChargeState::unknown;
}

// Several batteries as one state, by the rules of the desktop power daemon's display device: one
// charging makes it charging, else one discharging makes it discharging; all full is full; else
// one held below full makes it not charging. What is left is batteries that say nothing (next to
// full ones): on external power at the fully-charged threshold they are full, without external
// power discharging, else unknown.
ChargeState combinedState(
    const std::vector<ChargeState>& states, const std::optional<Capacity>& level, std::optional<bool> external)
{
    if (states.empty())
        return ChargeState::unknown;
    const auto any = [&](ChargeState s) { return std::find(states.begin(), states.end(), s) != states.end(); };
    if (any(ChargeState::charging))
        return ChargeState::charging;
    if (any(ChargeState::discharging))
        return ChargeState::discharging;
    if (std::all_of(states.begin(), states.end(), [](ChargeState s) { return s == ChargeState::full; }))
        return ChargeState::full;
    if (any(ChargeState::notCharging))
        return ChargeState::notCharging;
    if (external == true && level && level->fraction() >= kFullFraction)
        return ChargeState::full;
    if (external == false)
        return ChargeState::discharging;
    return ChargeState::unknown;
}

ChargeState deviceBatteryStatus(const std::optional<QString>& status)
{
    if (status == QLatin1String("Charging"))
        return ChargeState::charging;
    if (status == QLatin1String("Discharging"))
        return ChargeState::discharging;
    if (status == QLatin1String("Full"))
        return ChargeState::full;
    return ChargeState::unknown;
}

// One battery current in mA as the kernel gives it (current_now, else power_now over voltage_now).
std::optional<double> rawBatteryMilliamps(const QString& dir)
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
    const double milliamps = *microamps / 1000.0;
    if (!std::isfinite(milliamps) || std::fabs(milliamps) >= 9.0e18)
        return std::nullopt;
    return milliamps;
}

// The current signed by the direction the state reports (many drivers give its size only).
std::optional<qint64> signedMilliamps(std::optional<double> milliamps, ChargeState state)
{
    if (!milliamps)
        return std::nullopt;
    double value = *milliamps;
    if (state == ChargeState::discharging)
        value = -std::fabs(value);
    else if (state == ChargeState::charging)
        value = std::fabs(value);
    return static_cast<qint64>(std::llround(value));
}

// Tenths of a degree to hundredths.
std::optional<qint64> batteryTemperature(const QString& dir)
{
    const auto temp = readInteger(dir, QStringLiteral("temp"));
    return temp ? checkedMul(*temp, 10) : std::nullopt;
}

// One battery, or the present system batteries read as one.
struct BatteryReading {
    QStringList names;
    bool system = false;
    std::optional<bool> present;
    ChargeState state = ChargeState::unknown;
    std::optional<Capacity> capacity;
    std::optional<qint64> currentMilliamps;
    // The voltage that times the current gives the batteries' power (one battery: its own).
    std::optional<qint64> millivolts;
    std::optional<qint64> temperature; // hundredths of a degree C
    std::optional<bool> externalPower;
};

std::vector<Supply> presentSystemBatteries(const std::vector<Supply>& all)
{
    std::vector<Supply> present;
    for (const auto& supply : all)
        if (supply.isSystemBattery() && readFlag(supply.dir, QStringLiteral("present")) != false)
            present.push_back(supply);
    return present;
}

BatteryReading readSystemBatteries(const std::vector<Supply>& all)
{
    BatteryReading reading;
    reading.system = true;
    reading.externalPower = externalPowerOnline(all);
    const auto batteries = presentSystemBatteries(all);
    std::vector<BatteryLevels> levels;
    std::vector<ChargeState> states;
    bool currentOutOfRange = false;
    bool kernelNotCharging = false;
    // The batteries' power in mW, summed while each battery with a current gives its voltage.
    std::optional<double> milliwatts = 0.0;
    for (const auto& battery : batteries) {
        reading.names << battery.name;
        if (readFlag(battery.dir, QStringLiteral("present")) == true)
            reading.present = true;
        levels.push_back(readLevels(battery.dir));
        const auto status = readText(battery.dir, QStringLiteral("status"));
        const auto raw = rawBatteryMilliamps(battery.dir);
        const auto state = systemBatteryState(status, raw, levels.back().best());
        states.push_back(state);
        // The kernel says "Not charging" only with a charger attached.
        kernelNotCharging = kernelNotCharging || status == QLatin1String("Not charging");
        if (const auto current = signedMilliamps(raw, state); current && !currentOutOfRange) {
            reading.currentMilliamps
                = reading.currentMilliamps ? checkedAdd(*reading.currentMilliamps, *current) : current;
            currentOutOfRange = !reading.currentMilliamps;
            const auto microvolts = readInteger(battery.dir, QStringLiteral("voltage_now"));
            if (microvolts && *microvolts > 0 && milliwatts)
                *milliwatts += static_cast<double>(*current) * static_cast<double>(*microvolts) / 1e6;
            else
                milliwatts.reset();
            if (microvolts && *microvolts > 0 && batteries.size() == 1)
                reading.millivolts = *microvolts / 1000;
        }
        if (const auto temperature = batteryTemperature(battery.dir))
            reading.temperature = std::max(reading.temperature.value_or(*temperature), *temperature);
    }
    if (batteries.size() > 1 && milliwatts && reading.currentMilliamps && *reading.currentMilliamps != 0
        && !currentOutOfRange)
        reading.millivolts = std::llround(*milliwatts / static_cast<double>(*reading.currentMilliamps) * 1000.0);
    reading.capacity = combine(levels);
    if (!reading.externalPower && kernelNotCharging)
        reading.externalPower = true;
    reading.state = combinedState(states, reading.capacity, reading.externalPower);
    // Without an adapter reading, the batteries' direction tells; a battery that is merely idle
    // does not.
    if (!reading.externalPower && reading.state != ChargeState::unknown && reading.state != ChargeState::notCharging)
        reading.externalPower = reading.state != ChargeState::discharging;
    return reading;
}

BatteryReading readDeviceBattery(const Supply& battery)
{
    BatteryReading reading;
    reading.names << battery.name;
    reading.present = readFlag(battery.dir, QStringLiteral("present"));
    reading.state = deviceBatteryStatus(readText(battery.dir, QStringLiteral("status")));
    reading.capacity = readLevels(battery.dir).best();
    reading.currentMilliamps = signedMilliamps(rawBatteryMilliamps(battery.dir), reading.state);
    reading.temperature = batteryTemperature(battery.dir);
    return reading;
}

PowerSourceDescription describe(const BatteryReading& reading)
{
    PowerSourceDescription d;
    d.insert(QStringLiteral("Name"), reading.names.join(QLatin1Char('+')));
    d.insert(
        QStringLiteral("Type"), reading.system ? QStringLiteral("InternalBattery") : QStringLiteral("DeviceBattery"));
    if (reading.present)
        d.insert(QStringLiteral("Is Present"), *reading.present);
    if (reading.state != ChargeState::unknown) {
        d.insert(QStringLiteral("Is Charging"), reading.state == ChargeState::charging);
        d.insert(QStringLiteral("Is Charged"), reading.state == ChargeState::full);
    }
    if (reading.system && reading.externalPower)
        d.insert(QStringLiteral("Power Source State"),
            *reading.externalPower ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
    if (reading.currentMilliamps)
        d.insert(QStringLiteral("Current"), *reading.currentMilliamps);
    if (reading.millivolts)
        d.insert(QStringLiteral("Voltage"), *reading.millivolts);
    if (const auto& capacity = reading.capacity) {
        const qint64 scale = capacity->kind == Capacity::Kind::percent ? 1 : 1000;
        d.insert(QStringLiteral("Current Capacity"), capacity->now / scale);
        d.insert(QStringLiteral("Max Capacity"), capacity->full / scale);
    }
    if (reading.temperature)
        d.insert(QStringLiteral("Temperature"), *reading.temperature);
    return d;
}

// ---- USB-C ports ----

// A type-C port and the connector it is on: the kernel numbers ports across all controllers, and
// each controller registers its connectors (counted from 1) in order.
struct TypecPort {
    int index = 0;
    QString dir;
    QString controller; // the controller's device folder, resolved
    int connector = 0;

    QString partnerDir() const { return dir + QStringLiteral("/port%1-partner").arg(index); }
};

std::vector<TypecPort> readTypecPorts(const QString& root)
{
    static const QRegularExpression portName(QStringLiteral("^port(\\d+)$"));
    const QString typec = root + QStringLiteral("/class/typec");
    std::vector<TypecPort> ports;
    for (const QString& name : sortedEntries(typec)) {
        const auto match = portName.match(name);
        if (!match.hasMatch())
            continue;
        TypecPort port;
        port.index = match.captured(1).toInt();
        port.dir = typec + QLatin1Char('/') + name;
        // <controller>/typec/portN
        QDir controller(QFileInfo(port.dir).canonicalFilePath());
        if (controller.cdUp() && controller.cdUp())
            port.controller = controller.absolutePath();
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const TypecPort& a, const TypecPort& b) { return a.index < b.index; });
    std::map<QString, int> connectors;
    for (auto& port : ports)
        port.connector = ++connectors[port.controller];
    return ports;
}

// The UCSI driver names a connector's supply "ucsi-source-psy-" + the controller's device name +
// the connector number (unpadded), and links it to the controller as "device".
const TypecPort* portOfSupply(const Supply& supply, const std::vector<TypecPort>& ports)
{
    static const QString prefix = QStringLiteral("ucsi-source-psy-");
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!supply.name.startsWith(prefix))
        return nullptr;
    const QString controller = QFileInfo(supply.dir + QStringLiteral("/device")).canonicalFilePath();
    if (controller.isEmpty())
        return nullptr;
    const QString deviceName = QFileInfo(controller).fileName();
    const QString rest = supply.name.mid(prefix.size());
    if (!rest.startsWith(deviceName) || !digits.match(rest.mid(deviceName.size())).hasMatch())
        return nullptr;
    const int connector = rest.mid(deviceName.size()).toInt();
    for (const auto& port : ports)
        if (port.controller == controller && port.connector == connector)
            return &port;
    return nullptr;
}

const Supply* supplyOfPort(const TypecPort& port, const std::vector<Supply>& all)
{
    const std::vector<TypecPort> one {port};
    for (const auto& supply : all)
        if (portOfSupply(supply, one))
            return &supply;
    return nullptr;
}

// The maximum current of the partner's source capability at the present voltage: a fixed supply
// within half a volt of it, else a programmable range that holds it.
std::optional<qint64> partnerPdoMilliamps(const TypecPort& port, qint64 millivolts)
{
    const QString caps = port.partnerDir() + QStringLiteral("/usb_power_delivery/source-capabilities");
    std::optional<qint64> fixed;
    std::optional<qint64> programmable;
    qint64 bestDistance = 500;
    for (const QString& pdo : sortedEntries(caps)) {
        const QString dir = caps + QLatin1Char('/') + pdo;
        const auto current = readWithUnit(dir, QStringLiteral("maximum_current"), QStringLiteral("mA"));
        if (!current || *current <= 0)
            continue;
        if (pdo.endsWith(QLatin1String(":fixed_supply"))) {
            const auto voltage = readWithUnit(dir, QStringLiteral("voltage"), QStringLiteral("mV"));
            if (!voltage || *voltage <= 0)
                continue;
            const qint64 distance = std::max(*voltage, millivolts) - std::min(*voltage, millivolts);
            if (distance <= bestDistance) {
                bestDistance = distance;
                fixed = *current;
            }
        } else if (pdo.endsWith(QLatin1String(":programmable_supply")) && !programmable) {
            const auto low = readWithUnit(dir, QStringLiteral("minimum_voltage"), QStringLiteral("mV"));
            const auto high = readWithUnit(dir, QStringLiteral("maximum_voltage"), QStringLiteral("mV"));
            if (low && high && *low <= millivolts && millivolts <= *high)
                programmable = *current;
        }
    }
    return fixed ? fixed : programmable;
}

// The current an external supply offers. A supply's current_max is what the driver last took
// from the charger's capability list (its last entry, which a programmable one garbles, or the
// largest fixed one), not the contract: the partner's capability at the present voltage comes
// first, then the supply's present current, then current_max.
std::optional<qint64> adapterMilliamps(const Supply& supply, const std::vector<TypecPort>& ports, qint64 millivolts)
{
    if (const auto* port = portOfSupply(supply, ports))
        if (const auto pdo = partnerPdoMilliamps(*port, millivolts))
            return pdo;
    for (const auto& name : {QStringLiteral("current_now"), QStringLiteral("current_max")})
        if (const auto microamps = readInteger(supply.dir, name); microamps && *microamps > 0)
            return *microamps / 1000;
    return std::nullopt;
}

} // namespace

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

std::optional<QVariantList> LinuxPowerSource::powerSourceList()
{
    if (!QFileInfo(root_ + QStringLiteral("/class/power_supply")).isDir())
        return std::nullopt;
    const auto all = readSupplies(root_);
    QVariantList system;
    QVariantList devices;
    if (!presentSystemBatteries(all).empty())
        system.append(describe(readSystemBatteries(all)));
    for (const auto& supply : all) {
        if (!supply.isBattery())
            continue;
        if (!supply.isSystemBattery()) {
            devices.append(describe(readDeviceBattery(supply)));
        } else if (readFlag(supply.dir, QStringLiteral("present")) == false) {
            // An empty battery bay: listed, but it has nothing to report.
            PowerSourceDescription empty;
            empty.insert(QStringLiteral("Name"), supply.name);
            empty.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
            empty.insert(QStringLiteral("Is Present"), false);
            system.append(empty);
        }
    }
    return system + devices;
}

std::optional<QVariantMap> LinuxPowerSource::externalPowerAdapterDetails()
{
    const auto all = readSupplies(root_);
    const auto ports = readTypecPorts(root_);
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
        if (const auto milliamps = adapterMilliamps(supply, ports, millivolts))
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

    const auto all = readSupplies(root_);
    const auto typecPorts = readTypecPorts(root_);
    std::vector<PowerInputPort> ports;

    for (const auto& typecPort : typecPorts) {
        PowerInputPort port;
        port.type = QStringLiteral("USB-C");
        const bool partnerPresent = QFileInfo(typec + QStringLiteral("/port%1-partner").arg(typecPort.index)).isDir()
            || QFileInfo(typecPort.partnerDir()).isDir();
        port.connected = partnerPresent;
        const auto role = readText(typecPort.dir, QStringLiteral("power_role"));
        const bool sinking = role && selectedChoice(*role) == QLatin1String("sink");

        if (const Supply* psy = supplyOfPort(typecPort, all)) {
            port.supplying = readFlag(psy->dir, QStringLiteral("online")).value_or(false);
            const auto microvolts = readInteger(psy->dir, QStringLiteral("voltage_now"));
            if (port.supplying && microvolts && *microvolts > 0) {
                const qint64 millivolts = *microvolts / 1000;
                if (const auto milliamps = adapterMilliamps(*psy, typecPorts, millivolts))
                    if (const auto microwatts = checkedMul(millivolts, *milliamps))
                        port.winningOptions.push_back({millivolts, *microwatts / 1000});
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
    const auto batteries = presentSystemBatteries(readSupplies(root_));
    if (batteries.empty())
        return std::nullopt;
    QVariantMap properties;
    std::optional<qint64> temperature;
    for (const auto& battery : batteries)
        if (const auto t = batteryTemperature(battery.dir))
            temperature = std::max(temperature.value_or(*t), *t);
    if (temperature)
        properties.insert(QStringLiteral("Temperature"), *temperature);
    // Design and full-charge capacity summed over the batteries, in the unit they all report.
    const auto total = [&](const QString& name) -> std::optional<qint64> {
        qint64 sum = 0;
        for (const auto& battery : batteries) {
            const auto value = readInteger(battery.dir, name);
            const auto next = value ? checkedAdd(sum, *value) : std::nullopt;
            if (!next)
                return std::nullopt;
            sum = *next;
        }
        return sum;
    };
    for (const auto& [design, full] : {std::pair {QStringLiteral("energy_full_design"), QStringLiteral("energy_full")},
             std::pair {QStringLiteral("charge_full_design"), QStringLiteral("charge_full")}}) {
        const auto d = total(design);
        if (!d)
            continue;
        properties.insert(QStringLiteral("DesignCapacity"), *d / 1000);
        if (const auto f = total(full))
            properties.insert(QStringLiteral("NominalChargeCapacity"), *f / 1000);
        break;
    }
    return properties;
}

DeviceBatteryState LinuxPowerSource::deviceBatteryState()
{
    const auto all = readSupplies(root_);
    if (presentSystemBatteries(all).empty())
        return DeviceBatteryState::unknown;
    const auto reading = readSystemBatteries(all);
    switch (reading.state) {
    case ChargeState::charging:
        return DeviceBatteryState::charging;
    case ChargeState::notCharging:
        // The device state says whether the host is plugged in: plugged in and not full.
        return reading.externalPower == false ? DeviceBatteryState::unplugged : DeviceBatteryState::charging;
    case ChargeState::discharging:
        return DeviceBatteryState::unplugged;
    case ChargeState::full:
        return DeviceBatteryState::full;
    case ChargeState::unknown:
        break;
    }
    return DeviceBatteryState::unknown;
}

double LinuxPowerSource::deviceBatteryLevel()
{
    const auto all = readSupplies(root_);
    if (presentSystemBatteries(all).empty())
        return -1;
    const auto capacity = readSystemBatteries(all).capacity;
    return capacity ? capacity->fraction() : -1;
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
