/*
 * Checks the helpers behind the charging display, the remembered charge path, the device icons and
 * the shared state. The display helpers are plain functions, run mostly over tables of cases
 * without a fixture. The others keep state in the defaults store or in shared objects, so they run
 * under StoredHelpersTest with neutral services and captured console output. Within those tests
 * the order of calls matters: each step builds on what the previous ones recorded, and several
 * first check the state before anything is set.
 */
#include "common/charge_path_memory.h"
#include "common/charging_display_helpers.h"
#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/usb_power_reading.h"

#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace voltaro {
namespace {

// The cases fit a window of the interval plus 6 seconds, with the interval first held between 3
// and 60: 3 gives 9, 10 gives 16 and 120 gives 66. The far edge is already stale. An interval of 0
// or NaN falls back to the shortest window, and a sample dated in the future, with an age of -1,
// is not fresh.
TEST(ChargingDisplayHelpers, SampleFreshnessWindowFollowsTheInterval)
{
    const Date now = Date::fromReferenceSeconds(1000);
    struct Case {
        double interval;
        double age;
        bool fresh;
    };
    const Case cases[] = {
        {3, 8.9, true},
        {3, 9.0, false},
        {10, 15.9, true},
        {10, 16.0, false},
        {0, 8.9, true},
        {std::nan(""), 9.0, false},
        {120, 65.9, true},
        {120, 66.0, false},
        {3, -1.0, false},
    };
    for (const auto& c : cases) {
        const auto result = isSampleFresh(now, now.addingTimeInterval(-c.age), c.interval);
        EXPECT_EQ(result.fresh, c.fresh) << c.interval << " " << c.age;
        // A fractional age such as 8.9 need not survive the subtraction from 1000 bit for bit,
        // hence the tolerance.
        EXPECT_NEAR(result.age, c.age, 1e-9);
    }
}

// A level reads as the battery reports it, whatever the number of places: the whole percent of
// "76.9%" is the window's and the notices' "76%".
TEST(ChargingDisplayHelpers, BatteryLevelTextIsCutNotRounded)
{
    struct Case {
        double level;
        const char* whole;
        const char* tenths;
    };
    // Cutting alone would turn the third level into 76%, so a tiny shortfall has to be forgiven.
    // The second shows how little: 76.999 is still cut to 76.9%.
    const Case cases[] = {
        {76.95, "76%", "76.9%"},
        {76.999, "76%", "76.9%"},
        {77.0 - 1e-12, "77%", "77.0%"}, // an energy sum a hair below 77
        {100.0, "100%", "100.0%"},
        {0.04, "0%", "0.0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(batteryLevelText(c.level), QString::fromLatin1(c.whole));
        EXPECT_EQ(batteryLevelText(c.level, 1), QString::fromLatin1(c.tenths));
        // Without its percent sign the expected text is the whole number, which ties the integer
        // helper to the same cutting rule.
        EXPECT_EQ(wholeBatteryPercent(c.level), QString::fromLatin1(c.whole).chopped(1).toInt());
    }
}

TEST(ChargingDisplayHelpers, TargetReachedLabel)
{
    struct Case {
        std::int64_t limit;
        std::int64_t drop;
        std::optional<std::int64_t> level;
        bool base;
        const char* label;
    };
    // The target is the limit less the drop, and the drop is cut so that the target does not fall
    // below zero: 5 with a drop of 10 reads 5% − 5%. A level of 76 is at or under the target of
    // 77, so it counts as reached. Levels of 101 and -1 are outside the percent range and are
    // treated as unknown. With no effective drop the bracket is left out, as for the limit of -5.
    const Case cases[] = {
        {80, 3, 76, false, "Target Reached: 77% (80% − 3%)"},
        {80, 0, std::nullopt, false, "Target: 80%"},
        {80, 3, 78, true, "Base Target: 77% (80% − 3%)"},
        {80, 3, 101, false, "Target: 77% (80% − 3%)"},
        {80, 3, -1, false, "Target: 77% (80% − 3%)"},
        {5, 10, 0, false, "Target Reached: 0% (5% − 5%)"},
        {-5, 3, std::nullopt, false, "Target: -5%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(targetReachedLabel(c.limit, c.drop, c.level, c.base), QString::fromUtf8(c.label));
}

TEST(ChargingDisplayHelpers, SlashSeparatedPowerValues)
{
    struct Case {
        const char* text;
        std::optional<USBPowerReading> reading;
    };
    // Two fields are amps, then volts, and the watts are their product; a lone number is watts. A
    // third field is tolerated if it holds something, even "x", but an empty one or a fourth field
    // rejects the text. Readings above 300 W are refused, as 301 shows. Signs, leading zeros and
    // exponents are read as numbers, so ".5/2e1" is 0.5 A at 20 V, or 10 W. A negative value is
    // refused, but -0 passes.
    const Case cases[] = {
        {"2.5/20", USBPowerReading {20.0, 2.5, 50.0}},
        {"45", USBPowerReading {std::nullopt, std::nullopt, 45.0}},
        {" 1.5 / 5.0 /x", USBPowerReading {5.0, 1.5, 7.5}},
        {"301", std::nullopt},
        {"2.5/20/", std::nullopt},
        {"2.5//20", std::nullopt},
        {"1/2/3/4", std::nullopt},
        {"-1/20", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"20/20", std::nullopt}, // 400 W
        {"nan", std::nullopt},
        {"+2.5/20", USBPowerReading {20.0, 2.5, 50.0}},
        {"02.5/020", USBPowerReading {20.0, 2.5, 50.0}},
        {".5/2e1", USBPowerReading {20.0, 0.5, 10.0}},
        {"-0/5", USBPowerReading {5.0, -0.0, 0.0}},
        {"2.5./20", std::nullopt},
        {"2-5/20", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSlashSeparatedValues(QString::fromUtf8(c.text)), c.reading) << c.text;
}

TEST(ChargingDisplayHelpers, SlashSeparatedValuesReadAsTheCLocaleReadsThem)
{
    // Readings of every size and precision come out bit for bit as QString::toDouble has them.
    std::mt19937 random(7);
    // The seed is fixed, so a given build draws the same readings on each run and a failure can be
    // repeated.
    for (int i = 0; i < 20000; ++i) {
        const int digits = std::uniform_int_distribution(0, 17)(random);
        const double scale = std::pow(10.0, std::uniform_int_distribution(-3, 3)(random));
        // Up to 17 decimals, with a scale from a thousandth to a thousand, gives both very short
        // and very long digit strings. The volts keep to at most three decimals.
        const QString amps = QString::number(std::uniform_real_distribution(0.0, 5.0)(random) * scale, 'f', digits);
        const QString volts = QString::number(std::uniform_real_distribution(0.0, 30.0)(random), 'f', digits % 4);
        const auto reading = parseSlashSeparatedValues(amps + QLatin1Char('/') + volts);
        // The expected numbers are read back from the printed text, not taken from the drawn
        // values, because printing has already rounded those.
        const double a = amps.toDouble();
        const double v = volts.toDouble();
        // The scale can lift the current to thousands of amps, and 1000 A at 20 V is 20000 W. Such
        // readings must be refused, and there is then nothing left to compare.
        if (a * v > 300.0) {
            EXPECT_EQ(reading, std::nullopt) << amps.toStdString() << "/" << volts.toStdString();
            continue;
        }
        ASSERT_TRUE(reading) << amps.toStdString() << "/" << volts.toStdString();
        // Compared as bits, so that even the sign of a zero counts, which == on doubles would let
        // pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*reading->amps), std::bit_cast<std::uint64_t>(a)) << amps.toStdString();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*reading->volts), std::bit_cast<std::uint64_t>(v))
            << volts.toStdString();
    }
}

TEST(ChargingDisplayHelpers, PausedChargingExplanation)
{
    // The first argument decides alone when it is false: the charging is then not ours, whatever
    // the other two say. When it is true, either of the others is enough to make it ours.
    EXPECT_FALSE(explainPausedCharging(false, true, true).chargingIsOurs);
    EXPECT_TRUE(explainPausedCharging(true, true, false).chargingIsOurs);
    EXPECT_TRUE(explainPausedCharging(true, false, true).chargingIsOurs);
    const auto bypass = explainPausedCharging(true, false, false);
    EXPECT_FALSE(bypass.chargingIsOurs);
    EXPECT_EQ(bypass.reason, "pause is full-off (AAUT=0) — charging from elsewhere is a bypass");
}

// The capture is a member and so starts before the constructor body installs the services.
// Anything they printed would also show up in a test that expects silence.
class StoredHelpersTest : public test::VirtualTimeTest {
protected:
    StoredHelpersTest() { test::installNeutralServices(); }
    test::ConsoleCapture console_;
};

TEST_F(StoredHelpersTest, ChargePathMemoryRecordsAndClears)
{
    const QUuid dongle = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const QUuid other = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));

    // With no cut on record, clearing is silent; the console line belongs to a real removal.
    ChargePathMemory::clear("nothing recorded");
    EXPECT_TRUE(console_.lines().isEmpty());
    EXPECT_FALSE(ChargePathMemory::wasCutByUs({dongle}));

    // Stored as upper-case text without braces, yet matched against a QUuid, so the spelling of
    // the identifier does not matter.
    ChargePathMemory::recordCut(dongle.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(ChargePathMemory::wasCutByUs({dongle}));
    EXPECT_FALSE(ChargePathMemory::wasCutByUs({other}));
    // A cut tied to a known dongle needs that dongle among the candidates, so an empty list does
    // not match.
    EXPECT_FALSE(ChargePathMemory::wasCutByUs({}));

    // An unreadable identifier still records the cut, but no longer says whose it was. The other
    // dongle now matches, although it did not a moment ago.
    ChargePathMemory::recordCut(QStringLiteral("not a uuid"));
    EXPECT_TRUE(ChargePathMemory::wasCutByUs({other}));
    // Recording without an identifier also removes the stored one, so a stale dongle cannot be
    // blamed for the new cut.
    ChargePathMemory::recordCut(std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains("ChargePath.deviceUUID"));
    EXPECT_TRUE(ChargePathMemory::wasCutByUs({other}));

    ChargePathMemory::clear("user disconnect");
    // The whole console output is compared, which also shows that the recordCut calls above
    // printed nothing.
    EXPECT_EQ(console_.lines(), QStringList {"ChargePathMemory: cleared — user disconnect"});
    EXPECT_FALSE(UserDefaults::standard().contains("ChargePath.cutByUs"));
    EXPECT_FALSE(UserDefaults::standard().contains("ChargePath.recordedAt"));
}

TEST_F(StoredHelpersTest, CapabilitiesAndControlLabels)
{
    // Asked before any capabilities are set: even a mask of eight bits finds nothing.
    EXPECT_FALSE(deviceHasCapability(0xFF));
    setDeviceCapabilities(0b1010);
    EXPECT_TRUE(deviceHasCapability(0b0010));
    // Binary 1010 and 0101 share no bit. A mask of zero asks for nothing and is answered with
    // false, not true.
    EXPECT_FALSE(deviceHasCapability(0b0101));
    EXPECT_FALSE(deviceHasCapability(0));

    std::vector<UserInfo> posted;
    // Registered before the update so that its post is caught, and the token is held to the end of
    // the test.
    auto token = NotificationCenter::shared().addObserver(
        Notifications::controlVClabelObservers, [&](const Notification& n) { posted.push_back(n.userInfo); });
    updateControlLabel("volts", "");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].size(), 1u);
    // An empty text is a value in its own right: it is posted under its key, so a label can be
    // blanked.
    EXPECT_EQ(posted[0].get<QString>("volts"), QString(""));
}

TEST_F(StoredHelpersTest, DeviceIcons)
{
    const QSet<QString> images = {"ffd2", "ffd6", "FFD1"};
    // The set is captured by copy, so the lookup does not depend on this test's local variable if
    // it is called later.
    setImageAssetLookup([images](const QString& name) { return images.contains(name); });

    // The device name outranks the key: FFD1 has an image of its own, but this name leads to ffd2.
    EXPECT_EQ(iconKey(QString("FFD1"), QString("my voltaro c")), QString("ffd2"));
    EXPECT_EQ(iconKey(QString("ffd1"), std::nullopt), QString("ffd1"));
    EXPECT_EQ(iconKey(QString("ffaa"), std::nullopt), QString("ffd6"));
    // The result ffd5 is not among the images, so this mapping does not depend on the lookup.
    EXPECT_EQ(iconKey(QString("ffd8"), std::nullopt), QString("ffd5"));
    EXPECT_EQ(iconKey(QString("abcd"), std::nullopt), std::nullopt);
    EXPECT_EQ(iconKey(QString(""), std::nullopt), std::nullopt);
    // The search ignores case but returns the asset's own spelling, which is the one needed to
    // load it.
    EXPECT_EQ(existingImageName(QString("ffd1")), QString("FFD1"));

    // The long Bluetooth form is shortened to its four significant digits, FFAA, and then takes
    // the same path as the short form below.
    EXPECT_EQ(deviceIconName(QStringList {"0000FFAA-0000-1000-8000-00805F9B34FB"}, std::nullopt), QString("ffd6"));
    EXPECT_EQ(deviceIconName(QStringList {"FFAA"}, std::nullopt), QString("ffd6"));
    // FFGZ is not hexadecimal and leads to no icon, so the search moves on to the next entry.
    EXPECT_EQ(deviceIconName(QStringList {"FFGZ", "ffd6"}, std::nullopt), QString("ffd6"));
    EXPECT_EQ(deviceIconName(QStringList {}, std::nullopt), std::nullopt);

    const QUuid id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    // The overloads for a peripheral or a stored identifier end in the generic icon where the list
    // overload returns nothing, so their callers have an icon to show.
    EXPECT_EQ(deviceIconName(std::optional<PeripheralIconInfo>(PeripheralIconInfo {id, std::nullopt, {}})),
        genericDeviceIconName);
    EXPECT_EQ(deviceIconName(std::optional<PeripheralIconInfo>()), genericDeviceIconName);
    EXPECT_EQ(deviceIconName(id), genericDeviceIconName);

    // The same identifier gave the generic icon just above; only the device type remembered in the
    // settings makes the difference.
    SettingsStruct record;
    record.deviceAddress = id;
    record.deviceType = "ffd6";
    SettingsStore::shared().setSettings({record});
    EXPECT_EQ(deviceIconName(id), QString("ffd6"));
}

TEST_F(StoredHelpersTest, SharedStateStartsClearAndAnnouncesEveryWrite)
{
    auto& state = GlobalVoltaroState::shared();
    EXPECT_FALSE(state.isPdSupply.get());
    EXPECT_FALSE(state.manualSwitchModeEnabled.get());
    EXPECT_EQ(state.lastPowerState.get(), PowerState::waitingForChange);
    EXPECT_FALSE(state.manualSwitchPowerOn.get().has_value());

    int changes = 0;
    auto sub = state.subscribeToChanges([&] { ++changes; });
    // Subscribing by itself does not report the current state.
    EXPECT_EQ(changes, 0);
    state.isPdSupply = true;
    // Writing the same value again is announced too, so the three writes give three calls. A
    // subscriber cannot take a call to mean that something differs.
    state.isPdSupply = true;
    state.manualSwitchPowerOn = std::optional<bool>(false);
    EXPECT_EQ(changes, 3);
    // Dropping the subscription ends the calls: the write below changes the value, but the count
    // stays at 3.
    sub.reset();
    state.isPdSupply = false;
    EXPECT_EQ(changes, 3);
}

} // namespace
} // namespace voltaro
