/*
 * Runs LinuxPowerSource over directory trees laid out like Linux sysfs and checks what it makes of
 * them: battery descriptions, gauge values, adapter details, ports, and the combined state and
 * level. A source takes a tree's root and an event source, here a fake whose events the test
 * raises by hand. Tests that change attributes work on a copy under a temporary path, so the
 * shared fixtures stay as they are. Change reports follow one order: subscribe, switch monitoring
 * on, write attributes, then raise an event or advance the virtual clock to the poll. Table tests
 * build a new tree and source per row.
 */
#include "platform/power/linux_power_source.h"

#include "support/sysfs_fixture.h"
#include "support/virtual_time.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

QString fixture(const QString& name)
{
    return test::sysfsFixture(name);
}

// Keeps the handler it is given and calls it synchronously from fire(), so a test can check the
// reported changes on the very next line. The source under test owns the fake; a test that raises
// events keeps a raw pointer, valid while that source lives.
class FakeEventSource final : public PowerEventSource {
public:
    bool start(Handler onChange) override
    {
        handler = std::move(onChange);
        return true;
    }
    // Clearing the handler makes its emptiness the sign that nothing is being watched, which the
    // monitoring test checks directly.
    void stop() override { handler = nullptr; }
    void fire(const QString& supply)
    {
        // Without a handler the event is dropped, as calling an empty std::function would throw.
        if (handler)
            handler(supply);
    }
    Handler handler;
};

// Returns a value, so it can't use the ASSERT macros, which need a void function. A missing list
// is recorded as a failure here; a list of another size comes back as an empty map, and the
// caller's checks for expected keys then fail.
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
    // Leaves this helper, not the calling test, so one missing key doesn't hide the results for
    // the keys after it.
    ASSERT_TRUE(map.contains(key)) << key.toStdString();
    // The type is checked apart from the value because toLongLong() would also convert a double or
    // a numeric string, and the comparison below would still pass.
    EXPECT_EQ(map.value(key).typeId(), QMetaType::LongLong) << key.toStdString();
    EXPECT_EQ(map.value(key).toLongLong(), value) << key.toStdString();
}

// The virtual clock lets the poll be tested to the last tick before it is due, without real
// waiting.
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

    // The offline adapter still counts as a port below, but it gives no adapter details.
    EXPECT_EQ(source.externalPowerAdapterDetails(), std::nullopt);
    const auto ports = source.powerInputPorts();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->size(), 1u);
    EXPECT_EQ(ports->at(0).type, QStringLiteral("AC adapter"));
    // An optional bool, compared with false on purpose: EXPECT_FALSE on the optional itself would
    // also accept "not known", which is a different answer (see the broken battery test).
    EXPECT_EQ(ports->at(0).connected, false);
    EXPECT_FALSE(ports->at(0).supplying);

    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    // This battery reports energy, so the gauge capacities are in mWh: energy_full of 45120000 µWh
    // gives 45120. A battery that reports charge gives mAh under the same keys.
    expectInteger(*gauge, QStringLiteral("DesignCapacity"), 57020);
    expectInteger(*gauge, QStringLiteral("NominalChargeCapacity"), 45120);
    EXPECT_FALSE(gauge->contains(QStringLiteral("Temperature")));

    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unplugged);
    // The description's 57 of 100, as a fraction from 0 to 1.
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
    // The contract is given as voltage and current, and no wattage is made up from them here. The
    // power shows in the port's winning option instead: 20000 mV * 3250 mA / 1000 = 65000 mW.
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
    // An empty connector keeps its place in the list, so indexes stay tied to the connectors: port
    // 0 holds the charger, port 1 is free, and the AC adapter follows the USB-C ports.
    EXPECT_EQ(ports->at(1).connected, false);
    EXPECT_FALSE(ports->at(1).supplying);
    EXPECT_TRUE(ports->at(1).winningOptions.empty());
    EXPECT_EQ(ports->at(2).type, QStringLiteral("AC adapter"));
    // More than one port can supply at once: the USB-C charger and the adapter entry are both
    // online in this tree.
    EXPECT_TRUE(ports->at(2).supplying);

    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    expectInteger(*gauge, QStringLiteral("Temperature"), 3120);
    // A battery that reports charge, so this is mAh (3915000 µAh), where the first laptop's figure
    // was mWh.
    expectInteger(*gauge, QStringLiteral("DesignCapacity"), 3915);
    expectInteger(*gauge, QStringLiteral("NominalChargeCapacity"), 3626);
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::charging);
}

TEST_F(LinuxPowerSourceTest, ContractCurrentFallsBackToThePartnersAdvertisedCapability)
{
    const QString root = tempPath() + QStringLiteral("/sys");
    // Links are copied as links instead of being followed, so the copy keeps the shape of the
    // original tree. Working on a copy matters because the next step deletes a file.
    std::filesystem::copy(fixture(QStringLiteral("usbc_laptop")).toStdString(), root.toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // With current_max gone, 3250 mA can't come from the supply itself and has to be found in the
    // charger's capability list.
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
    // A peripheral's battery says nothing about what powers the computer, so the key is missing
    // instead of naming a source.
    EXPECT_FALSE(d.contains(QStringLiteral("Power Source State")));
    EXPECT_FALSE(d.contains(QStringLiteral("Current Capacity")));
    EXPECT_EQ(source.smartBatteryProperties(), std::nullopt);
    EXPECT_EQ(source.externalPowerAdapterDetails(), std::nullopt);
    // An empty list means that the tree was read and has no power inputs. It differs from the
    // nullopt below, which means there was no tree to read.
    ASSERT_TRUE(source.powerInputPorts());
    EXPECT_TRUE(source.powerInputPorts()->empty());
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unknown);
    // -1 stands for "no level"; 0 would read as an empty battery.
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
    // Comparing the whole key set catches a reading that turned into a made-up 0, which checking
    // for expected keys would miss. Sorting first keeps the check independent of the map's order.
    EXPECT_EQ(keys, (QStringList {QStringLiteral("Is Present"), QStringLiteral("Name"), QStringLiteral("Type")}));
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unknown);
    EXPECT_EQ(source.deviceBatteryLevel(), -1);
    EXPECT_EQ(source.externalPowerAdapterDetails(), std::nullopt);
    const auto ports = source.powerInputPorts();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->size(), 1u);
    // The third answer besides true and false: whether the adapter is connected can't be told.
    // Such a port doesn't count as supplying.
    EXPECT_EQ(ports->at(0).connected, std::nullopt);
    EXPECT_FALSE(ports->at(0).supplying);
    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    // One unreadable value doesn't discard the rest: the gauge still exists and holds the one
    // capacity that could be read.
    EXPECT_EQ(gauge->keys(), QStringList {QStringLiteral("DesignCapacity")});
}

// Overwrites one attribute and ends it with a newline, as sysfs does. Truncating keeps the tail of
// a longer old value from surviving, and closing the file on return flushes it, so the next
// reading sees the new value.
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
    // Taken before the move, since the unique_ptr is empty afterwards. The source must outlive
    // each use of this pointer.
    auto* eventSource = events.get();
    LinuxPowerSource source(root, std::move(events));
    std::vector<PowerSourceChange> changes;
    // Declared after both the source and the vector it fills, so it is destroyed first and no
    // report can reach a vector that is gone.
    auto subscription = source.observeChanges([&](PowerSourceChange c) { changes.push_back(c); });

    EXPECT_FALSE(eventSource->handler) << "nothing is watched before monitoring is on";
    source.setBatteryMonitoringEnabled(true);
    ASSERT_TRUE(eventSource->handler);

    // Plugged in: the adapter goes online, the battery starts charging and gains a percent.
    const QString bat = root + QStringLiteral("/class/power_supply/BAT0/");
    writeAttribute(root + QStringLiteral("/class/power_supply/AC/online"), "1");
    writeAttribute(bat + QStringLiteral("status"), "Charging");
    writeAttribute(bat + QStringLiteral("capacity"), "58");
    // The event comes after the three writes, so one reading sees them together. It names the
    // adapter, yet the battery's new state and level are reported too: an event prompts a fresh
    // look at the whole, not just at the supply it names.
    eventSource->fire(QStringLiteral("AC"));
    EXPECT_EQ(changes, (std::vector {PowerSourceChange::batteryState, PowerSourceChange::batteryLevel}));
    EXPECT_EQ(
        onlyDescription(source).value(QStringLiteral("Power Source State")).toString(), QStringLiteral("AC Power"));

    // A repeated event without a change reports nothing.
    changes.clear();
    // Reports come from comparing with the last values, not from the event itself: state and level
    // are as they were at the previous event.
    eventSource->fire(QStringLiteral("BAT0"));
    EXPECT_TRUE(changes.empty());

    // A battery that raises no event for a new percent is caught by the poll.
    writeAttribute(bat + QStringLiteral("capacity"), "59");
    // No virtual time has passed since monitoring was switched on, so the poll is due after
    // exactly one interval. One tick less must report nothing, and the last tick must bring the
    // change.
    advance(LinuxPowerSource::kPollInterval - 1);
    EXPECT_TRUE(changes.empty());
    advance(1);
    EXPECT_EQ(changes, std::vector {PowerSourceChange::batteryLevel});

    // Switched off: no events, no poll.
    changes.clear();
    source.setBatteryMonitoringEnabled(false);
    EXPECT_FALSE(eventSource->handler);
    writeAttribute(bat + QStringLiteral("capacity"), "60");
    // Two full intervals, so a poll timer left running would have fired and reported the 60.
    advance(LinuxPowerSource::kPollInterval * 2);
    EXPECT_TRUE(changes.empty());
}

// ---- Real batteries and adapters that the first readings got wrong ----

// A change to one attribute of a copied fixture tree: a new value, or none to remove it.
struct Edit {
    QString path; // under the tree's root
    // nullopt deletes the path, which tests a missing attribute; an empty array would leave a file
    // that has no value in it.
    std::optional<QByteArray> value;
};

// Adds edited copies of the fixture trees, so a test states just how its case differs from a known
// machine.
class EditedTreeTest : public LinuxPowerSourceTest {
protected:
    // Copies a fixture tree, applies the edits in order and returns the new root. A failed edit is
    // recorded with its path but doesn't stop the row, because a function that returns a value
    // can't use ASSERT.
    QString copy(const QString& name, const std::vector<Edit>& edits = {})
    {
        // The counter gives each call its own directory (/sys-1, /sys-2 and so on), so a row of a
        // table test doesn't inherit the edits of the row before.
        const QString root = test::copySysfsFixture(name, tempPath() + QStringLiteral("/sys-%1").arg(++copies_));
        for (const auto& edit : edits) {
            const QString path = root + QLatin1Char('/') + edit.path;
            if (edit.value)
                EXPECT_TRUE(test::writeSysfsAttribute(path, *edit.value)) << path.toStdString();
            else
                EXPECT_TRUE(QFile::remove(path)) << path.toStdString();
        }
        return root;
    }

private:
    // Starts at 0 for each test, since GoogleTest builds a new fixture object per test.
    int copies_ = 0;
};

// These paths are relative to a tree's root and have no leading slash; copy() puts the slash in.
// Code that writes to a tree directly has to add it too.
const QString kBat0 = QStringLiteral("class/power_supply/BAT0/");
// The second battery of the dual battery laptop, but the sole system battery of usbc_laptop, which
// is why the single battery tables edit BAT1.
const QString kBat1 = QStringLiteral("class/power_supply/BAT1/");
// The supply of the first USB-C connector: its online, voltage and current decide what port 0
// reports.
const QString kUsbC1 = QStringLiteral("class/power_supply/ucsi-source-psy-USBC000:001/");
// Removing this cuts the charger off from its capability list. copy() deletes with QFile::remove,
// which takes a file or a link but not a directory with contents.
const QString kPartnerPd = QStringLiteral("class/typec/port0/port0-partner/usb_power_delivery");
const QString kPdo20V = QStringLiteral("class/usb_power_delivery/pd1/source-capabilities/4:fixed_supply/");

TEST_F(EditedTreeTest, TwoBatteriesReadAsOneAndBothAreFollowed)
{
    const QString root = copy(QStringLiteral("dual_battery_laptop"));
    auto events = std::make_unique<FakeEventSource>();
    auto* eventSource = events.get();
    LinuxPowerSource source(root, std::move(events));

    // 20.66 + 20.62 Wh of 22.95 + 68.72 Wh: 45 %, not BAT0's 90 %. BAT1 discharging makes the pair
    // discharge, whatever the idle BAT0 ("Unknown") says.
    const auto d = onlyDescription(source);
    EXPECT_EQ(d.value(QStringLiteral("Name")).toString(), QStringLiteral("BAT0+BAT1"));
    EXPECT_EQ(d.value(QStringLiteral("Type")).toString(), QStringLiteral("InternalBattery"));
    // For a pair the capacities are summed energy in mWh, not percentages: 20660 + 20620 = 41280
    // of 22950 + 68720 = 91670. Averaging the percentages, 90 and 30, would give 60 % instead of
    // 45 %, as the batteries differ in size.
    expectInteger(d, QStringLiteral("Current Capacity"), 41280);
    expectInteger(d, QStringLiteral("Max Capacity"), 91670);
    expectInteger(d, QStringLiteral("Current"), -856); // 9.8 W at 11.45 V from BAT1, none from BAT0
    // What times the summed current gives the batteries' power: BAT1's voltage, as BAT0 gives none.
    expectInteger(d, QStringLiteral("Voltage"), 11450);
    EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(false));
    EXPECT_EQ(d.value(QStringLiteral("Power Source State")).toString(), QStringLiteral("Battery Power"));
    // The unrounded ratio, about 0.4503; a level rounded to 0.45 would fail this comparison.
    EXPECT_DOUBLE_EQ(source.deviceBatteryLevel(), 41280000.0 / 91670000.0);
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unplugged);
    const auto gauge = source.smartBatteryProperties();
    ASSERT_TRUE(gauge);
    expectInteger(*gauge, QStringLiteral("DesignCapacity"), 96000);
    expectInteger(*gauge, QStringLiteral("NominalChargeCapacity"), 91670);

    // A change of the second battery is relayed like one of the first.
    std::vector<PowerSourceChange> changes;
    auto subscription = source.observeChanges([&](PowerSourceChange c) { changes.push_back(c); });
    source.setBatteryMonitoringEnabled(true);
    // BAT1 drops from 20.62 to 19.9 Wh, which takes the pair from about 45.0 % to 44.2 %. The
    // status is untouched, so a level change alone is expected.
    ASSERT_TRUE(test::writeSysfsAttribute(root + QLatin1Char('/') + kBat1 + QStringLiteral("energy_now"), "19900000"));
    eventSource->fire(QStringLiteral("BAT1"));
    EXPECT_EQ(changes, std::vector {PowerSourceChange::batteryLevel});

    changes.clear();
    ASSERT_TRUE(test::writeSysfsAttribute(root + QStringLiteral("/class/power_supply/AC/online"), "1"));
    ASSERT_TRUE(test::writeSysfsAttribute(root + QLatin1Char('/') + kBat1 + QStringLiteral("status"), "Charging"));
    // The energies are the same as at the last event, so this time the state alone is reported.
    eventSource->fire(QStringLiteral("BAT1"));
    EXPECT_EQ(changes, std::vector {PowerSourceChange::batteryState});
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::charging);
}

TEST_F(EditedTreeTest, AnEmptyBayIsListedButTheBatteryInUseIsRead)
{
    const QString root = copy(QStringLiteral("bat0_absent"));
    auto events = std::make_unique<FakeEventSource>();
    auto* eventSource = events.get();
    LinuxPowerSource source(root, std::move(events));

    const auto list = source.powerSourceList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    // The battery in use comes first although BAT0 sorts before BAT1, so a reader that takes the
    // first entry gets the one with readings.
    const auto used = list->at(0).toMap();
    EXPECT_EQ(used.value(QStringLiteral("Name")).toString(), QStringLiteral("BAT1"));
    expectInteger(used, QStringLiteral("Current Capacity"), 64);
    EXPECT_EQ(used.value(QStringLiteral("Is Charging")), QVariant(true));
    const auto empty = list->at(1).toMap();
    EXPECT_EQ(empty.value(QStringLiteral("Name")).toString(), QStringLiteral("BAT0"));
    EXPECT_EQ(empty.value(QStringLiteral("Is Present")), QVariant(false));
    EXPECT_FALSE(empty.contains(QStringLiteral("Current Capacity")));
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::charging);
    // The empty bay has no part in the level: counting it as a battery at 0 would pull 0.64 down.
    EXPECT_DOUBLE_EQ(source.deviceBatteryLevel(), 0.64);

    std::vector<PowerSourceChange> changes;
    auto subscription = source.observeChanges([&](PowerSourceChange c) { changes.push_back(c); });
    source.setBatteryMonitoringEnabled(true);
    ASSERT_TRUE(test::writeSysfsAttribute(root + QStringLiteral("/class/power_supply/AC/online"), "0"));
    ASSERT_TRUE(test::writeSysfsAttribute(root + QLatin1Char('/') + kBat1 + QStringLiteral("status"), "Discharging"));
    ASSERT_TRUE(test::writeSysfsAttribute(root + QLatin1Char('/') + kBat1 + QStringLiteral("capacity"), "63"));
    eventSource->fire(QStringLiteral("BAT1"));
    EXPECT_EQ(changes, (std::vector {PowerSourceChange::batteryState, PowerSourceChange::batteryLevel}));
    EXPECT_EQ(source.deviceBatteryState(), DeviceBatteryState::unplugged);
}

// The level in the description and the device level agree, a reading above full being full.
TEST_F(EditedTreeTest, LevelsAboveFullAreFullAndNoLevelIsNoLevel)
{
    struct Row {
        const char* name;
        QString fixture;
        std::vector<Edit> edits;
        // none means that the description must have no capacity at all.
        std::optional<std::pair<qint64, qint64>> capacity; // Current, Max
        double level;
    };
    // Without a percentage the level comes from energy or charge, held at full. 46000 mWh against
    // a full 45120 reads as 45120 of 45120, and 3700 mAh against 3626 as 3626 of 3626, so the
    // level stops at 1.0. A battery that gives just a coarse capacity_level has no number to
    // report, hence -1.
    const std::vector<Row> rows {
        {"capacity above 100", QStringLiteral("laptop_bat0_ac"), {{kBat0 + QStringLiteral("capacity"), "104"}},
            std::pair<qint64, qint64> {100, 100}, 1.0},
        {"energy above full, no capacity", QStringLiteral("laptop_bat0_ac"),
            {{kBat0 + QStringLiteral("capacity"), std::nullopt}, {kBat0 + QStringLiteral("energy_now"), "46000000"}},
            std::pair<qint64, qint64> {45120, 45120}, 1.0},
        {"charge above full, no capacity", QStringLiteral("usbc_laptop"),
            {{kBat1 + QStringLiteral("capacity"), std::nullopt}, {kBat1 + QStringLiteral("charge_now"), "3700000"}},
            std::pair<qint64, qint64> {3626, 3626}, 1.0},
        {"only capacity_level", QStringLiteral("capacity_level_only"), {}, std::nullopt, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinuxPowerSource source(copy(row.fixture, row.edits), std::make_unique<FakeEventSource>());
        const auto d = onlyDescription(source);
        if (row.capacity) {
            expectInteger(d, QStringLiteral("Current Capacity"), row.capacity->first);
            expectInteger(d, QStringLiteral("Max Capacity"), row.capacity->second);
        } else {
            EXPECT_FALSE(d.contains(QStringLiteral("Current Capacity")));
        }
        EXPECT_DOUBLE_EQ(source.deviceBatteryLevel(), row.level);
    }
}

// The state is the kernel's: "Not charging" on an adapter (a charge threshold, or a supply too weak
// to charge from) is neither charging nor charged, whatever the level. Only "Unknown" is read from
// the current's sign; an idle battery that says nothing is full from 90 %.
TEST_F(EditedTreeTest, TheKernelsStateIsReadAndUnknownFollowsTheCurrent)
{
    struct Row {
        QByteArray status;
        QByteArray capacity;
        // The sign matters for "Unknown" alone. In the "Discharging" row the value is positive,
        // and the status still wins.
        std::optional<QByteArray> microamps; // current_now; none removes it
        bool adapter;
        // On an adapter, "charging" also covers a battery that is plugged in but neither full nor
        // taking charge. That is why rows expect this state together with an "Is Charging" of
        // false.
        DeviceBatteryState state;
        std::optional<bool> charging; // "Is Charging"; none: no flags at all
        bool charged;
    };
    // The "Unknown" rows step through the current: 1500 mA in is charging, 900 mA out is unplugged
    // even on the adapter, and 20 mA is small enough to count as idle. An idle battery at 81 % is
    // not full, at 99 % it is. With no current to go by, the adapter decides: offline means the
    // battery is in use, online leaves the state unknown.
    const std::vector<Row> rows {
        {"Not charging", "81", "0", true, DeviceBatteryState::charging, false, false},
        {"Not charging", "95", "0", true, DeviceBatteryState::charging, false, false},
        {"Not charging", "60", "2410000", true, DeviceBatteryState::charging, false, false},
        {"Charging", "81", "2410000", true, DeviceBatteryState::charging, true, false},
        {"Full", "100", "0", true, DeviceBatteryState::full, false, true},
        {"Discharging", "81", "2410000", false, DeviceBatteryState::unplugged, false, false},
        {"Unknown", "81", "1500000", true, DeviceBatteryState::charging, true, false},
        {"Unknown", "81", "-900000", true, DeviceBatteryState::unplugged, false, false},
        {"Unknown", "81", "20000", true, DeviceBatteryState::charging, false, false},
        {"Unknown", "99", "0", true, DeviceBatteryState::full, false, true},
        {"Unknown", "81", std::nullopt, true, DeviceBatteryState::unknown, std::nullopt, false},
        {"Unknown", "81", std::nullopt, false, DeviceBatteryState::unplugged, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status.toStdString() + " at " + row.capacity.toStdString() + "%, "
            + row.microamps.value_or("no").toStdString() + " uA" + (row.adapter ? " on AC" : ""));
        // The tree has two supplies, the adapter and the USB-C charger. Both get the same value,
        // as one left online would still count as external power.
        const QByteArray online = row.adapter ? "1" : "0";
        LinuxPowerSource source(
            copy(QStringLiteral("usbc_laptop"),
                {{kBat1 + QStringLiteral("status"), row.status}, {kBat1 + QStringLiteral("capacity"), row.capacity},
                    {kBat1 + QStringLiteral("current_now"), row.microamps},
                    {QStringLiteral("class/power_supply/ACAD/online"), online},
                    {kUsbC1 + QStringLiteral("online"), online}}),
            std::make_unique<FakeEventSource>());
        EXPECT_EQ(source.deviceBatteryState(), row.state);
        const auto d = onlyDescription(source);
        if (row.charging) {
            EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(*row.charging));
            EXPECT_EQ(d.value(QStringLiteral("Is Charged")), QVariant(row.charged));
        } else {
            EXPECT_FALSE(d.contains(QStringLiteral("Is Charging")));
            EXPECT_FALSE(d.contains(QStringLiteral("Is Charged")));
        }
        // This follows the supplies and not the battery: the row that draws 900 mA on the adapter
        // is "unplugged" by state but still on AC Power.
        EXPECT_EQ(d.value(QStringLiteral("Power Source State")).toString(),
            row.adapter ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
    }
}

// Two batteries read as one state the way the desktop's power daemon combines them for its display
// device: a battery that says nothing does not hide a full one beside it on mains.
TEST_F(EditedTreeTest, TwoBatteriesStatesCombine)
{
    struct Row {
        QByteArray bat0;
        std::optional<QByteArray> bat0Power; // power_now, µW; none removes it
        QByteArray bat1;
        std::optional<QByteArray> ac; // none: the adapter's online cannot be read
        DeviceBatteryState state;
        std::optional<bool> charging;
        bool charged;
    };
    // The state isn't taken from the pair's 45 %. An idle BAT0 at 90 % passes for full, so with a
    // full BAT1 the pair is full, even when neither BAT0's power nor the adapter can be read.
    // Swapped, the idle BAT1 at 30 % is not full and holds the pair back. "Not charging" next to
    // "Full" isn't full either, and one charging battery outweighs a discharging one.
    const std::vector<Row> rows {
        // BAT0 idle at 90 %, BAT1 at 30 % (the fixture's levels; the pair is at 45 %).
        {"Unknown", "0", "Full", "1", DeviceBatteryState::full, false, true},
        {"Unknown", std::nullopt, "Full", std::nullopt, DeviceBatteryState::full, false, true},
        {"Full", "0", "Unknown", "1", DeviceBatteryState::charging, false, false}, // BAT1 idle at 30 %
        {"Unknown", "0", "Charging", "1", DeviceBatteryState::charging, true, false},
        {"Unknown", "0", "Discharging", "0", DeviceBatteryState::unplugged, false, false},
        {"Not charging", "0", "Full", "1", DeviceBatteryState::charging, false, false},
        {"Full", "0", "Full", "1", DeviceBatteryState::full, false, true},
        {"Charging", "9800000", "Discharging", "1", DeviceBatteryState::charging, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(
            row.bat0.toStdString() + " + " + row.bat1.toStdString() + ", AC " + row.ac.value_or("?").toStdString());
        // BAT1's power is fixed at 0, so an "Unknown" BAT1 is idle and judged by its level, with
        // no current to hint at a direction.
        LinuxPowerSource source(
            copy(QStringLiteral("dual_battery_laptop"),
                {{kBat0 + QStringLiteral("status"), row.bat0}, {kBat0 + QStringLiteral("power_now"), row.bat0Power},
                    {kBat1 + QStringLiteral("status"), row.bat1}, {kBat1 + QStringLiteral("power_now"), "0"},
                    {QStringLiteral("class/power_supply/AC/online"), row.ac}}),
            std::make_unique<FakeEventSource>());
        EXPECT_EQ(source.deviceBatteryState(), row.state);
        const auto d = onlyDescription(source);
        // Checked in both directions: a row without an expected flag fails if the source gives
        // one.
        ASSERT_EQ(d.contains(QStringLiteral("Is Charging")), row.charging.has_value());
        if (row.charging) {
            EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(*row.charging));
            EXPECT_EQ(d.value(QStringLiteral("Is Charged")), QVariant(row.charged));
        }
    }
}

// The plug and unplug detection reads "Power Source State": one supply online anywhere is external
// power, whichever it is, so a charger on a USB-C port never reads as running on battery.
TEST_F(EditedTreeTest, AnyOnlineSupplyIsExternalPower)
{
    struct Row {
        QByteArray mains;
        QByteArray usbC;
        bool external;
    };
    // Each supply is online alone once, so neither can be the one that counts. Both online
    // together is covered by the adapter rows of the kernel state test.
    for (const auto& row : std::vector<Row> {{"0", "1", true}, {"1", "0", true}, {"0", "0", false}}) {
        SCOPED_TRACE("mains " + row.mains.toStdString() + ", USB-C " + row.usbC.toStdString());
        LinuxPowerSource source(copy(QStringLiteral("usbc_laptop"),
                                    {{QStringLiteral("class/power_supply/ACAD/online"), row.mains},
                                        {kUsbC1 + QStringLiteral("online"), row.usbC}}),
            std::make_unique<FakeEventSource>());
        EXPECT_EQ(onlyDescription(source).value(QStringLiteral("Power Source State")).toString(),
            row.external ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
    }
}

// current_max is the driver's reading of the charger's capability list, not the contract.
TEST_F(EditedTreeTest, AdapterCurrentComesFromTheContractNotCurrentMax)
{
    struct Row {
        const char* name;
        std::vector<Edit> edits;
        qint64 millivolts;
        qint64 milliamps;
    };
    // The rows walk down the order of sources: the capability that fits the contract's voltage,
    // then current_now, then current_max. At 20 V the fixed supply gives 3250 mA; at 11 V the
    // programmable range of 3.3-21 V gives 3000 mA. In the last row a present current of 0 tells
    // nothing about the contract, so current_max is used.
    const std::vector<Row> rows {
        {"65 W charger whose current_max reads 5.8 A", {{kUsbC1 + QStringLiteral("current_max"), "5800000"}}, 20000,
            3250},
        {"programmable contract at 11 V",
            {{kUsbC1 + QStringLiteral("voltage_now"), "11000000"}, {kUsbC1 + QStringLiteral("current_max"), "5800000"}},
            11000, 3000},
        {"no capabilities: the present current",
            {{kPartnerPd, std::nullopt}, {kUsbC1 + QStringLiteral("current_now"), "3000000"},
                {kUsbC1 + QStringLiteral("current_max"), "5800000"}},
            20000, 3000},
        {"nothing else: current_max", {{kPartnerPd, std::nullopt}, {kUsbC1 + QStringLiteral("current_now"), "0"}},
            20000, 3250},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinuxPowerSource source(copy(QStringLiteral("usbc_laptop"), row.edits), std::make_unique<FakeEventSource>());
        const auto adapter = source.externalPowerAdapterDetails();
        ASSERT_TRUE(adapter);
        expectInteger(*adapter, QStringLiteral("Voltage"), row.millivolts);
        expectInteger(*adapter, QStringLiteral("Current"), row.milliamps);
        // The port must tell the same contract as the adapter details. For the 11 V row that is
        // 11000 mV * 3000 mA / 1000 = 33000 mW.
        EXPECT_EQ(source.powerInputPorts()->at(0).winningOptions,
            (std::vector<PowerInputPort::Option> {{row.millivolts, row.millivolts * row.milliamps / 1000}}));
    }
}

// The supply's name runs the controller and the connector number together, so the connector is the
// part after the controller's own name: USBC000:001 is connector 1 of USBC000:00. Taking the
// digits as one number would give the contract to the wrong port.
TEST_F(LinuxPowerSourceTest, UcsiSuppliesBelongToTheirControllersConnector)
{
    LinuxPowerSource source(fixture(QStringLiteral("two_ucsi_controllers")), std::make_unique<FakeEventSource>());
    const auto ports = source.powerInputPorts();
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(ports->at(i).connected, false) << i;
        EXPECT_FALSE(ports->at(i).supplying) << i;
    }
    // ucsi-source-psy-USBC000:011 is connector 1 of USBC000:01: port2.
    EXPECT_EQ(ports->at(2).connected, true);
    EXPECT_TRUE(ports->at(2).supplying);
    // 15000 mV * 3000 mA / 1000 = 45000 mW; the adapter details below must give the same voltage
    // and current.
    EXPECT_EQ(ports->at(2).winningOptions, (std::vector<PowerInputPort::Option> {{15000, 45000}}));
    const auto adapter = source.externalPowerAdapterDetails();
    ASSERT_TRUE(adapter);
    expectInteger(*adapter, QStringLiteral("Voltage"), 15000);
    expectInteger(*adapter, QStringLiteral("Current"), 3000);
}

// Values no hardware gives, run under the undefined-behaviour sanitizer: whatever cannot be
// computed is absent.
TEST_F(EditedTreeTest, AbsurdValuesAreAbsent)
{
    struct Row {
        const char* name;
        QString fixture;
        std::vector<Edit> edits;
        // A function per row, because the cases differ in which keys go missing and which survive.
        std::function<void(LinuxPowerSource&)> check;
    };
    const std::vector<Row> rows {
        {"temperature times ten", QStringLiteral("usbc_laptop"),
            {{kBat1 + QStringLiteral("temp"), "922337203685477581"}},
            [](LinuxPowerSource& source) {
                // Tenths of a degree become hundredths by multiplying by ten: 922337203685477581 *
                // 10 is 3 above the largest 64-bit integer.
                EXPECT_FALSE(onlyDescription(source).contains(QStringLiteral("Temperature")));
                EXPECT_FALSE(source.smartBatteryProperties()->contains(QStringLiteral("Temperature")));
            }},
        {"millivolts times milliamps", QStringLiteral("usbc_laptop"),
            {{kUsbC1 + QStringLiteral("voltage_now"), "9223372036854775807"}},
            [](LinuxPowerSource& source) {
                // Dividing the largest µV value by 1000 is harmless, so the voltage stays.
                // Multiplying it by the current in mA overflows, so the port loses its option
                // while the adapter keeps its reading.
                expectInteger(*source.externalPowerAdapterDetails(), QStringLiteral("Voltage"), 9223372036854775);
                EXPECT_TRUE(source.powerInputPorts()->at(0).winningOptions.empty());
            }},
        {"capability millivolts", QStringLiteral("usbc_laptop"),
            {{kUsbC1 + QStringLiteral("current_max"), std::nullopt},
                {kPdo20V + QStringLiteral("voltage"), "-9223372036854775808mV"}},
            [](LinuxPowerSource& source) {
                // The 20 V entry is unusable; the programmable range 3.3-21 V still holds 20 V.
                expectInteger(*source.externalPowerAdapterDetails(), QStringLiteral("Current"), 3000);
            }},
        {"battery current from power over voltage", QStringLiteral("laptop_bat0_ac"),
            {{kBat0 + QStringLiteral("power_now"), "9223372036854775807"},
                {kBat0 + QStringLiteral("voltage_now"), "1"}},
            [](LinuxPowerSource& source) {
                // Current is power over voltage: 9223372036854775807 µW over 1 µV is that many
                // amperes, which no longer fits 64 bits once turned into mA.
                EXPECT_FALSE(onlyDescription(source).contains(QStringLiteral("Current")));
            }},
        {"energy summed over two batteries", QStringLiteral("dual_battery_laptop"),
            {{kBat0 + QStringLiteral("energy_full"), "9000000000000000000"},
                {kBat1 + QStringLiteral("energy_full"), "9000000000000000000"}},
            [](LinuxPowerSource& source) {
                // Falls back to the batteries' own percentages (90 and 30).
                const auto d = onlyDescription(source);
                // The two full energies add up to 18 * 10^18, past the 64-bit limit of about 9.22
                // * 10^18. The percentages are summed instead, 90 + 30 = 120 of 2 * 100, a plain
                // average of 60 %.
                expectInteger(d, QStringLiteral("Current Capacity"), 120);
                expectInteger(d, QStringLiteral("Max Capacity"), 200);
                // The percentages can't stand in for a capacity, so the gauge has no total to give
                // and leaves the key out.
                EXPECT_FALSE(source.smartBatteryProperties()->contains(QStringLiteral("NominalChargeCapacity")));
            }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinuxPowerSource source(copy(row.fixture, row.edits), std::make_unique<FakeEventSource>());
        row.check(source);
    }
}

} // namespace
