/*
 * Drives the shared list of previously connected dongles through its public calls and checks what
 * is read back, what is stored as JSON in UserDefaults and what is logged. An add or a forget
 * writes the stored list and a read decodes it again, so a test can also plant bytes of its own.
 * The stored list, the forgotten devices and the settings outlast a single call, so the order of
 * calls within a test matters.
 */
#include "common/known_devices.h"

#include "common/log_capture.h"
#include "common/settings_store.h"
#include "platform/format/json.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

const QUuid kA = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
// Has letters, unlike kA, so the case of the stored text shows: QUuid prints lowercase, while the
// JSON is expected in uppercase.
const QUuid kB = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));

class KnownDevicesTest : public test::VirtualTimeTest {
protected:
    KnownDevicesTest() { test::installNeutralServices(); }
    KnownDevices& known() { return KnownDevices::shared(); }
    std::optional<QByteArray> stored()
    {
        return UserDefaults::standard().dataForKey("VoltaroPreviouslyConnectedDevices");
    }

    test::LogCapture log_;
    test::ConsoleCapture console_;
};

TEST_F(KnownDevicesTest, AddKeepsOnlyTheLatestDongleWithItsDetails)
{
    known().addToPreviouslyConnectedDevices(kA, "First", false, QStringLiteral("ffd1"), false);
    // Moves the clock so that the second add has a time of its own; without this, a lastConnected
    // left over from the first add would pass.
    advance(10);
    known().addToPreviouslyConnectedDevices(kA, "Renamed", true, QStringLiteral("FFD6"), false);
    auto list = known().readPreviouslyConnectedDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Renamed");
    EXPECT_TRUE(list[0].hasPowerDeliveryCapability);
    EXPECT_EQ(list[0].serviceUUID, QStringLiteral("FFD6"));
    EXPECT_EQ(list[0].lastConnected, Clock::now());

    // Another device pushes kA out: the list is trimmed back to one entry and the newest stays.
    known().addToPreviouslyConnectedDevices(kB, "Second", false, std::nullopt, false);
    list = known().readPreviouslyConnectedDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uuid, kB);
    EXPECT_TRUE(log_.contains("Trimmed previously connected devices list to 1"));
    EXPECT_TRUE(
        log_.contains(" - Added 'Renamed' to previously connected devices at position #0 (total: 1) (service: FFD6)"));
    const auto lines = log_.lines();
    // endsWith, not contains: without a service UUID nothing may follow the total, and contains
    // would let an extra suffix pass.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.text.endsWith(" - Added 'Second' to previously connected devices at position #0 (total: 1)");
    }));

    // A name is shown as it is, even one that looks like a placeholder.
    known().addToPreviouslyConnectedDevices(kB, "Desk %1 %2", false, std::nullopt, false);
    EXPECT_TRUE(log_.contains(" - Added 'Desk %1 %2' to previously connected devices at position #0 (total: 1)"));

    const auto json = json::parse(*stored());
    // A missing service is left out when written, yet an explicit null is also accepted when read,
    // as the next test shows.
    EXPECT_FALSE(json[0].contains("serviceUUID"));
    EXPECT_EQ(json[0]["uuid"], "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    EXPECT_TRUE(json[0]["lastConnected"].is_number());
}

TEST_F(KnownDevicesTest, StoredValueWithABadElementReadsAsEmpty)
{
    // This element lacks hasPowerDeliveryCapability, and that is enough to fail the decode: the
    // caller gets an empty list and the log an error.
    UserDefaults::standard().set("VoltaroPreviouslyConnectedDevices",
        QByteArray(R"([{"uuid":"11111111-2222-3333-4444-555555555555","name":"x","lastConnected":1.0}])"));
    EXPECT_TRUE(known().readPreviouslyConnectedDevices().empty());
    EXPECT_TRUE(log_.contains("ERROR: Failed to decode previously connected devices: "));

    UserDefaults::standard().set("VoltaroPreviouslyConnectedDevices",
        QByteArray(R"([{"uuid":"11111111-2222-3333-4444-555555555555","name":"x","lastConnected":1.0,)"
                   R"("hasPowerDeliveryCapability":false,"serviceUUID":null,"extra":1}])"));
    const auto list = known().readPreviouslyConnectedDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].serviceUUID.has_value());
}

TEST_F(KnownDevicesTest, ForgottenDongleComesBackOnlyWhenFreshlyVerified)
{
    known().forgetPreviouslyConnectedDevices({kA});
    const auto before = stored();
    // Drops whatever the forgetting logged, so that the check below sees only what the add logs.
    log_.clear();

    known().addToPreviouslyConnectedDevices(kA, "Again", false, std::nullopt, false);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(log_.lines().empty());

    known().addToPreviouslyConnectedDevices(kA, "Again", false, std::nullopt, true);
    EXPECT_FALSE(known().isForgotten(kA));
    ASSERT_EQ(known().readPreviouslyConnectedDevices().size(), 1u);
}

TEST_F(KnownDevicesTest, ForgetClearsSettingsFieldsAndRenamedNamesOnce)
{
    known().addToPreviouslyConnectedDevices(kB, "Kept", false, std::nullopt, false);
    SettingsStruct first;
    first.deviceAddress = kA;
    SettingsStruct second;
    second.lastConnectedDeviceUUID = kA;
    second.deviceAddress = kB;
    // kA sits in a different field of each entry, so both fields have to be cleared, while kB
    // stays. Both changes go out in one save.
    SettingsStore::shared().setSettings({first, second});
    QSet<QUuid> renamedRemoved;
    known().setRenamedDevicesRemover([&](const QSet<QUuid>& ids) { renamedRemoved = ids; });
    console_.clear();

    known().forgetPreviouslyConnectedDevices({kA});

    EXPECT_EQ(renamedRemoved, QSet<QUuid> {kA});
    const auto& settings = SettingsStore::shared().settings();
    EXPECT_FALSE(settings[0].deviceAddress.has_value());
    EXPECT_FALSE(settings[1].lastConnectedDeviceUUID.has_value());
    EXPECT_EQ(settings[1].deviceAddress, kB);
    EXPECT_EQ(console_.lines().count("📱 SETTINGS: Successfully saved settings"), 1);
    // The list is rewritten even though kA was not on it.
    ASSERT_EQ(known().readPreviouslyConnectedDevices().size(), 1u);

    console_.clear();
    // Neither an empty set nor a device already cleared from the settings changes anything there,
    // so nothing is saved.
    known().forgetPreviouslyConnectedDevices({});
    known().forgetPreviouslyConnectedDevices({kA});
    EXPECT_EQ(console_.lines().count("📱 SETTINGS: Successfully saved settings"), 0);
}

} // namespace
} // namespace voltaro
