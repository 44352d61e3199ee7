// A command that the Bluetooth stack fails to write after the engine handed it over (a GATT write
// error) never reached the dongle: the engine does not take it for sent, the failure is logged for
// the log files, and the next pass sends the command again. The cut here is its off-timer's arming.
#include "connection_test_fixture.h"

#include "platform/runtime/clock.h"

namespace voltaro::test {
namespace {

class FailedWriteTest : public ConnectionTest {
protected:
    FailedWriteTest() { untilStep = 0.1; }
};

TEST_F(FailedWriteTest, ACutTheStackFailedIsSentAgain)
{
    const QUuid mine = addDongle(QStringLiteral("Mine"), -50);
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargeLimit = 60; });
    powerThisComputer(mine, true, 75);
    int failures = 0;
    field->peripheral(mine)->setWriteFailure([&](const QByteArray& data) -> std::optional<BleError> {
        // The engine's cut, not the verification's power test.
        const bool engineRunning = service->engine && service->engine->controlEngineRunning.get();
        if (data != "AT+PWMT2" || failures > 0 || !engineRunning)
            return std::nullopt;
        ++failures;
        return BleError {QStringLiteral("Operation failed with ATT error: 0x0e")};
    });
    advance(1);
    service->start();

    ASSERT_TRUE(advanceUntil(300, [&] { return failures > 0; })) << "the engine never cut";
    advance(0.1); // the stack's answer
    ASSERT_TRUE(service->engine);
    EXPECT_FALSE(service->engine->laptopCutPending) << "a cut that never went out is taken as pending";
    EXPECT_NE(service->engine->lastSentPIOCommand.get(), std::optional<QString>(QStringLiteral("AT+PIO20")));
    EXPECT_TRUE(logged(QStringLiteral("the dongle did not get AT+PWMT2")));

    EXPECT_TRUE(advanceUntil(15, [&] { return !field->dongle(mine)->outputOn(); })) << "the cut was not sent again";
}

} // namespace
} // namespace voltaro::test
