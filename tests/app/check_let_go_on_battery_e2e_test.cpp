// What the connection check leaves in this computer's dongle when it lets go of it on battery: the
// dongle passes power with its timer cleared (and the log says what it took), and nothing is tested
// again while the power stays as it was. Whole application on the demo world, in virtual time.
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class CheckLetGoEndToEndTest : public test::AppWorldTest {
protected:
    // Out of range: the link goes, nothing is heard, nothing connects.
    void outOfRange(bool away)
    {
        const auto peripheral = rig->peripheral();
        peripheral->setAdvertising(!away, 1.0);
        peripheral->setConnectionBehaviour(
            away ? SimulatedPeripheral::ConnectionBehaviour::ignore : SimulatedPeripheral::ConnectionBehaviour::accept);
        if (away && rig->dongle().isConnected())
            peripheral->dropLink();
    }

    int linesSince(std::size_t from, const QString& text) const
    {
        int count = 0;
        const auto lines = log.lines();
        for (auto i = from; i < lines.size(); ++i)
            count += lines[i].text.contains(text) ? 1 : 0;
        return count;
    }

    QString testingLine() const
    {
        return QStringLiteral("Testing device: ")
            + rig->field().peripheral(rig->dongleIdentifier())->name().value_or(QString());
    }
};

// Charging under the engine's charge window, the dongle goes out of range; the laptop is unplugged
// meanwhile, so the dongle still holds the plan when it is back. Its replies come 13 s late. The
// check finds its output on with the laptop on battery and lets go of it.
struct LetGoCase {
    const char* name;
    bool linkLostInThePutBack; // the link goes right after the put-back's first command
};

class CheckLetGoOnBatteryTest : public CheckLetGoEndToEndTest, public ::testing::WithParamInterface<LetGoCase> { };

TEST_P(CheckLetGoOnBatteryTest, TheLineSaysWhatTheDongleTookAndNothingIsTestedAgain)
{
    startApplication({.startLevel = 50, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling(); }));
    advance(60);
    ASSERT_NE(rig->dongle().timerMode(), 0) << "no plan of ours in the dongle";
    outOfRange(true);
    advance(2 * 60);
    ASSERT_FALSE(rig->engine() && rig->engine()->controlEngineRunning.get());
    rig->host().unplugAdapter();
    rig->dongle().faults().replyDelay = 13;
    if (GetParam().linkLostInThePutBack)
        rig->field().dropLinkAfter(rig->dongleIdentifier(), QStringLiteral("AT+VOLT0"));
    outOfRange(false);

    const auto from = log.lines().size();
    ASSERT_TRUE(advanceUntil(
        10 * 60, [&] { return linesSince(from, QStringLiteral("letting go of it until the power changes")) > 0; }, 0.1))
        << "the check did not let go of the dongle";
    const qsizetype commandsAtLetGo = rig->commandsReceived().size();
    const QString took = QStringLiteral("took the let-go: output on, no timer");
    const QString notInFull = QStringLiteral("was not let go of in full");
    EXPECT_TRUE(advanceUntil(
        30, [&] { return linesSince(from, took) + linesSince(from, notInFull) > 0; }, 0.1))
        << "nothing said of what the dongle took";
    const QStringList sinceLetGo = rig->commandsReceived().mid(commandsAtLetGo);
    if (GetParam().linkLostInThePutBack) {
        EXPECT_EQ(linesSince(from, took), 0);
        EXPECT_FALSE(sinceLetGo.contains(QStringLiteral("AT+PWMT0")));
    } else {
        // Said once the clearing is in the dongle, not before; it was not lost to the late answer.
        EXPECT_EQ(sinceLetGo.filter(QStringLiteral("AT+PWMT0")).size(), 1) << sinceLetGo.join(u' ').toStdString();
        advance(30);
        EXPECT_EQ(rig->dongle().timerMode(), 0) << "the old plan's timer still runs";
        EXPECT_TRUE(rig->dongle().outputOn());
    }

    // On battery as at the let-go: nothing is tested again.
    const auto afterLetGo = log.lines().size();
    advance(15 * 60);
    EXPECT_EQ(linesSince(afterLetGo, testingLine()), 0) << "tested again on battery with nothing changed";

    // The adapter back: the dongle is under control again.
    rig->dongle().faults().replyDelay = 0;
    rig->host().plugAdapter();
    EXPECT_TRUE(advanceUntil(5 * 60, [&] { return controlling(); })) << "not under control after the plug-in";
}

INSTANTIATE_TEST_SUITE_P(Writes, CheckLetGoOnBatteryTest,
    ::testing::Values(LetGoCase {"allWritten", false}, LetGoCase {"linkLostInThePutBack", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
