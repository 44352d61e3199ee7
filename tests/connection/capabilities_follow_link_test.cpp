// The capability word the control and hardware screens read belongs to the linked dongle: while no
// dongle is linked it is empty, and another dongle starts with none of the previous one's until it
// reports its own.
#include "connection_test_fixture.h"

#include "common/global_helpers.h"

namespace voltaro::test {
namespace {

class CapabilitiesFollowLinkTest : public ConnectionTest {
protected:
    CapabilitiesFollowLinkTest() { untilStep = 0.05; }
    QUuid addDongleWith(const QString& name, int rssi, std::int64_t capabilities)
    {
        const QUuid id = QUuid::createUuid();
        SimulatedDongle::Config config;
        config.name = name;
        config.capabilities = capabilities;
        field->add(id, rssi, config);
        names[id] = name;
        return id;
    }
};

TEST_F(CapabilitiesFollowLinkTest, ClearedWhileUnlinkedAndOnAnotherDongle)
{
    constexpr std::int64_t kFirst = 0x205016;
    constexpr std::int64_t kSecond = 0x10;
    const QUuid first = addDongleWith(QStringLiteral("First"), -50, kFirst);
    const QUuid second = addDongleWith(QStringLiteral("Second"), -60, kSecond);
    powerThisComputer(first);
    advance(1);
    service->start();
    ASSERT_TRUE(advanceUntil(300, [&] { return deviceCapabilities() == kFirst; })) << "no capability report";

    // The link drops: nothing is linked until the engine's reconnection.
    field->dongle(first)->dropLink();
    EXPECT_TRUE(advanceUntil(5, [&] { return deviceCapabilities() == 0; })) << "kept while unlinked";
    ASSERT_TRUE(advanceUntil(120, [&] { return deviceCapabilities() == kFirst; })) << "not reported again";

    // Another dongle, which answers nothing yet: none of the first one's capabilities are its own.
    field->setSilent(second, true);
    service->connectToDeviceManually(field->peripheral(second), QStringLiteral("Second"));
    ASSERT_TRUE(advanceUntil(
        30, [&] { return manager->isPeripheralConnected() && manager->blePeripheral.get()->identifier() == second; }));
    advance(2);
    EXPECT_EQ(deviceCapabilities(), 0);
    field->setSilent(second, false);
    EXPECT_TRUE(advanceUntil(120, [&] { return deviceCapabilities() == kSecond; })) << "its own never came";
}

} // namespace
} // namespace voltaro::test
