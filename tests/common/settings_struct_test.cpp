/*
 * Checks the settings record by itself, without the store: its JSON form first, then the rules
 * that judge and repair its values. Encoding leaves out absent optional fields and refuses numbers
 * that are not finite, and decoding is strict about required keys and types. Values that decode
 * but lie outside their range are the business of validate, which reports the first broken rule,
 * and migrate, which repairs the record so that it validates afterwards. Both report on the
 * console, and so does an assignment to the power mode, so the tests compare console lines as well
 * as values.
 */
#include "common/settings_struct.h"

#include "platform/format/json.h"
#include "support/virtual_time.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace voltaro {
namespace {

using Json = nlohmann::json;

// Written in lower case on purpose: encoding gives upper case, so the tests can see that the text
// is normalised.
const QUuid kAddress = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));

TEST(SettingsStructJson, DefaultRecordOmitsOptionalsAndRoundTrips)
{
    const SettingsStruct record;
    const Json encoded = record.toJson();
    EXPECT_EQ(encoded.size(), 40u); // 51 fields, 11 optional ones absent
    EXPECT_FALSE(encoded.contains("deviceAddress"));
    EXPECT_FALSE(encoded.contains("compactStatusCardOrder"));
    // One list for each day of the week, present even when the day has no entries.
    EXPECT_EQ(encoded["weekScheduleArray"].size(), 7u);
    EXPECT_EQ(encoded["devicePowerProfiles"][0]["name"], "This device");
    EXPECT_EQ(encoded["devicePowerProfiles"][0]["data"][0].size(), 3u); // amps, volts, thermalLevel absent

    EXPECT_EQ(SettingsStruct::fromJson(encoded), record);
}

TEST(SettingsStructJson, FullRecordKeepsDatesUuidsAndNestedRecords)
{
    SettingsStruct record;
    record.deviceAddress = kAddress;
    record.lastConnectedDeviceUUID = kAddress;
    // Dates are stored as seconds from a reference date; the half second shows that the fraction
    // is kept.
    record.schedulerPauseUntil = Date::fromReferenceSeconds(794826000.5);
    // Only one day gets an entry, so a decoder that shifted or merged the days would not give an
    // equal record.
    record.weekScheduleArray[3].push_back(
        ScheduleTimeStruct {QStringLiteral("Target: 07:30"), 7, 30, 50, 95, true, false, true, true});
    record.oneTimeScheduleOccurrence
        = OneTimeOccurrence {0, 3, 7, 30, 50, 95, Date::fromReferenceSeconds(794900000.0), kAddress, true};
    // This point has its optional values set, while the default point before it leaves them out,
    // so one round trip covers both forms.
    record.devicePowerProfiles[0].data.push_back(ChargeStruct {60, 0.5, 30.0, 2.0, 15.0, 1});
    record.compactStatusCardOrder = QStringList {QStringLiteral("power"), QStringLiteral("temperature")};
    record.passthroughZeroCurrentStrikes = 2;
    record.fleetStopDeviceID = QStringLiteral("device-1");

    const Json encoded = record.toJson();
    EXPECT_EQ(encoded["deviceAddress"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_DOUBLE_EQ(encoded["schedulerPauseUntil"].get<double>(), 794826000.5);
    EXPECT_EQ(encoded["oneTimeScheduleOccurrence"]["deviceAddress"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_TRUE(encoded["oneTimeScheduleOccurrence"]["targetDate"].is_number());

    // Goes through text rather than handing over the JSON tree, so number formatting and parsing
    // are part of the check.
    const SettingsStruct decoded = SettingsStruct::fromJson(Json::parse(encoded.dump()));
    EXPECT_EQ(decoded, record);
}

TEST(SettingsStructJson, DecodingIsStrictAboutRequiredKeysAndTypes)
{
    struct Case {
        const char* name;
        // Applied to the JSON of a default record, which decodes without trouble, so a failure
        // comes from the edit alone.
        std::function<void(Json&)> edit;
        bool decodes;
    };
    // The line drawn here: a required key must be present, not null and of its own type, at every
    // level of nesting; an optional one may be null or missing. No conversion is made from text,
    // from 1 to true or from 90.5 to an integer, but an integer is accepted where a double is
    // expected. Unknown keys are ignored.
    const Case cases[] = {
        {"missing heartbeatTimerInterval", [](Json& j) { j.erase("heartbeatTimerInterval"); }, false},
        {"missing deviceName", [](Json& j) { j.erase("deviceName"); }, false},
        {"chargeLimit as text", [](Json& j) { j["chargeLimit"] = "90"; }, false},
        {"bool as integer", [](Json& j) { j["widgetsEnabled"] = 1; }, false},
        {"fractional integer", [](Json& j) { j["chargeLimit"] = 90.5; }, false},
        {"required null", [](Json& j) { j["deviceType"] = nullptr; }, false},
        {"schedule entry lacks a key",
            [](Json& j) {
                // Puts in a complete entry and then takes one key away, so the missing key is the
                // only thing wrong with it.
                j["weekScheduleArray"][2] = Json::array({ScheduleTimeStruct {}.toJson()});
                j["weekScheduleArray"][2][0].erase("onlyOneTime");
            },
            false},
        {"profile point lacks watts", [](Json& j) { j["devicePowerProfiles"][0]["data"][0].erase("watts"); }, false},
        {"bad UUID text", [](Json& j) { j["deviceAddress"] = "not-a-uuid"; }, false},
        {"date as text", [](Json& j) { j["schedulerPauseUntil"] = "2026-03-10"; }, false},
        {"occurrence lacks forcePDMode1",
            [](Json& j) {
                j["oneTimeScheduleOccurrence"] = OneTimeOccurrence {}.toJson();
                j["oneTimeScheduleOccurrence"].erase("forcePDMode1");
            },
            false},
        {"unknown key", [](Json& j) { j["somethingNew"] = 42; }, true},
        {"optional nulls",
            [](Json& j) {
                j["fleetStopDeviceID"] = nullptr;
                j["compactStatusCardOrder"] = nullptr;
                j["passthroughZeroCurrentStrikes"] = nullptr;
            },
            true},
        {"lower-case UUID", [](Json& j) { j["deviceAddress"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; }, true},
        {"integer for a double", [](Json& j) { j["heartbeatTimerInterval"] = 5; }, true},
        {"occurrence without deviceAddress",
            [](Json& j) { j["oneTimeScheduleOccurrence"] = OneTimeOccurrence {}.toJson(); }, true},
    };
    for (const auto& c : cases) {
        Json j = SettingsStruct {}.toJson();
        c.edit(j);
        if (c.decodes)
            EXPECT_NO_THROW(SettingsStruct::fromJson(j)) << c.name;
        else
            EXPECT_THROW(SettingsStruct::fromJson(j), json::DecodeError) << c.name;
    }
}

TEST(SettingsStructJson, NonFiniteNumbersFailEncodingUntilSanitized)
{
    SettingsStruct record;
    // One infinity and two NaNs, in a plain field, an optional one and a required nested one,
    // which is the 3 that sanitizing returns.
    record.heartbeatTimerInterval = std::numeric_limits<double>::infinity();
    record.devicePowerProfiles[0].data[0].amps = std::nan("");
    record.devicePowerProfiles[0].data[0].watts = std::nan("");
    EXPECT_THROW(record.toJson(), json::EncodeError);

    EXPECT_EQ(record.sanitizeNonFiniteNumbers(), 3);
    EXPECT_NO_THROW(record.toJson());
    // What replaces the number depends on the field: the interval takes its default, 3.0, the
    // optional amps become absent, and the required watts become 0.0.
    EXPECT_EQ(record.heartbeatTimerInterval, 3.0);
    EXPECT_FALSE(record.devicePowerProfiles[0].data[0].amps.has_value());
    EXPECT_EQ(record.devicePowerProfiles[0].data[0].watts, 0.0);
}

class SettingsStructRules : public test::VirtualTimeTest {
protected:
    // Filled from construction on, so lines printed while a record is being prepared count unless
    // the test clears them.
    test::ConsoleCapture console_;
};

TEST_F(SettingsStructRules, ValidateReportsOnlyTheFirstBrokenRule)
{
    struct Case {
        std::function<void(SettingsStruct&)> edit;
        // The text doubles as the expected result: an empty line means the record is valid and
        // prints nothing.
        const char* line; // empty: valid
    };
    // The pairs around a limit fix the ends of the ranges: a ping frequency of 3 or 200 passes
    // while 2 and 201 fail, and a heartbeat of 60 passes while 61 fails. In the case with two
    // broken limits, defaultChargingLimit is reported and chargeLimit is not, so the order of the
    // checks is part of what is tested.
    const Case cases[] = {
        {[](SettingsStruct&) {}, ""},
        {[](SettingsStruct& s) { s.chargeLimit = -1; }, "SettingsStruct: Invalid chargeLimit: -1"},
        {[](SettingsStruct& s) {
             s.chargeLimit = 150;
             s.defaultChargingLimit = 101;
         },
            "SettingsStruct: Invalid defaultChargingLimit: 101"},
        {[](SettingsStruct& s) { s.allowedChargeDrop = 51; }, "SettingsStruct: Invalid allowedChargeDrop: 51"},
        {[](SettingsStruct& s) { s.powerDeliveryMode = PowerDeliveryModeField(4); },
            "SettingsStruct: Invalid powerDeliveryMode: 4"},
        {[](SettingsStruct& s) { s.weekScheduleArray.resize(8); },
            "SettingsStruct: Invalid weekScheduleArray count: 8"},
        {[](SettingsStruct& s) { s.devicePowerProfiles.clear(); }, "SettingsStruct: Empty devicePowerProfiles"},
        {[](SettingsStruct& s) { s.currentPowerProfile = 1; }, "SettingsStruct: Invalid currentPowerProfile: 1"},
        {[](SettingsStruct& s) { s.lastKnownChargingWatts = std::nan(""); },
            "SettingsStruct: Invalid lastKnownChargingWatts: nan"},
        {[](SettingsStruct& s) { s.lastKnownChargingWatts = 250; },
            "SettingsStruct: Invalid lastKnownChargingWatts: 250.0"},
        {[](SettingsStruct& s) { s.backgroundPingFrequency = 2; },
            "SettingsStruct: Invalid backgroundPingFrequency: 2"},
        {[](SettingsStruct& s) { s.backgroundPingFrequency = 201; },
            "SettingsStruct: Invalid backgroundPingFrequency: 201"},
        {[](SettingsStruct& s) { s.backgroundPingFrequency = 3; }, ""},
        {[](SettingsStruct& s) { s.backgroundPingFrequency = 200; }, ""},
        {[](SettingsStruct& s) { s.heartbeatTimerInterval = 0; },
            "SettingsStruct: Invalid heartbeatTimerInterval: 0.0"},
        {[](SettingsStruct& s) { s.heartbeatTimerInterval = 61; },
            "SettingsStruct: Invalid heartbeatTimerInterval: 61.0"},
        {[](SettingsStruct& s) { s.heartbeatTimerInterval = 60; }, ""},
    };
    for (const auto& c : cases) {
        SettingsStruct record;
        c.edit(record);
        // Clears after the edit, so that only what validate prints is compared.
        console_.clear();
        const bool expectedValid = QString::fromUtf8(c.line).isEmpty();
        EXPECT_EQ(record.validate(), expectedValid) << c.line;
        if (expectedValid)
            EXPECT_TRUE(console_.lines().isEmpty());
        else
            EXPECT_EQ(console_.lines(), QStringList {QString::fromUtf8(c.line)});
    }
}

TEST_F(SettingsStructRules, MigrateRepairsEveryRuleAndLeavesTheRecordValid)
{
    SettingsStruct record;
    record.chargeLimit = -1;
    record.defaultChargingLimit = 150;
    record.allowedChargeDrop = 70;
    record.cutoffTemperature = 11;
    // Assigning a ready-made field prints no tracking line. The test relies on that: the console
    // is not cleared before migrate, and its first line must be the one that announces the
    // migration.
    record.powerDeliveryMode = PowerDeliveryModeField(9);
    record.weekScheduleArray.resize(8);
    // The entry on the first day shows what happens to a schedule of the wrong length: it is
    // replaced by seven empty days, not cut to seven with its entries kept.
    record.weekScheduleArray[0].push_back(ScheduleTimeStruct {});
    record.devicePowerProfiles.clear();
    record.currentPowerProfile = 4;
    record.schedulerLastClickedDay = 9;
    record.lastKnownChargingWatts = std::nan("");
    record.lastKnownSlope = -5.0;
    record.schedulerEstimationBuffer = 4000;
    record.schedulerGraceTime = -1;
    record.schedulerBaseEnforcementWindow = 90000;
    record.backgroundPingFrequency = 2;
    record.heartbeatTimerInterval = 0;
    // A perfectly readable value, dropped all the same: migrate clears the fleet stop whatever it
    // holds.
    record.fleetStopDeviceID = QStringLiteral("x");

    record.migrate();

    EXPECT_EQ(record.chargeLimit, 90); // not 0, which would never charge again
    EXPECT_EQ(record.defaultChargingLimit, 100);
    EXPECT_EQ(record.allowedChargeDrop, 50);
    EXPECT_EQ(record.cutoffTemperature, 3); // the default: a level of 1 to 3 wherever it is set
    EXPECT_EQ(record.powerDeliveryMode, 3);
    EXPECT_EQ(record.weekScheduleArray, std::vector<std::vector<ScheduleTimeStruct>>(7));
    EXPECT_EQ(record.devicePowerProfiles, std::vector<DeviceProfileStruct> {DeviceProfileStruct::defaultProfile()});
    // Index 4 points past the list, which after the repair holds just the default profile at index
    // 0.
    EXPECT_EQ(record.currentPowerProfile, 0);
    EXPECT_EQ(record.schedulerLastClickedDay, 6);
    // NaN ends up at the top of the range here, 200.0, while the slope of -5.0 below goes to the
    // bottom of its own, 0.0.
    EXPECT_EQ(record.lastKnownChargingWatts, 200.0);
    EXPECT_EQ(record.lastKnownSlope, 0.0);
    EXPECT_EQ(record.schedulerEstimationBuffer, 3600);
    EXPECT_EQ(record.schedulerGraceTime, 0);
    EXPECT_EQ(record.schedulerBaseEnforcementWindow, 86400);
    EXPECT_EQ(record.backgroundPingFrequency, 3);
    // An interval of 0 is raised to the least value, 1.0; a NaN in the same field takes the
    // default of 3.0 instead, as a later test shows.
    EXPECT_EQ(record.heartbeatTimerInterval, 1.0);
    EXPECT_FALSE(record.fleetStopDeviceID.has_value());
    // The order was absent and is filled in, so a migrated record differs from a fresh default one
    // in this field.
    EXPECT_EQ(record.compactStatusCardOrder, SettingsStruct::defaultCompactStatusCardOrder);
    // The point of the whole repair: validate stops at the first fault, so a single value left
    // unrepaired among those it checks would show here.
    EXPECT_TRUE(record.validate());

    const QStringList lines = console_.lines();
    EXPECT_EQ(lines.first(), "SettingsStruct: Performing settings migration");
    EXPECT_TRUE(lines.contains("SettingsStruct: Fixing weekScheduleArray count from 8 to 7"));
    EXPECT_TRUE(lines.contains("SettingsStruct: Adding default device power profile"));
    // The old value in the trace is the stored one, so the log still tells what the damaged record
    // held.
    EXPECT_TRUE(lines.contains("🔋 POWER MODE TRACKING: powerDeliveryMode changed from 9 to 3"));
    EXPECT_EQ(lines.last(), "SettingsStruct: Migration completed");
}

TEST_F(SettingsStructRules, AStoredLimitOutsideTheSliderRangeNeverBecomesALimitOfZero)
{
    // A limit of 0 cuts the power until the battery is empty. A user can choose it; a damaged
    // record must not: below the range the limit takes its default, above it the top of the range.
    struct Case {
        std::int64_t stored;
        std::int64_t repaired;
    };
    // The extremes of the 64-bit type are included because a repair that did arithmetic on the
    // value before comparing it could overflow.
    const Case cases[] = {
        {-5, 90},
        {-1, 90},
        {std::numeric_limits<std::int64_t>::min(), 90},
        {101, 100},
        {std::numeric_limits<std::int64_t>::max(), 100},
        {0, 0}, // in range: the user's choice stays
        {100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsStruct record;
        record.chargeLimit = c.stored;
        record.migrate();
        EXPECT_EQ(record.chargeLimit, c.repaired);
        EXPECT_TRUE(record.validate());
        EXPECT_GE(record.chargeLimit, SettingsStruct::minChargeLimit);
        EXPECT_LE(record.chargeLimit, SettingsStruct::maxChargeLimit);
    }
}

// What a repair gives is a value the rest of the program takes: an allowed drop of at least 1 point
// (the window's least; 0 stops and starts charging at every reading), a thermal cutoff the popup and
// the fleet know, a limit for new dongles the fleet takes. Values in range stay as they are.
TEST_F(SettingsStructRules, ARepairedValueIsOneTheRestOfTheProgramTakes)
{
    struct Case {
        const char* field;
        // A pointer to the member lets one table drive three fields; it works because they all
        // have the same 64-bit type.
        std::int64_t SettingsStruct::*member;
        std::int64_t stored;
        std::int64_t repaired;
    };
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    // Two kinds of repair appear. A drop of 51 or a default limit of 101 goes to the nearest end
    // of the range, but a value below the range takes the default: a drop of -1 gives 3, and a
    // limit of -1 gives 90. The cutoff takes its default on both sides, so 11 gives 3 just as -1
    // does.
    const Case cases[] = {
        {"allowedChargeDrop", &SettingsStruct::allowedChargeDrop, -1, 3},
        {"allowedChargeDrop", &SettingsStruct::allowedChargeDrop, -40, 3},
        {"allowedChargeDrop", &SettingsStruct::allowedChargeDrop, lowest, 3},
        {"allowedChargeDrop", &SettingsStruct::allowedChargeDrop, 51, 50},
        {"allowedChargeDrop", &SettingsStruct::allowedChargeDrop, 1, 1},
        {"cutoffTemperature", &SettingsStruct::cutoffTemperature, -1, 3},
        {"cutoffTemperature", &SettingsStruct::cutoffTemperature, 11, 3},
        {"cutoffTemperature", &SettingsStruct::cutoffTemperature, lowest, 3},
        {"cutoffTemperature", &SettingsStruct::cutoffTemperature, 2, 2},
        {"defaultChargingLimit", &SettingsStruct::defaultChargingLimit, -1, 90},
        {"defaultChargingLimit", &SettingsStruct::defaultChargingLimit, lowest, 90},
        {"defaultChargingLimit", &SettingsStruct::defaultChargingLimit, 101, 100},
        {"defaultChargingLimit", &SettingsStruct::defaultChargingLimit, 60, 60},
    };
    for (const auto& c : cases) {
        // Names the field and the stored value, since several rows share a field.
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.stored));
        SettingsStruct record;
        record.*c.member = c.stored;
        record.migrate();
        EXPECT_EQ(record.*c.member, c.repaired);
        EXPECT_TRUE(record.validate());
    }
}

TEST_F(SettingsStructRules, MigrationOfAValidRecordStillTracesThePowerModeAndDropsTheFleetStop)
{
    SettingsStruct record;
    record.fleetStopDeviceID = QStringLiteral("device-1");
    record.heartbeatTimerInterval = std::nan("");
    record.migrate();
    EXPECT_FALSE(record.fleetStopDeviceID.has_value());
    EXPECT_EQ(record.heartbeatTimerInterval, 3.0);
    // The power mode is assigned even when its value was fine, so the line reads from 2 to 2;
    // whoever reads the log must not take it for a real change.
    EXPECT_TRUE(console_.lines().contains("🔋 POWER MODE TRACKING: powerDeliveryMode changed from 2 to 2"));
    EXPECT_TRUE(std::any_of(console_.lines().begin(), console_.lines().end(),
        [](const QString& l) { return l.startsWith("🔋 Stack trace: "); }));
}

TEST_F(SettingsStructRules, CopyingARecordDoesNotCountAsAPowerModeAssignment)
{
    SettingsStruct a;
    // Covers copy construction and copy assignment, both of which happen whenever a list of
    // records is copied; a tracking line each time would bury the real changes.
    SettingsStruct b = a;
    b = a;
    EXPECT_TRUE(console_.lines().isEmpty());
    // Assigning a plain number is what counts as a change, and the line carries the old value, 2,
    // and the new one.
    b.powerDeliveryMode = 1;
    EXPECT_EQ(console_.lines().first(), "🔋 POWER MODE TRACKING: powerDeliveryMode changed from 2 to 1");
}

TEST(OneTimeOccurrenceJson, RoundTripsAndOmitsAbsentAddress)
{
    // Starts without an address, so the same record can be checked first with the key absent and
    // then with it present.
    OneTimeOccurrence occurrence {1, 2, 7, 30, 50, 90, Date::fromReferenceSeconds(794826000.0), std::nullopt, false};
    Json encoded = occurrence.toJson();
    EXPECT_FALSE(encoded.contains("deviceAddress"));
    EXPECT_EQ(OneTimeOccurrence::fromJson(encoded), occurrence);
    occurrence.deviceAddress = kAddress;
    encoded = occurrence.toJson();
    EXPECT_EQ(OneTimeOccurrence::fromJson(encoded), occurrence);
    // The address may be missing but the target date may not: without it there is no day the
    // occurrence could apply to, and decoding throws.
    encoded.erase("targetDate");
    EXPECT_THROW(OneTimeOccurrence::fromJson(encoded), json::DecodeError);
}

} // namespace
} // namespace voltaro
