/*
 * Hands the engine one dongle reply at a time, as a command name with an optional payload, and
 * checks what it does next: the state it stores, the commands it puts on the link, the
 * notifications it posts and the lines it logs. Replies build on each other, since a capability
 * reply sets off the queries whose answers complete the initial phase, so the order of calls
 * within a test matters. Some state lives in process-wide singletons, which is why loops over
 * cases reset it by hand. Posts that the engine defers become visible after runPending().
 */
#include "engine_replies_fixture.h"

#include "engine/services/power_delivery_services.h"

#include <gtest/gtest.h>

namespace voltaro::test::replies {
namespace {

using EngineRepliesTest = ReplyEngineTest;

// The awaitingPinResponse flag is the gate: a PINC reply that arrives without it is logged and
// dropped, and does not trigger the capability query either.
TEST_F(EngineRepliesTest, PinReplyOnlyWhileAwaitingAndNeverInClear)
{
    reply("PINC", "1");
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: Received OK+PINC while not awaiting PIN response - ignoring")));
    EXPECT_FALSE(link->commands().contains(dongle::kCAPAQuery));

    // A rejected PIN is logged, and the connection-time queries still go out.
    engine->awaitingPinResponse = true;
    // The reply uses up the flag whatever the payload says, so it has to be set again before the
    // next PIN reply can be tested.
    reply("PINC", "BYE");
    EXPECT_FALSE(engine->awaitingPinResponse);
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: PIN Authentication FAILED. Device might be locked or PIN incorrect.")));
    EXPECT_TRUE(link->commands().contains(dongle::kCAPAQuery));

    // Clearing the console limits the search for the PIN to this one reply. The filter looks
    // through every remaining line, so a general trace line that printed the raw payload would
    // fail the test as well as the success message would.
    console.clear();
    engine->awaitingPinResponse = true;
    reply("PINC", "4711");
    EXPECT_TRUE(console.lines().filter(QStringLiteral("4711")).isEmpty()) << console.lines().join('\n').toStdString();
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: PIN Authentication successful (or PIN already set/not needed). Payload: ****")));
}

TEST_F(EngineRepliesTest, AutoReplySetsHardwareModeAndBadPayloadsChangeNothing)
{
    // Two valid replies post once each, and the two bad ones post nothing, which is why the final
    // count is 2.
    Posts posts(QStringLiteral("HardwareModeAutoStatusUpdate"));
    link->generation = 7;
    // The payload is trimmed before it is compared, so " 1 " counts as 1.
    reply("AUTO", " 1 ");
    EXPECT_TRUE(EngineProcessState::shared().hardwareModeActive);
    // A valid report is stamped with the generation of the link it came over, here 7.
    EXPECT_EQ(engine->manualSwitchAutoReportGeneration, 7u);
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts[0].get<bool>(QStringLiteral("isActive")), true);

    // Applied again through the sender path, with the same result.
    reply("AUTO", QStringLiteral("1"), true);
    EXPECT_TRUE(EngineProcessState::shared().hardwareModeActive);

    // Moving the link to generation 8 makes a wrong stamp visible: if a bad reply were taken as a
    // report, the stored 7 would become 8.
    link->generation = 8;
    for (const auto& bad : {std::optional<QString>(QStringLiteral("2")), std::optional<QString>()}) {
        reply("AUTO", bad);
        EXPECT_TRUE(EngineProcessState::shared().hardwareModeActive);
        EXPECT_EQ(engine->manualSwitchAutoReportGeneration, 7u);
    }
    // A value other than 0 or 1 is logged with the same text as a missing payload, so "2" and the
    // absent one add up to 2.
    EXPECT_EQ(log.count(QStringLiteral("IMPORTANT BLE Received AUTO response without payload")), 2);
    EXPECT_EQ(posts.posts.size(), 2u);

    reply("AUTO", "0");
    EXPECT_FALSE(EngineProcessState::shared().hardwareModeActive);
}

// The dongle's own limiter taking over clears any timer of ours, and an output we cut is handed over on.
TEST_F(EngineRepliesTest, HardwareModeTakingOverClearsOurTimer)
{
    // The last output command the engine sent decides what it must send when the limiter takes
    // over.
    struct Case {
        const char* lastOutputCommand;
        QStringList sent;
    };
    // After AT+PIO20 the output is off by our doing, so the timer clear is followed by AT+PIO21.
    // After AT+PIO21 the output is already on and only the clear goes out.
    for (const Case& c : {Case {"AT+PIO20", {"AT+PWMT0", "AT+PIO21"}}, Case {"AT+PIO21", {"AT+PWMT0"}}}) {
        SCOPED_TRACE(c.lastOutputCommand);
        // Both flags are process-wide and the previous round left hardware mode on, so each round
        // has to start again from hardware mode off and a timer that may be armed.
        EngineProcessState::shared().hardwareModeActive = false;
        EngineProcessState::shared().outputCutTimerMayBeArmed = true;
        engine->lastSentPIOCommand = QString::fromLatin1(c.lastOutputCommand);
        // The link keeps the commands of earlier rounds. Taking the list from this position on
        // compares only what this reply caused.
        const qsizetype before = link->commands().size();
        reply("AUTO", "1");
        EXPECT_EQ(link->commands().mid(before), c.sent);
        EXPECT_FALSE(EngineProcessState::shared().outputCutTimerMayBeArmed);
    }
}

TEST_F(EngineRepliesTest, CapabilityIdentityCheck)
{
    Posts stopped(Notifications::controlEngineStopped);
    // Spaces are trimmed and leading zeros do not switch the base: "0016" reads as decimal 16, not
    // as octal 14 or hexadecimal 22.
    reply("CAPA", "  0016 ");
    EXPECT_EQ(engine->expectedCapabilities, 16);
    EXPECT_EQ(deviceCapabilities(), 16);
    EXPECT_TRUE(record().hasPowerDeliveryCapability);

    // The charge-deadline bit may come and go on the same dongle.
    reply("CAPA", QString::number(16 | 0x200000));
    // 0x200000 is 2097152, and with 16 added the reply carries 2097168.
    EXPECT_TRUE(log.contains(QStringLiteral("Device identity validated - CAPA matches expected: 2097168")));
    // The stored capabilities take over the new bit, while the expected identity stays at 16, as
    // the mismatch message further down shows.
    EXPECT_EQ(deviceCapabilities(), 16 | 0x200000);
    EXPECT_FALSE(link->intentionalDisconnect);

    // Another dongle answered a silent reconnection: drop it, keep everything as it was.
    link->clear();
    // 17 differs from 16 in the lowest bit, which is not the tolerated one, so the reply counts as
    // coming from a different dongle.
    reply("CAPA", "17");
    EXPECT_TRUE(log.contains(QStringLiteral("DEVICE IDENTITY MISMATCH DETECTED! Expected CAPA:16, Got CAPA:17")));
    EXPECT_TRUE(link->intentionalDisconnect);
    EXPECT_EQ(link->cancelReasons, QStringList {QStringLiteral("Device identity mismatch - CAPA validation failed")});
    // Neither the expected identity nor the stored capabilities may take anything from the foreign
    // dongle, otherwise the right one would be refused on its return.
    EXPECT_EQ(engine->expectedCapabilities, 16);
    EXPECT_EQ(deviceCapabilities(), 16 | 0x200000);
    // The engine stops and forces the link down, so the orchestration scans afresh.
    EXPECT_FALSE(engine->controlEngineRunning.get());
    EXPECT_EQ(stopped.posts.size(), 1u);
    EXPECT_EQ(link->peripheralConnectionCancels, 1);
    // The follow-up queries of a normal capability reply must not go to the wrong dongle.
    EXPECT_TRUE(link->sent.empty()) << link->commands().join(' ').toStdString();
}

TEST_F(EngineRepliesTest, CapabilityPayloadThatIsNotAnIntegerIsIgnored)
{
    // The whole payload has to be one integer: "16;3" is not cut down to 16, and the twenty nines
    // exceed even an unsigned 64-bit value, whose maximum is about 1.8e19.
    for (const char* bad : {"16;3", "abc", "99999999999999999999", ""}) {
        reply("CAPA", bad);
        EXPECT_FALSE(engine->expectedCapabilities) << bad;
    }
    reply("CAPA");
    EXPECT_FALSE(engine->expectedCapabilities);
    EXPECT_EQ(deviceCapabilities(), 0);
    // Four payloads from the list and the reply without one make five failures.
    EXPECT_EQ(console.lines().filter(QStringLiteral("Failed to parse CAPA value")).size(), 5);
    // An unreadable capability reply must not complete the initial phase, because the engine does
    // not yet know whether a supply query is needed.
    EXPECT_FALSE(engine->initialQueriesComplete);
}

TEST_F(EngineRepliesTest, PlainDongleCompletesInitialQueriesOnCapabilityReply)
{
    // With no power-delivery bit there is no supply query to wait for, so this single reply both
    // requests the telemetry and completes the initial phase.
    reply("CAPA", "0");
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+STAT?@handleOKCommand_capa_statQuery")));
    EXPECT_FALSE(link->commands().contains(dongle::kISPDQuery));
    EXPECT_FALSE(link->commands().contains(dongle::kAUTOQuery)); // no limiter bits: nothing to confirm
    EXPECT_TRUE(engine->initialQueriesComplete);
    // The first charge decision ran with the origin of the capability reply.
    EXPECT_TRUE(log.contains(QStringLiteral("handleOKCommand_CAPA_nonPD_initial")));

    // A repeated capability reply must not take the first charge action again, so the completion
    // line stays at one.
    reply("CAPA", "0");
    const QString completion
        = QStringLiteral("ControlEngine: Initial queries complete for non-PD device. Taking first charge action.");
    EXPECT_EQ(console.lines().count(completion), 1);
}

TEST_F(EngineRepliesTest, LimiterDongleIsAskedForItsStateOncePerLink)
{
    reply("CAPA", QString::number(0x1000));
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+AUTO?@manualSwitchReadAutoState")));
    // The answer settles the question for this link, so the next capability reply on it sends no
    // second AUTO query. Only a changed generation makes the engine ask again.
    reply("AUTO", "0");
    link->clear();
    reply("CAPA", QString::number(0x1000));
    EXPECT_FALSE(link->commands().contains(dongle::kAUTOQuery));
    link->generation = 2; // a new link
    reply("CAPA", QString::number(0x1000));
    EXPECT_TRUE(link->commands().contains(dongle::kAUTOQuery));
}

TEST_F(EngineRepliesTest, PowerDeliveryDongleChainEndsWithTheSupplyReply)
{
    Posts supply(Notifications::pdSupplyStatusChanged);
    // 16 carries the power-delivery bit, so completion waits: the capability reply asks for the
    // supply, and the supply reply asks for the telemetry and then lets the first charge decision
    // run.
    reply("CAPA", "16");
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+ISPD?@handleOKCommand_capa_ispdQuery")));
    EXPECT_FALSE(engine->initialQueriesComplete);

    reply("ISPD", "1");
    EXPECT_TRUE(GlobalVoltaroState::shared().isPdSupply.get());
    EXPECT_EQ(supply.posts.size(), 1u);
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+STAT?@handleOKCommand_ispd_statQuery")));
    EXPECT_TRUE(engine->initialQueriesComplete);
    EXPECT_TRUE(log.contains(QStringLiteral("Initial PD query: deferring power commands to charging decision")));
    EXPECT_TRUE(log.contains(QStringLiteral("handleOKCommand_ISPD_initial")));

    // A supply once seen is not withdrawn, and nothing else happens.
    link->clear();
    reply("ISPD", "0");
    EXPECT_TRUE(GlobalVoltaroState::shared().isPdSupply.get());
    // The telemetry query belongs to the first supply reply. A later one sends nothing at all.
    EXPECT_TRUE(link->sent.empty());
    EXPECT_EQ(supply.posts.size(), 1u);

    // Established PD skips the redundant query.
    reply("CAPA", "16");
    EXPECT_FALSE(link->commands().contains(dongle::kISPDQuery));
}

TEST_F(EngineRepliesTest, SupplyReplyValues)
{
    reply("ISPD", "2"); // only 1 means a USB-PD supply
    EXPECT_FALSE(GlobalVoltaroState::shared().isPdSupply.get());
    // A supply without USB-PD is still an answer, so the initial phase completes and charging is
    // not held up.
    EXPECT_TRUE(engine->initialQueriesComplete);

    reply("ISPD", "x");
    EXPECT_TRUE(
        console.lines().contains(QStringLiteral("ControlEngine: Failed to parse ISPD value from payload: 'x'")));
}

// The laptop dongle's effective power-delivery mode, as the stored preference gives it.
class EffectiveMode final : public NeutralPowerDelivery {
public:
    // Public so that the test can change it between cases while the engine keeps using the same
    // object.
    int mode = 1; // 0 basic, 1 full, 2 half
    int effectivePowerDeliveryMode(ControlEngine&) override { return mode; }
};

TEST_F(EngineRepliesTest, AppliedModeIsConfirmedOrReappliedOnSupplyReply)
{
    // The test keeps its own pointer after registering the service, as it sets the mode anew for
    // each case.
    auto effective = std::make_shared<EffectiveMode>();
    context_.context().set<PowerDeliveryServices>(effective);
    // One combination of dongle type, stored mode, applied mode and supply reply, with the
    // expected outcome.
    struct Case {
        const char* name;
        bool laptop;
        int effectiveMode;
        PowerMode applied;
        int supply; // the ISPD payload
        bool kept; // else applied afresh from the stored preference
    };
    // A mode already applied is kept if it is basic, if the supply reply is 1, or if a laptop
    // dongle's effective mode is not basic. Full power with reply 0 is therefore dropped on the
    // plain dongle but kept on the laptop one in mode 1.
    const Case cases[] = {
        {"basic needs no PD supply", false, 1, PowerMode::basic, 0, true},
        {"full power on a PD supply", false, 1, PowerMode::fullPD, 1, true},
        {"full power without a PD supply", false, 1, PowerMode::fullPD, 0, false},
        {"half power without a PD supply", false, 1, PowerMode::halfPD, 2, false},
        // The laptop dongle negotiates USB-PD itself unless its mode is basic.
        {"laptop in full power without ISPD", true, 1, PowerMode::fullPD, 0, true},
        {"laptop in basic with full applied", true, 0, PowerMode::fullPD, 0, false},
        {"laptop in basic on a PD supply", true, 0, PowerMode::halfPD, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modifyRecord(
            [&](SettingsStruct& s) { s.deviceType = c.laptop ? QStringLiteral("FFD6") : QStringLiteral("FFD0"); });
        effective->mode = c.effectiveMode;
        // A supply once seen is not withdrawn by a later reply, so without this reset the 1 of the
        // second case would still hold in the third, which needs no supply.
        GlobalVoltaroState::shared().isPdSupply = false;
        engine->lastAppliedPowerMode = c.applied;
        services->storedModeApplications = 0;
        // Created inside the loop, so each case counts its own posts from zero.
        Posts modes(Notifications::powerModeChanged);
        link->clear();

        reply("ISPD", QString::number(c.supply));
        // Deferred work has to run first, or the check that no mode was posted would prove
        // nothing.
        runPending();
        EXPECT_EQ(GlobalVoltaroState::shared().isPdSupply.get(), c.supply == 1);
        if (c.kept) {
            EXPECT_EQ(engine->lastAppliedPowerMode.get(), c.applied);
            EXPECT_EQ(services->storedModeApplications, 0);
            ASSERT_EQ(modes.posts.size(), 1u);
            EXPECT_EQ(modes.posts[0].get<int>(QStringLiteral("mode")), static_cast<int>(c.applied));
        } else {
            // The applied mode is forgotten and the stored one requested once. No mode is
            // announced at this point, since none is confirmed.
            EXPECT_FALSE(engine->lastAppliedPowerMode.get());
            EXPECT_EQ(services->storedModeApplications, 1);
            EXPECT_TRUE(modes.posts.empty());
        }
        // Either way the telemetry is asked for and the first decision may follow.
        EXPECT_TRUE(link->described().contains(QStringLiteral("AT+STAT?@handleOKCommand_ispd_statQuery")));
        EXPECT_TRUE(engine->initialQueriesComplete);
    }
}

TEST_F(EngineRepliesTest, NoAppliedModeDefersOrFallsBackToBasic)
{
    // Nothing has been applied yet, so the first reply leaves the choice of mode to the charging
    // decision and sends the user no message.
    setDeviceCapabilities(dongle::capability::powerDelivery);
    Posts fallback(QStringLiteral("pdModeUnavailableFallback"));
    reply("ISPD", "0");
    runPending();
    EXPECT_TRUE(log.contains(QStringLiteral("Initial PD query: deferring power commands to charging decision")));
    EXPECT_FALSE(engine->lastAppliedPowerMode.get());
    EXPECT_TRUE(fallback.posts.empty());

    // USB-PD failed earlier in this session: basic at once, and the user is told why.
    engine->pdmo2SessionFailedFallback = true;
    // With the earlier commands gone, the AT+PDMO1 found below can only come from the second
    // reply.
    link->clear();
    reply("ISPD", "0");
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::basic);
    EXPECT_TRUE(link->commands().contains(dongle::kPDMO1));
    EXPECT_TRUE(fallback.posts.empty()); // on the next turn
    runPending();
    ASSERT_EQ(fallback.posts.size(), 1u);
    EXPECT_EQ(fallback.posts[0].get<QString>(QStringLiteral("message")),
        QStringLiteral("PD mode unavailable with this power supply - using Basic 5V mode"));
}

TEST_F(EngineRepliesTest, LaptopWithEstablishedPDIgnoresSupplyZero)
{
    makeLaptopDongle();
    // With this state at 2 the laptop dongle already has USB-PD, so a supply reply of 0 leads to
    // its own telemetry query, told apart by the _laptops origin, and completes the initial phase
    // as usual.
    engine->currentPdmoState = 2;
    reply("ISPD", "0");
    EXPECT_FALSE(GlobalVoltaroState::shared().isPdSupply.get());
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+STAT?@handleOKCommand_ispd_statQuery_laptops")));
    EXPECT_TRUE(engine->initialQueriesComplete);
}

TEST_F(EngineRepliesTest, WattHourCounter)
{
    Posts labels(Notifications::controlVClabelObservers);
    struct Case {
        std::optional<QString> payload;
        double expected;
    };
    // This payload is not trimmed, unlike those of AUTO and CAPA: " 3.0" fails to parse and gives
    // 0.0, just as text or a missing payload does.
    const Case cases[] = {{QStringLiteral("12.5"), 12.5}, {std::nullopt, 0.0}, {QStringLiteral("abc"), 0.0},
        {QStringLiteral(" 3.0"), 0.0}};
    for (const auto& c : cases) {
        // Starting from -1 proves that the 0.0 was written by the reply and not left over.
        scheduler->setWattHours(-1);
        reply("PWGA", c.payload);
        EXPECT_EQ(scheduler->wattHours(), c.expected);
    }
    runPending();
    // Each reply updates the label, the unreadable ones included, so four replies give four posts.
    ASSERT_EQ(labels.posts.size(), 4u);
    EXPECT_EQ(labels.posts.back().get<double>(QStringLiteral("watthour")), 0.0);
}

TEST_F(EngineRepliesTest, PassthroughReply)
{
    Posts posts(Notifications::carModeChanged);
    reply("AAUT", "1 ");
    EXPECT_EQ(engine->currentAAUTState, true);
    // Only 1 switches the mode on. Any other text, even "true", reads as off.
    reply("AAUT", "true");
    EXPECT_EQ(engine->currentAAUTState, false);
    reply("AAUT");
    EXPECT_EQ(engine->currentAAUTState, false);
    EXPECT_TRUE(log.contains(QStringLiteral("Received OK+AAUT without payload")));
    runPending();
    // Three replies but two posts: the one without a payload is logged and neither changes the
    // state nor announces it.
    ASSERT_EQ(posts.posts.size(), 2u);
    EXPECT_EQ(posts.posts[0].get<bool>(QStringLiteral("enabled")), true);
    EXPECT_EQ(posts.posts[0].get<QString>(QStringLiteral("source")), QStringLiteral("firmware"));
    EXPECT_EQ(posts.posts[0].get<int>(QStringLiteral("deviceIndex")), 0);
}

TEST_F(EngineRepliesTest, SerialNumberIsStoredOnlyWhenValidAndNew)
{
    reply("SERI", "A1B2C3D4E5F6");
    EXPECT_EQ(record().serialNumber, QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_EQ(log.count(QStringLiteral("Stored hardware serial A1B2C3D4E5F6 for device index 0")), 1);
    // Saved, not just changed in memory.
    EXPECT_EQ(SettingsStore::shared().readSettings().at(0).serialNumber, QStringLiteral("A1B2C3D4E5F6"));

    // The first repeats the stored serial and the second is all zeros. Neither is stored, so the
    // count of log lines stays at 1.
    reply("SERI", "A1B2C3D4E5F6");
    reply("SERI", "000000000000");
    EXPECT_EQ(record().serialNumber, QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_EQ(log.count(QStringLiteral("Stored hardware serial")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Ignoring OK+SERI without a usable serial (payload: '000000000000')")));
}

TEST_F(EngineRepliesTest, SlotReportGoesToTheUpdateChecker)
{
    // The checker receives the reply as full text, with the OK+ prefix and the colon put back. The
    // second reply has no payload and is not passed on, so the list holds one entry.
    reply("OADI", "1,A,0012,0034,abcd");
    reply("OADI");
    EXPECT_EQ(slotSink->texts, QStringList {QStringLiteral("OK+OADI:1,A,0012,0034,abcd")});
}

TEST_F(EngineRepliesTest, UnknownReplyChangesNothing)
{
    // Commands the engine does not handle are still traced on the console, but they send no query
    // and do not complete the initial phase.
    reply("LDLN", "1");
    reply("STLH", "1");
    EXPECT_TRUE(link->sent.empty());
    EXPECT_FALSE(engine->initialQueriesComplete);
    EXPECT_TRUE(console.lines().contains(QStringLiteral(
        "ControlEngine: handleOKCommand called with command: 'LDLN', payload: '1', isFromMessageSender: false")));
}

TEST_F(EngineRepliesTest, ControlCharactersInPayloadsAreEscapedOnTheConsole)
{
    // \x1b is the escape character, and followed by [2J it would clear a terminal that shows the
    // log.
    reply("POWE", QStringLiteral("3\x1b[2J"));
    const QStringList lines = console.lines().filter(QStringLiteral("POWE"));
    // Without this the loop would pass on an empty list.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
}

} // namespace
} // namespace voltaro::test::replies
