/*
 * Checks the fixed identifiers and text functions that recognise a dongle by its service, and the
 * table that decides which commands a firmware version accepts. All of it works on plain values,
 * so neither a link nor virtual time is needed.
 */
#include "ble/dongle_identity.h"
#include "ble/firmware_command_gate.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(DongleIdentity, ServiceAndCharacteristicConstants)
{
    EXPECT_EQ(DongleIdentity::dongleServiceUUIDStrings(),
        (std::vector<QString> {"0000ffd6-0000-1000-8000-00805f9b34fb", "0000ffaa-0000-1000-8000-00805f9b34fb"}));
    // Stops the test if the size is wrong, as the next line reads the first element.
    ASSERT_EQ(DongleIdentity::dongleServiceUUIDs().size(), 2u);
    // An id on the Bluetooth base UUID prints in its short form and in upper case, although it was
    // listed in the long lower-case one.
    EXPECT_EQ(DongleIdentity::dongleServiceUUIDs()[0].uuidString(), QStringLiteral("FFD6"));
    EXPECT_EQ(DongleIdentity::txCharacteristicUUID(), DongleIdentity::rxCharacteristicUUID());
    EXPECT_EQ(DongleIdentity::txCharacteristicUUID(),
        BleUuid::fromString(QStringLiteral("0000ffe1-0000-1000-8000-00805f9b34fb")));
    EXPECT_FALSE(DongleIdentity::deviceTypeDisplayName(QStringLiteral("ffd0")));
    EXPECT_EQ(DongleIdentity::deviceTypeDisplayName(QStringLiteral("ffaa")),
        QStringLiteral("Voltaro C Notebooks Power Probe"));
    // The two id lists must stay disjoint, or one service would count as both kinds.
    for (const QString& id : DongleIdentity::dongleServiceIDs())
        EXPECT_FALSE(DongleIdentity::ownServiceIDs().contains(id));
}

TEST(DongleIdentity, ShortServiceIDs)
{
    EXPECT_EQ(DongleIdentity::shortServiceID(QStringLiteral("FFD6")), QStringLiteral("ffd6"));
    EXPECT_EQ(
        DongleIdentity::shortServiceID(QStringLiteral("0000FFD6-0000-1000-8000-00805F9B34FB")), QStringLiteral("ffd6"));
    // An id outside the Bluetooth base keeps its whole first group of eight digits, where 0000FFD6
    // is cut to four.
    EXPECT_EQ(DongleIdentity::shortServiceID(QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E")),
        QStringLiteral("6e400001"));
}

TEST(DongleIdentity, PowerDeliveryDeviceTypes)
{
    // The match ignores case and accepts the id anywhere in the text, as "xxffd6yy" shows. No text
    // and an empty text both give false.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("FFAA"), true},
        {QStringLiteral("xxffd6yy"), true},
        {QStringLiteral("0000FFD6-0000-1000-8000-00805F9B34FB"), true},
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("FFD0"), false},
        {QStringLiteral("ffd7"), false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isPowerDeliveryDeviceType(text), expected) << text.value_or("<none>").toStdString();
}

TEST(FirmwareCommandGate, AcceptsByNameArgumentAndVersion)
{
    struct Case {
        const char* command;
        std::optional<std::int64_t> version;
        bool accepted;
    };
    // AT+PDMO takes a question mark or one digit from 0 to 2, so 3, 12, a trailing space and a
    // missing argument are refused. A command with a minimum version is accepted from that version
    // on: AT+DFU1 fails at 12, passes at 13 and fails when no version is given. Names the gate
    // does not know pass, and so does at+dfu1, because the case of the letters counts.
    const Case cases[] = {
        {"AT+PDMO?", std::nullopt, true},
        {"AT+PDMO0", 1, true},
        {"AT+PDMO1", std::nullopt, true},
        {"AT+PDMO2", 40, true},
        {"AT+PDMO3", 40, false},
        {"AT+PDMO12", 40, false},
        {"AT+PDMO1 ", 40, false},
        {"AT+PDMO", 40, false},
        {"AT+DFU1", std::nullopt, false},
        {"AT+DFU1", 12, false},
        {"AT+DFU1", 13, true},
        {"AT+PDLK1", 34, false},
        {"AT+PDLK1", 35, true},
        {"AT+VSEN?", 30, false},
        {"AT+VSEN?", 31, true},
        {"AT+STAT?", std::nullopt, true},
        {"AT+PIO21", std::nullopt, true},
        {"AT+ZZZZ1", std::nullopt, true},
        {"AT+AB", std::nullopt, true},
        {"at+dfu1", std::nullopt, true},
        {"HELLO", std::nullopt, true},
    };
    // In a failure message, v-1 marks a row without a version.
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareCommandGate::firmwareAccepts(QString::fromLatin1(c.command), c.version), c.accepted)
            << c.command << " v" << c.version.value_or(-1);
    // Adding or removing a command in either table changes these sizes, so the numbers have to be
    // updated with it.
    EXPECT_EQ(FirmwareCommandGate::alwaysSupportedCommands().size(), 67);
    EXPECT_EQ(FirmwareCommandGate::minimumFirmwareVersions().size(), 13u);
}

} // namespace
} // namespace voltaro
