/*
 * Feeds replies from the dongle to the engine and checks what each one sets off: a version report
 * leads to follow-up commands, and the dongle's description of itself goes into the device record.
 * The version is kept twice, for the connection and in the stored record, and the two follow
 * different rules. Commands limited to one per connection depend on flags that a test must reset
 * to stand for a new connection.
 */
#include "engine_replies_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::replies {
namespace {

using FirmwareReportTest = ReplyEngineTest;

TEST_F(FirmwareReportTest, FollowUpQueriesByVersion)
{
    struct Case {
        const char* payload;
        bool laptop;
        std::optional<int> version;
        // The second report shows which commands repeat: AT+PDLK? comes with both reports of
        // version 35, while AT+OADI? and AT+PWMT0 go out once. Text without digits or too large
        // for an int leaves no version and asks nothing.
        QStringList commands; // after two reports on one connection
    };
    const Case cases[] = {
        {"v17\r\n", true, 17, {"AT+OADI?", "AT+PWMT0"}},
        {"35", true, 35, {"AT+PDLK?", "AT+OADI?", "AT+PDLK?"}},
        {"11", true, 11, {}},
        {"18", false, 18, {"AT+OADI?"}},
        {"000", true, 0, {}},
        {"abc", true, std::nullopt, {}},
        {"99999999999", true, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        engine->firmwareVersionThisConnection.reset();
        engine->oadiQuerySentThisConnection = false;
        engine->sleepPlanClearedThisConnection = false;
        engine->lastSocForPWMTTMON = 40;
        modifyRecord(
            [&](SettingsStruct& s) { s.deviceType = c.laptop ? QStringLiteral("FFD6") : QStringLiteral("FFD0"); });
        link->clear();
        reply("FWVR", c.payload);
        reply("FWVR", c.payload);
        EXPECT_EQ(engine->firmwareVersionThisConnection, c.version);
        EXPECT_EQ(link->commands(), c.commands);
        // Clearing the timer plan must also forget the level it was made for, hence -1; without
        // AT+PWMT0 the 40 set above stays.
        EXPECT_EQ(engine->lastSocForPWMTTMON, c.commands.contains(QStringLiteral("AT+PWMT0")) ? -1 : 40);
    }
    EXPECT_TRUE(log.contains(
        QStringLiteral("IMPORTANT CONTROL Cleared the Voltaro's timer plan on connect (AT+PWMT0, firmware v17)")));
}

TEST_F(FirmwareReportTest, SelfDescriptionIsStoredOnlyWhenValidAndNew)
{
    reply("MAXV", "20");
    EXPECT_EQ(record().hardwareMaxPDVoltage, QStringLiteral("20"));
    EXPECT_EQ(SettingsStore::shared().readSettings().at(0).hardwareMaxPDVoltage, QStringLiteral("20"));
    EXPECT_EQ(log.count(QStringLiteral("IMPORTANT BLE Stored MAXV '20' for device index 0")), 1);

    reply("MAXV", "20");
    reply("MAXV", "2");
    reply("MAXV", "50");
    EXPECT_EQ(record().hardwareMaxPDVoltage, QStringLiteral("20"));
    // The count stays at 1 because a repeated 20 is not written again, and 2 and 50 are refused.
    EXPECT_EQ(log.count(QStringLiteral("Stored MAXV")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG BLE Ignoring OK+MAXV without a usable value (payload: '50')")));

    reply("HWVR", "1.2");
    reply("HWVR", "0");
    reply("HWVR", "100");
    EXPECT_EQ(record().hardwareRevision, QStringLiteral("1.2"));

    // A version of zeros only is not stored, though the connection records it.
    reply("FWVR", "000");
    EXPECT_FALSE(record().hardwareFirmwareVersion);
    EXPECT_EQ(engine->firmwareVersionThisConnection, 0);
    reply("FWVR", "17");
    EXPECT_EQ(record().hardwareFirmwareVersion, QStringLiteral("17"));
}

TEST_F(FirmwareReportTest, NothingIsStoredWithoutASelectedRecord)
{
    // Index 3 selects no record. Checking record 0 afterwards shows that the replies do not fall
    // back to the first device.
    engine->currentSelectedDevice = 3;
    reply("MAXV", "20");
    reply("SERI", "A1B2C3D4E5F6");
    EXPECT_FALSE(record().hardwareMaxPDVoltage);
    EXPECT_EQ(record().serialNumber, QStringLiteral("000000000000"));
}

} // namespace
} // namespace voltaro::test::replies
