/*
 * Checks the rules that decide which device, service or scan an identifier belongs to: UUID forms,
 * the two-way mapping between addresses and identifiers, the merging of scan requests, the
 * reporting of sightings, and the translation of adapter flags into a state. All of it is plain
 * logic run without an adapter. The registry and the sighting filter keep state between calls, so
 * the order of lines within those two tests matters.
 */
#include "platform/bluetooth/ble_address.h"
#include "platform/bluetooth/ble_scan_registry.h"
#include "platform/bluetooth/ble_uuid.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(BleUuid, ShortAndFullFormsAreOneUuid)
{
    // A short form stands for a full UUID on the Bluetooth base, so both must compare equal and
    // print as the shortest form that holds the value.
    const BleUuid shortForm = BleUuid::fromString(QStringLiteral("ffd6"));
    const BleUuid fullForm = BleUuid::fromString(QStringLiteral("0000FFD6-0000-1000-8000-00805f9b34fb"));
    EXPECT_EQ(shortForm, fullForm);
    EXPECT_EQ(shortForm.uuidString(), QStringLiteral("FFD6"));
    // 0001FFD6 does not fit in 16 bits. It must keep its eight digits, since cutting it to FFD6
    // would make it a different UUID.
    EXPECT_EQ(BleUuid::fromString(QStringLiteral("0001FFD6")).uuidString(), QStringLiteral("0001FFD6"));

    const BleUuid custom = BleUuid::fromString(QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e"));
    EXPECT_EQ(custom.uuidString(), QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"));
    EXPECT_FALSE(custom.shortValue());
    // Text that is no UUID gives a null value, so callers check isNull() after parsing.
    EXPECT_TRUE(BleUuid::fromString(QStringLiteral("nonsense")).isNull());
}

TEST(BleAddressMapping, RoundTripsAndRefusesForeignIdentifiers)
{
    // The address fills the last twelve digits of the identifier, which is what makes the way back
    // possible. Lower-case input comes back in upper case.
    const auto id = BleAddressMapping::identifierForAddress(QStringLiteral("c0:ff:ee:12:34:5a"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(uuidText(*id).endsWith(QStringLiteral("-C0FFEE12345A")));
    const auto address = BleAddressMapping::addressForIdentifier(*id);
    ASSERT_TRUE(address);
    EXPECT_EQ(BleAddressMapping::addressText(*address), QStringLiteral("C0:FF:EE:12:34:5A"));
    // Deterministic: the same address always gives the same identifier.
    EXPECT_EQ(*id, BleAddressMapping::identifierForAddress(0xC0FFEE12345AULL));

    // A random UUID does not have the mapping's form, so no address may be read out of its last
    // digits.
    EXPECT_FALSE(BleAddressMapping::addressForIdentifier(QUuid::createUuid()));
    // In turn: empty, five groups, a digit that is not hexadecimal, no colons, and one digit too
    // many.
    for (const char* bad : {"", "C0:FF:EE:12:34", "C0:FF:EE:12:34:5G", "C0FFEE12345A", "C0:FF:EE:12:34:5A5"})
        EXPECT_FALSE(BleAddressMapping::identifierForAddress(QString::fromLatin1(bad))) << bad;
}

TEST(BleScanRegistry, MergesFiltersAndKeepsOtherScansAlive)
{
    const BleUuid a = BleUuid::fromShort(0xFFD6), b = BleUuid::fromShort(0xFFAA), c = BleUuid::fromShort(0x180F);
    BleScanRegistry registry;
    EXPECT_FALSE(registry.isActive());
    // Each request returns a handle that its owner later releases. The merged filter is the union
    // without repeats, so b appears once, and one request that wants duplicates turns them on for
    // the shared scan.
    const auto first = registry.acquire(std::vector<BleUuid> {a, b}, false);
    const auto second = registry.acquire(std::vector<BleUuid> {b, c}, true);
    EXPECT_EQ(registry.mergedFilter(), (std::vector<BleUuid> {a, b, c}));
    EXPECT_TRUE(registry.anyAllowsDuplicates());

    const auto open = registry.acquire(std::nullopt, false);
    EXPECT_FALSE(registry.mergedFilter()) << "an unfiltered request widens the scan to everything";
    // Requests are released out of order here. What remains is worked out anew from those still
    // held: the filter narrows to a and b, and duplicates go off again with the second request.
    registry.release(open);
    registry.release(second);
    EXPECT_TRUE(registry.isActive()) << "releasing one request leaves the other's scan running";
    EXPECT_EQ(registry.mergedFilter(), (std::vector<BleUuid> {a, b}));
    EXPECT_FALSE(registry.anyAllowsDuplicates());
    registry.release(first);
    EXPECT_FALSE(registry.isActive());

    // One shared service is enough to match. A device that advertises none fails any filter, yet
    // passes when there is no filter.
    EXPECT_TRUE(BleScanRegistry::matches(std::vector<BleUuid> {a}, {c, a}));
    EXPECT_FALSE(BleScanRegistry::matches(std::vector<BleUuid> {a}, {c}));
    EXPECT_FALSE(BleScanRegistry::matches(std::vector<BleUuid> {a}, {}));
    EXPECT_TRUE(BleScanRegistry::matches(std::nullopt, {}));
}

TEST(BleSightingFilter, CachedEntriesAreNotSightingsAndDuplicatesFollowTheScan)
{
    const QUuid id = QUuid::createUuid();
    BleSightingFilter filter;
    // A signal strength of 0 marks an entry that was not just heard. It must not count as seen
    // either, or the real sighting on the next line would be held back as a duplicate.
    EXPECT_FALSE(filter.shouldReport(id, 0, false)) << "a cache entry without a fresh advertisement";
    EXPECT_TRUE(filter.shouldReport(id, -70, false));
    EXPECT_FALSE(filter.shouldReport(id, -65, false));
    EXPECT_TRUE(filter.shouldReport(id, -65, true));
    filter.reset();
    EXPECT_TRUE(filter.shouldReport(id, -60, false)) << "a new scan reports the device again";
}

TEST(BleAdapterState, MapsToTheApplicationStates)
{
    struct Case {
        bool present, powered, refused;
        BleManagerState expected;
    };
    // The first condition that applies decides: no adapter beats everything, then a refusal, and
    // only then does power count. The second row is powered and refused but still unsupported,
    // because nothing is present.
    const Case cases[] = {
        {false, false, false, BleManagerState::unsupported},
        {false, true, true, BleManagerState::unsupported},
        {true, true, true, BleManagerState::unauthorized},
        {true, false, true, BleManagerState::unauthorized},
        {true, false, false, BleManagerState::poweredOff},
        {true, true, false, BleManagerState::poweredOn},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bleStateForAdapter(c.present, c.powered, c.refused), c.expected)
            << c.present << c.powered << c.refused;
}

} // namespace
} // namespace voltaro
