// The known-dongles sheet: loading, deleting one dongle, clearing all, and what a row shows.
#include "common/known_devices.h"
#include "platform/bluetooth/ble_address.h"
#include "platform/runtime/clock.h"
#include "platform/storage/secret_store.h"
#include "support/virtual_time.h"
#include "ui/scanner/known_devices_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Builds a stored entry last connected 300 s before the current Clock time, which is why RowLook
// can expect exactly "5 min. ago".
PreviouslyConnectedDevice known(const char* uuid, const char* name, bool pd = false)
{
    PreviouslyConnectedDevice d;
    d.uuid = QUuid::fromString(QString::fromLatin1(uuid));
    d.name = QString::fromUtf8(name);
    d.lastConnected = Clock::now().addingTimeInterval(-300);
    d.hasPowerDeliveryCapability = pd;
    return d;
}

class KnownDevicesModelTest : public test::VirtualTimeTest {
protected:
    // The member model is constructed before this body runs, so the in-memory store is in place
    // only after that. The tests load or set rows later, when the store is there.
    KnownDevicesModelTest() { context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); }
    KnownDevicesModel model;
};

// Deleting has three effects, each checked here: the shown rows go, the identifier is marked as
// forgotten, and the stored list loses it.
TEST_F(KnownDevicesModelTest, DeletingForgetsTheIdentifierAndDropsEveryRowOfIt)
{
    const auto a = known("AAAAAAAA-0000-4000-8000-000000000001", "Voltaro");
    const auto b = known("BBBBBBBB-0000-4000-8000-000000000002", "Desk");
    writePreviouslyConnectedDevices({a, b});
    model.loadDevices();
    ASSERT_EQ(model.devices.get().size(), 2u);
    // A second row of the same dongle goes with it.
    model.devices.set({a, b, a});
    // The header counts rows, not distinct dongles: {a, b, a} gives 3.
    EXPECT_EQ(model.headerText(), "Known Devices (3)");

    // Rows are matched by identifier, so one delete turns {a, b, a} into {b}.
    model.deleteDevice(a);
    ASSERT_EQ(model.devices.get().size(), 1u);
    EXPECT_EQ(model.devices.get()[0].uuid, b.uuid);
    EXPECT_TRUE(KnownDevices::shared().isForgotten(a.uuid));
    EXPECT_FALSE(KnownDevices::shared().isForgotten(b.uuid));
    for (const auto& d : readPreviouslyConnectedDevices())
        EXPECT_NE(d.uuid, a.uuid);
}

// The shown rows and the stored list differ on purpose: a, b and c are shown but not stored, other
// is stored but not shown. Clearing must work from what the user saw, so other stays stored and is
// not forgotten.
TEST_F(KnownDevicesModelTest, ClearAllForgetsExactlyTheShownRows)
{
    const auto a = known("AAAAAAAA-0000-4000-8000-000000000001", "One");
    const auto b = known("BBBBBBBB-0000-4000-8000-000000000002", "Two");
    const auto c = known("CCCCCCCC-0000-4000-8000-000000000003", "Three");
    const auto other = known("DDDDDDDD-0000-4000-8000-000000000004", "Stored after the sheet opened");
    model.devices.set({a, b, c});
    writePreviouslyConnectedDevices({other});
    EXPECT_TRUE(model.clearConfirmationMessage().startsWith("This will remove all 3 known devices"));
    model.clearAllDevices();
    EXPECT_TRUE(model.devices.get().empty());
    // Comparing whole sets also proves that other was not added to the forgotten identifiers.
    EXPECT_EQ(KnownDevices::shared().forgottenDeviceIDs(), (QSet<QUuid> {a.uuid, b.uuid, c.uuid}));
    ASSERT_EQ(readPreviouslyConnectedDevices().size(), 1u);
    EXPECT_EQ(readPreviouslyConnectedDevices()[0].uuid, other.uuid);
}

TEST_F(KnownDevicesModelTest, RowLook)
{
    // The odd capitals in "LapTop" check that the laptop symbol is chosen without regard to case.
    // The short identifier here is the last eight characters of the UUID, "00000001".
    const auto laptop = KnownDevicesModel::row(known("0fa1b2c3-0000-4000-8000-000000000001", "My LapTop dongle", true));
    EXPECT_EQ(laptop.symbol, "laptopcomputer");
    EXPECT_EQ(laptop.accent, "purple");
    EXPECT_TRUE(laptop.showsPowerDeliveryTag);
    EXPECT_EQ(laptop.shortIdentifier, "00000001");
    EXPECT_EQ(laptop.lastConnectedText, "5 min. ago");
    const auto plain = KnownDevicesModel::row(known("0fa1b2c3-0000-4000-8000-000000000001", "Voltaro"));
    EXPECT_EQ(plain.symbol, "antenna.radiowaves.left.and.right");
    EXPECT_EQ(plain.accent, "blue");
    EXPECT_FALSE(plain.showsPowerDeliveryTag);

    // Identifiers made from Bluetooth addresses share their head: two dongles of one name are told
    // apart by the tail of their addresses; the stored identifier keeps its form.
    const auto first = *BleAddressMapping::identifierForAddress(QStringLiteral("C8:2E:18:01:9A:3F"));
    // Both addresses begin with C8:2E:18, so a short form taken from the head would look the same
    // for both.
    const auto second = *BleAddressMapping::identifierForAddress(QStringLiteral("C8:2E:18:7B:04:E2"));
    PreviouslyConnectedDevice one = known("00000000-0000-4000-8000-000000000000", "Voltaro");
    // A copy, so the two entries differ in nothing but the identifier set below.
    PreviouslyConnectedDevice two = one;
    one.uuid = first;
    two.uuid = second;
    EXPECT_EQ(KnownDevicesModel::row(one).shortIdentifier, "01:9A:3F");
    EXPECT_EQ(KnownDevicesModel::row(two).shortIdentifier, "7B:04:E2");
    writePreviouslyConnectedDevices({one});
    // Shortening is for display: the full identifier must come back from storage unchanged.
    EXPECT_EQ(readPreviouslyConnectedDevices().at(0).uuid, first);

    const Date now = Clock::now();
    EXPECT_EQ(abbreviatedRelativeTime(now, now), "now");
    EXPECT_EQ(abbreviatedRelativeTime(now.addingTimeInterval(-86400), now), "1 day ago");
    // 3 * 3600 + 5 is 10805 s; the five extra seconds are dropped, not rounded up to another unit.
    EXPECT_EQ(abbreviatedRelativeTime(now.addingTimeInterval(-3 * 3600 - 5), now), "3 hr. ago");
}

} // namespace
