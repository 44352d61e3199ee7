#include "platform/power/linux_power_source.h"

#include "support/sysfs_fixture.h"
#include "support/virtual_time.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

QString fixture(const QString& name)
{
    return test::sysfsFixture(name);
}

class FakeEventSource final : public PowerEventSource {
public:
    bool start(Handler onChange) override
    {
        handler = std::move(onChange);
        return true;
    }
    void stop() override { handler = nullptr; }
    void fire(const QString& supply)
    {
        if (handler)
            handler(supply);
    }
    Handler handler;
};

PowerSourceDescription onlyDescription(LinuxPowerSource& source)
{
    const auto list = source.powerSourceList();
    EXPECT_TRUE(list.has_value());
    if (!list || list->size() != 1)
        return {};
    return list->first().toMap();
}

// Integers stay integers (the battery code tells integer readings from floating-point ones).
void expectInteger(const QVariantMap& map, const QString& key, qint64 value)
{
    ASSERT_TRUE(map.contains(key)) << key.toStdString();
    EXPECT_EQ(map.value(key).typeId(), QMetaType::LongLong) << key.toStdString();
    EXPECT_EQ(map.value(key).toLongLong(), value) << key.toStdString();
}

class LinuxPowerSourceTest : public test::VirtualTimeTest { };

TEST_F(LinuxPowerSourceTest, LaptopOnBatteryWithAcpiAdapter)
{
    LinuxPowerSource source(fixture(QStringLiteral("laptop_bat0_ac")), std::make_unique<FakeEventSource>());
    const auto d = onlyDescription(source);
    EXPECT_EQ(d.value(QStringLiteral("Name")).toString(), QStringLiteral("BAT0"));
    EXPECT_EQ(d.value(QStringLiteral("Type")).toString(), QStringLiteral("InternalBattery"));
    EXPECT_EQ(d.value(QStringLiteral("Is Present")), QVariant(true));
    EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(false));
    EXPECT_EQ(d.value(QStringLiteral("Is Charged")), QVariant(false));
    EXPECT_EQ(d.value(QStringLiteral("Power Source State")).toString(), QStringLiteral("Battery Power"));
    expectInteger(d, QStringLiteral("Current Capacity"), 57);
    expectInteger(d, QStringLiteral("Max Capacity"), 100);
    expectInteger(d, QStringLiteral("Current"), -700); // 8.346 W at 11.922 V, discharging
    EXPECT_FALSE(d.contains(QStringLiteral("Temperature")));

    EXPECT_EQ(source.externalPowerAdapterDetails(), std::nullopt);
    const auto ports = source.powerInputPorts();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->size(), 1u);
    EXPECT_EQ(ports->at(0).type, QStringLiteral("AC adapter"));
    EXPECT_EQ(ports->at(0).connected, false);
    EXPECT_FALSE(ports->at(0).supplying);

    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    expectInteger(*gauge, QStringLiteral("DesignCapacity"), 57020);
    expectInteger(*gauge, QStringLiteral("NominalChargeCapacity"), 45120);
    EXPECT_FALSE(gauge->contains(QStringLiteral("Temperature")));

    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unplugged);
    EXPECT_DOUBLE_EQ(source.deviceBatteryLevel(), 0.57);
}

TEST_F(LinuxPowerSourceTest, UsbCLaptopReadsThePdContractAndPorts)
{
    LinuxPowerSource source(fixture(QStringLiteral("usbc_laptop")), std::make_unique<FakeEventSource>());
    const auto d = onlyDescription(source);
    EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(true));
    EXPECT_EQ(d.value(QStringLiteral("Power Source State")).toString(), QStringLiteral("AC Power"));
    expectInteger(d, QStringLiteral("Current Capacity"), 81);
    expectInteger(d, QStringLiteral("Current"), 2410);
    expectInteger(d, QStringLiteral("Temperature"), 3120); // 31.2 degrees in hundredths

    const auto adapter = source.externalPowerAdapterDetails();
    ASSERT_TRUE(adapter);
    expectInteger(*adapter, QStringLiteral("Voltage"), 20000);
    expectInteger(*adapter, QStringLiteral("Current"), 3250);
    EXPECT_FALSE(adapter->contains(QStringLiteral("Watts")));
    EXPECT_EQ(adapter->value(QStringLiteral("UsbType")).toString(), QStringLiteral("PD"));

    const auto ports = source.powerInputPorts();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->size(), 3u);
    EXPECT_EQ(ports->at(0).type, QStringLiteral("USB-C"));
    EXPECT_EQ(ports->at(0).connected, true);
    EXPECT_TRUE(ports->at(0).supplying);
    EXPECT_EQ(ports->at(0).winningOptions, (std::vector<PowerInputPort::Option> {{20000, 65000}}));
    EXPECT_EQ(ports->at(1).type, QStringLiteral("USB-C"));
    EXPECT_EQ(ports->at(1).connected, false);
    EXPECT_FALSE(ports->at(1).supplying);
    EXPECT_TRUE(ports->at(1).winningOptions.empty());
    EXPECT_EQ(ports->at(2).type, QStringLiteral("AC adapter"));
    EXPECT_TRUE(ports->at(2).supplying);

    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    expectInteger(*gauge, QStringLiteral("Temperature"), 3120);
    expectInteger(*gauge, QStringLiteral("DesignCapacity"), 3915);
    expectInteger(*gauge, QStringLiteral("NominalChargeCapacity"), 3626);
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::charging);
}

TEST_F(LinuxPowerSourceTest, ContractCurrentFallsBackToThePartnersAdvertisedCapability)
{
    const QString root = tempPath() + QStringLiteral("/sys");
    std::filesystem::copy(fixture(QStringLiteral("usbc_laptop")).toStdString(), root.toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/class/power_supply/ucsi-source-psy-USBC000:001/current_max")));
    LinuxPowerSource source(root, std::make_unique<FakeEventSource>());
    const auto adapter = source.externalPowerAdapterDetails();
    ASSERT_TRUE(adapter);
    expectInteger(*adapter, QStringLiteral("Current"), 3250); // the 20 V fixed supply of pd1
    EXPECT_EQ(source.powerInputPorts()->at(0).winningOptions, (std::vector<PowerInputPort::Option> {{20000, 65000}}));
}

TEST_F(LinuxPowerSourceTest, DesktopWithoutSystemBattery)
{
    LinuxPowerSource source(fixture(QStringLiteral("desktop_no_battery")), std::make_unique<FakeEventSource>());
    const auto d = onlyDescription(source);
    EXPECT_EQ(d.value(QStringLiteral("Type")).toString(), QStringLiteral("DeviceBattery")); // the mouse
    EXPECT_FALSE(d.contains(QStringLiteral("Power Source State")));
    EXPECT_FALSE(d.contains(QStringLiteral("Current Capacity")));
    EXPECT_EQ(source.smartBatteryProperties(), std::nullopt);
    EXPECT_EQ(source.externalPowerAdapterDetails(), std::nullopt);
    ASSERT_TRUE(source.powerInputPorts());
    EXPECT_TRUE(source.powerInputPorts()->empty());
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unknown);
    EXPECT_EQ(source.deviceBatteryLevel(), -1);

    LinuxPowerSource nothing(tempPath() + QStringLiteral("/no-sysfs"), std::make_unique<FakeEventSource>());
    EXPECT_EQ(nothing.powerSourceList(), std::nullopt);
    EXPECT_EQ(nothing.powerInputPorts(), std::nullopt);
}

TEST_F(LinuxPowerSourceTest, UnreadableValuesAreAbsentNeverZero)
{
    LinuxPowerSource source(fixture(QStringLiteral("broken_battery")), std::make_unique<FakeEventSource>());
    const auto d = onlyDescription(source);
    QStringList keys = d.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList {QStringLiteral("Is Present"), QStringLiteral("Name"), QStringLiteral("Type")}));
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unknown);
    EXPECT_EQ(source.deviceBatteryLevel(), -1);
    EXPECT_EQ(source.externalPowerAdapterDetails(), std::nullopt);
    const auto ports = source.powerInputPorts();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->size(), 1u);
    EXPECT_EQ(ports->at(0).connected, std::nullopt);
    EXPECT_FALSE(ports->at(0).supplying);
    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->keys(), QStringList {QStringLiteral("DesignCapacity")});
}

void writeAttribute(const QString& path, const QByteArray& value)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(value + '\n');
}

TEST_F(LinuxPowerSourceTest, ChangeEventsAndThePollReportStateAndLevel)
{
    const QString root = tempPath() + QStringLiteral("/sys");
    std::filesystem::copy(fixture(QStringLiteral("laptop_bat0_ac")).toStdString(), root.toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    auto events = std::make_unique<FakeEventSource>();
    auto* eventSource = events.get();
    LinuxPowerSource source(root, std::move(events));
    std::vector<PowerSourceChange> changes;
    auto subscription = source.observeChanges([&](PowerSourceChange c) { changes.push_back(c); });

    EXPECT_FALSE(eventSource->handler) << "nothing is watched before monitoring is on";
    source.setBatteryMonitoringEnabled(true);
    ASSERT_TRUE(eventSource->handler);

    // Plugged in: the adapter goes online, the battery starts charging and gains a percent.
    const QString bat = root + QStringLiteral("/class/power_supply/BAT0/");
    writeAttribute(root + QStringLiteral("/class/power_supply/AC/online"), "1");
    writeAttribute(bat + QStringLiteral("status"), "Charging");
    writeAttribute(bat + QStringLiteral("capacity"), "58");
    eventSource->fire(QStringLiteral("AC"));
    EXPECT_EQ(changes, (std::vector {PowerSourceChange::batteryState, PowerSourceChange::batteryLevel}));
    EXPECT_EQ(
        onlyDescription(source).value(QStringLiteral("Power Source State")).toString(), QStringLiteral("AC Power"));

    // A repeated event without a change reports nothing.
    changes.clear();
    eventSource->fire(QStringLiteral("BAT0"));
    EXPECT_TRUE(changes.empty());

    // A battery that raises no event for a new percent is caught by the poll.
    writeAttribute(bat + QStringLiteral("capacity"), "59");
    advance(LinuxPowerSource::kPollInterval - 1);
    EXPECT_TRUE(changes.empty());
    advance(1);
    EXPECT_EQ(changes, std::vector {PowerSourceChange::batteryLevel});

    // Switched off: no events, no poll.
    changes.clear();
    source.setBatteryMonitoringEnabled(false);
    EXPECT_FALSE(eventSource->handler);
    writeAttribute(bat + QStringLiteral("capacity"), "60");
    advance(LinuxPowerSource::kPollInterval * 2);
    EXPECT_TRUE(changes.empty());
}

} // namespace
