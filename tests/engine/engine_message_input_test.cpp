/*
 * Feeds reply texts and link events to the engine and checks what it logs, sends and remembers.
 * Texts take two paths: ble->receive() reaches the engine through its notification observer, while
 * engine->onReceive() is called directly with the name of the sender, and the two differ in how
 * they log malformed input and a stopped engine. The opening tests call the text functions without
 * an engine. MessageInputTest starts one before each test, and the closing tests build theirs with
 * makeEngine() and call single methods on it. Tests that depend on time move it with advance().
 */
#include "engine_core_fixture.h"

#include "engine/replies/reply_split.h"

#include <string_view>

namespace voltaro::test::core {
namespace {

TEST(ReplySplitTest, SplitsAtTheFirstColonOnly)
{
    // The name and payload are compared for the outcome reply alone, so what the malformed rows
    // hold there has no effect.
    struct Case {
        std::string_view text;
        ReplySplit::Outcome outcome;
        const char* name;
        // No value means the reply had no colon, as in OK+CONN. A colon with nothing behind it is
        // not an empty payload: OK+STAT: is malformed.
        std::optional<QString> payload;
    };
    using O = ReplySplit::Outcome;
    // The payload loses its surrounding spaces but the name does not: "OK+PIO2 :1" yields the name
    // "PIO2 " with its space. Colons after the first stay in the payload, as in the OADI row. An
    // empty name gives malformedCommandPart, an empty payload or a missing OK+ gives
    // malformedMessage. Rows with NUL bytes state their length, such as 7 characters and 4 NULs
    // for 11, because a view made from the bare literal would end at the first NUL.
    const Case cases[] = {
        {"OK+PIO2:1", O::reply, "PIO2", QStringLiteral("1")},
        {"OK+PIO2: 1 \r\n", O::reply, "PIO2", QStringLiteral("1")},
        {"OK+PIO2 :1", O::reply, "PIO2 ", QStringLiteral("1")},
        {"OK+CONN", O::reply, "CONN", std::nullopt},
        {"OK+STAT:1.50/9.0", O::reply, "STAT", QStringLiteral("1.50/9.0")},
        {"OK+OADI:0,A,1A2B:3C4D", O::reply, "OADI", QStringLiteral("0,A,1A2B:3C4D")},
        // Line ends and NUL padding around a reply hide neither its name nor its payload.
        {"OK+PINC\r\n", O::reply, "PINC", std::nullopt},
        {std::string_view("OK+PINC\0\0\0\0", 11), O::reply, "PINC", std::nullopt},
        {std::string_view("OK+PDMO:2\r\n\0\0", 13), O::reply, "PDMO", QStringLiteral("2")},
        {"\r\nOK+CONN\n", O::reply, "CONN", std::nullopt},
        {"OK+STAT:", O::malformedMessage, "", std::nullopt},
        {"OK+STAT:\r\n", O::malformedMessage, "", std::nullopt},
        {"OK+", O::malformedCommandPart, "", std::nullopt},
        {"OK+:1", O::malformedCommandPart, "", std::nullopt},
        {":1", O::malformedMessage, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Passing the size carries the NUL padding into the QString; converting from the pointer
        // alone would stop at the first NUL and the padded rows would test nothing.
        const QString text = QString::fromLatin1(c.text.data(), static_cast<qsizetype>(c.text.size()));
        const ReplySplit split = splitReply(text);
        EXPECT_EQ(split.outcome, c.outcome) << c.text;
        if (c.outcome == O::reply) {
            EXPECT_EQ(split.name, QString::fromLatin1(c.name)) << c.text;
            EXPECT_EQ(split.payload, c.payload) << c.text;
        }
    }
}

// A report is five comma-separated fields: 0 or 1, then A, B or a dash, two groups of four hex
// digits in either case, and four closing characters, which may include a space or a question
// mark. An OK+OADI: prefix and trailing line ends or NULs are tolerated.
TEST(ReplySplitTest, RecognisesBareFirmwareSlotReports)
{
    EXPECT_TRUE(isFirmwareSlotReport(QStringLiteral("0,A,1A2B,3C4D,WXYZ")));
    EXPECT_TRUE(isFirmwareSlotReport(QStringLiteral("1,-,ffff,0000,a b?\r\n")));
    EXPECT_TRUE(isFirmwareSlotReport(QStringLiteral("OK+OADI:1,B,1A2B,3C4D,WXYZ")));
    // The text has 18 characters, so a length of 19 takes in one NUL.
    EXPECT_TRUE(isFirmwareSlotReport(QString::fromLatin1("0,A,1A2B,3C4D,WXYZ\0", 19)));
    // Each rejected text breaks a single field: the letter C, the leading 2, the G that is no hex
    // digit, and a last field of three characters.
    EXPECT_FALSE(isFirmwareSlotReport(QStringLiteral("0,C,1A2B,3C4D,WXYZ")));
    EXPECT_FALSE(isFirmwareSlotReport(QStringLiteral("2,A,1A2B,3C4D,WXYZ")));
    EXPECT_FALSE(isFirmwareSlotReport(QStringLiteral("0,A,1A2G,3C4D,WXYZ")));
    EXPECT_FALSE(isFirmwareSlotReport(QStringLiteral("0,A,1A2B,3C4D,WXY")));
}

class MessageInputTest : public EngineCoreTest {
protected:
    MessageInputTest()
    {
        startEngine();
        // Starting the engine may log; clearing here lets a test count lines, or expect none, for
        // its own input alone.
        logLines.clear();
    }
};

TEST_F(MessageInputTest, ObserverDropsMalformedRepliesAndRoutesSlotReports)
{
    // A run of malformed replies is an error once, when it starts, and a notice when it ends.
    ble->receive(QStringLiteral("OK+STAT:"));
    EXPECT_TRUE(logged(QStringLiteral("ERROR: Malformed OK+ message: OK+STAT:")));
    // A different kind of malformed reply still belongs to the same run, so it is logged without
    // the ERROR prefix and the count of errors stays at 1.
    ble->receive(QStringLiteral("OK+:5"));
    ble->receive(QStringLiteral("OK+STAT:"));
    EXPECT_TRUE(logged(QStringLiteral("Malformed OK+ command part: OK+")));
    EXPECT_FALSE(logged(QStringLiteral("ERROR: Malformed OK+ command part")));
    EXPECT_EQ(logLines.filter(QStringLiteral("ERROR:")).size(), 1) << logLines.join('\n').toStdString();
    // Good replies between bad ones do not end the run; a minute of good ones does.
    ble->receive(QStringLiteral("OK+PDMO:2"));
    ble->receive(QStringLiteral("OK+STAT:"));
    // The gap is over a minute, so the next good reply closes the run. The notice counts the bad
    // replies of the whole run: three before the good PDMO reply and one after it make 4.
    advance(61);
    ble->receive(QStringLiteral("OK+PDMO:2"));
    EXPECT_TRUE(logged(QStringLiteral("replies are well-formed again (4 malformed)")));
    EXPECT_EQ(logLines.filter(QStringLiteral("ERROR:")).size(), 1) << logLines.join('\n').toStdString();
    // With the run closed, the next malformed reply opens a new one and is an error again.
    ble->receive(QStringLiteral("OK+:5"));
    EXPECT_TRUE(logged(QStringLiteral("ERROR: Malformed OK+ command part: OK+")));

    ble->receive(QStringLiteral("0,A,1A2B,3C4D,WXYZ"));
    EXPECT_EQ(firmware->reports, QStringList {QStringLiteral("0,A,1A2B,3C4D,WXYZ")});
    // The letter C fails the slot report check, so the text is not handed to the firmware side and
    // is logged as a foreign message instead.
    ble->receive(QStringLiteral("0,C,1A2B,3C4D,WXYZ"));
    EXPECT_EQ(firmware->reports.size(), 1);
    // The hyphen in the expected text is the non-breaking one, U+2011; a plain hyphen would not
    // match the logged line.
    EXPECT_TRUE(logged(QStringLiteral("Received non‑OK+ message: 0,C,1A2B,3C4D,WXYZ")));

    // A stopped engine hears nothing on this path.
    engine->stop();
    logLines.clear();
    ble->receive(QStringLiteral("0,B,1A2B,3C4D,WXYZ"));
    EXPECT_EQ(firmware->reports.size(), 1);
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(MessageInputTest, TwoRepliesInOneTurnAreBothHandled)
{
    // The second reply arrives while the first is still being announced (an observer ahead of the
    // engine's has the link deliver it): each post must still be read as its own text.
    bool delivered = false;
    const auto ahead
        = NotificationCenter::shared().addObserver(Notifications::newMessageNotificationKey, [&](const Notification&) {
              // Receiving inside the observer posts the same notification again and re-enters this
              // lambda. The flag is set before that call, so the nested round delivers nothing and
              // the recursion ends.
              if (!std::exchange(delivered, true))
                  ble->receive(QStringLiteral("0,B,1A2B,3C4D,WXYZ"));
          });
    engine->registerIncomingDataObserver(); // now behind the one above
    ble->receive(QStringLiteral("0,A,1A2B,3C4D,WXYZ"));
    // The nested post runs to its end before the outer one reaches the engine, so B is reported
    // ahead of A. An engine that read the latest text instead of the post's own would report B
    // twice.
    EXPECT_EQ(firmware->reports.join(" | ").toStdString(), "0,B,1A2B,3C4D,WXYZ | 0,A,1A2B,3C4D,WXYZ");
}

TEST_F(MessageInputTest, ObserverHandsRepliesToTheReplyHandler)
{
    ble->receive(QStringLiteral("OK+STAT:2.00/9.0"));
    // The payload gives amps first and volts second.
    EXPECT_DOUBLE_EQ(engine->volts.get(), 9.0);
    EXPECT_DOUBLE_EQ(engine->amps.get(), 2.0);
}

TEST_F(MessageInputTest, PinReplyReleasesTheInitialRequestsOnce)
{
    engine->stop();
    engine->start();
    // What the restart sent is dropped, so the queries found below can only come from the PIN
    // reply.
    ble->sent.clear();
    engine->awaitingPinResponse = true;
    // Both marks are lifted because a query already marked as sent on this connection would be
    // held back.
    engine->serialQuerySentThisConnection = false;
    engine->hardwareInfoQuerySentThisConnection = false;

    engine->onReceive(QStringLiteral("OK+PINC:1234"), QStringLiteral("BLEMessageSender"));
    EXPECT_FALSE(engine->awaitingPinResponse);
    EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+SERI?")));
    EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+FWVR?")));
    // The payload may echo the PIN: it never reaches the log.
    EXPECT_TRUE(logged(QStringLiteral("PIN Authentication successful via BLEMessageSender. Payload: ****")));
    for (const auto& line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("1234"))) << line.toStdString();

    // The first reply has ended the wait, so a further PINC reply, whatever its payload, must send
    // nothing.
    const int sentBefore = ble->sent.size();
    engine->onReceive(QStringLiteral("OK+PINC:BYE"), QStringLiteral("BLEMessageSender"));
    EXPECT_EQ(ble->sent.size(), sentBefore);
}

// A PIN-protected dongle's connection waits for the PIN reply: one that ends in a line break or
// NUL padding must still release the connection-time queries, on either path.
TEST_F(MessageInputTest, PaddedRepliesAreDispatchedOnBothPaths)
{
    engine->stop();
    engine->start();
    // AT+CAPA? is the query to look for because it goes out on each round of initial requests. The
    // once-per-connection queries would be missing in the second half unless their marks were
    // lifted too.
    const auto expectReleased = [&](const char* path) {
        EXPECT_FALSE(engine->awaitingPinResponse) << path;
        EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+CAPA?"))) << path;
    };

    ble->sent.clear();
    engine->awaitingPinResponse = true;
    engine->onReceive(QStringLiteral("OK+PINC\r\n"), QStringLiteral("BLEMessageSender"));
    expectReleased("message sender");

    ble->sent.clear();
    engine->awaitingPinResponse = true;
    // Seven characters and five NULs make 12. The STAT text below is 16 characters, a line break
    // of two and two NULs, hence 20.
    ble->receive(QString::fromLatin1("OK+PINC\0\0\0\0\0", 12));
    expectReleased("observer");

    ble->receive(QString::fromLatin1("OK+STAT:2.00/9.0\r\n\0\0", 20));
    EXPECT_DOUBLE_EQ(engine->volts.get(), 9.0);
    EXPECT_DOUBLE_EQ(engine->amps.get(), 2.0);
}

TEST_F(MessageInputTest, DelegatePathHandlesItsOwnRepliesOnly)
{
    engine->onReceive(QStringLiteral("OK+CONN"), QStringLiteral("BLEMessageSender"));
    EXPECT_TRUE(logged(QStringLiteral("Connection confirmed via BLEMessageSender")));
    engine->onReceive(QStringLiteral("OK+STAT:"), QStringLiteral("BLEMessageSender"));
    EXPECT_TRUE(logged(QStringLiteral("Malformed OK+ message from BLEMessageSender: OK+STAT:")));
    // This path logs a malformed reply without the ERROR prefix, even when it is the first one.
    EXPECT_FALSE(logged(QStringLiteral("ERROR: Malformed")));

    engine->stop();
    logLines.clear();
    engine->onReceive(QStringLiteral("OK+CONN"), QStringLiteral("BLEMessageSender"));
    // A stopped engine logs one line here, whereas the observer path stays silent.
    EXPECT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("Ignoring message (engine not running): OK+CONN")));
}

TEST_F(MessageInputTest, WrittenCutMarksTheLaptopOutputPending)
{
    engine->onMessageSent(QStringLiteral("AT+PIO20"));
    EXPECT_FALSE(engine->laptopCutPending); // a phone dongle: logs only

    // The type is given in lower case: the comparison must ignore case, since settings hold it
    // either way.
    editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("ffd6"); });
    engine->currentPdmoState = 2;
    engine->onMessageSent(QStringLiteral("AT+PIO20"));
    EXPECT_TRUE(engine->laptopCutPending);
    engine->onMessageSent(QStringLiteral("AT+PIO21"));
    // Once the output is switched on, the known level is forgotten. A later PDMO:2 then counts as
    // a change and not as a repeat.
    EXPECT_FALSE(engine->currentPdmoState.has_value());
    EXPECT_TRUE(logged(QStringLiteral("BLEMessageSender successfully sent: AT+PIO21")));
}

TEST_F(MessageInputTest, ConnectionFailureStartsASilentReconnectionWhileRunning)
{
    engine->onConnectionFailed();
    EXPECT_EQ(silentFactory->last->starts, 1);
    engine->stop();
    engine->onConnectionFailed();
    // The count stays at 1: a stopped engine must not bring the link back.
    EXPECT_EQ(silentFactory->last->starts, 1);
    EXPECT_TRUE(logged(QStringLiteral("Connection failure reported but ControlEngine not running - ignoring")));
}

TEST_F(MessageInputTest, ObservedPowerStateUsesTheBufferedThreshold)
{
    // The same 5.0 counts as charging normally but as discharging with buffered discharge on, so
    // the buffered threshold is the higher one. Without it, 3.0 is still too little.
    battery->charging = true;
    engine->watts = 5.0;
    EXPECT_EQ(engine->observedPowerState(), PowerState::charging);
    editDevice([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    EXPECT_EQ(engine->observedPowerState(), PowerState::discharging);
    editDevice([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = false; });
    engine->watts = 3.0;
    EXPECT_EQ(engine->observedPowerState(), PowerState::discharging);
    engine->watts = 3.1;
    // The battery has to report charging as well; a reading of 3.1 does not outweigh it.
    battery->charging = false;
    EXPECT_EQ(engine->observedPowerState(), PowerState::discharging);
}

TEST_F(EngineCoreTest, InitialRequestsGuardTheOncePerConnectionQueries)
{
    makeEngine();
    engine->sendInitialRequests();
    engine->sendInitialRequests();
    EXPECT_EQ(ble->sent.count(QStringLiteral("AT+CAPA?")), 2);
    EXPECT_EQ(ble->sent.count(QStringLiteral("AT+SERI?")), 1);
    EXPECT_EQ(ble->sent.count(QStringLiteral("AT+FWVR?")), 1);
    EXPECT_EQ(ble->sent.count(QStringLiteral("AT+MAXV?")), 1);
    EXPECT_EQ(ble->sent.count(QStringLiteral("AT+PIO2?")), 0);

    // Without a link nothing goes out and nothing is marked.
    auto fresh = EngineCoreTest::ble;
    fresh->sent.clear();
    // Lifting the mark makes the serial query due again, so the missing link is what holds it
    // back. Marking it unsent would lose the query for the rest of the connection.
    engine->serialQuerySentThisConnection = false;
    fresh->connected = false;
    engine->sendInitialRequests();
    EXPECT_TRUE(fresh->sent.isEmpty());
    EXPECT_FALSE(engine->serialQuerySentThisConnection);
}

TEST_F(EngineCoreTest, DarkModeGoesOnceToDonglesThatTakeIt)
{
    makeEngine();
    editDevice([](SettingsStruct& s) {
        s.deviceType = QStringLiteral("FFD6");
        s.completeDarkMode = true;
    });
    engine->sendCompleteDarkModeIfNeeded();
    EXPECT_FALSE(engine->darkModeSentThisConnection); // no capability yet
    setDeviceCapabilities(0x4);
    engine->sendCompleteDarkModeIfNeeded();
    engine->sendCompleteDarkModeIfNeeded();
    EXPECT_EQ(ble->sent, QStringList {QStringLiteral("AT+STLH1")});

    for (const char* type : {"FFD0", "ffe0"}) {
        // The mark is lifted on each turn so that the earlier send cannot explain the result. Dark
        // mode stays switched on, and just the device type changes.
        engine->darkModeSentThisConnection = false;
        editDevice([&](SettingsStruct& s) { s.deviceType = QString::fromLatin1(type); });
        engine->sendCompleteDarkModeIfNeeded();
        EXPECT_FALSE(engine->darkModeSentThisConnection) << type;
    }
}

TEST_F(EngineCoreTest, UnforcedWidgetRefreshesAreThrottled)
{
    makeEngine();
    engine->updateWidgetData(false);
    const auto first = engine->lastWidgetUpdateTime;
    // 29.9 seconds after the first refresh the unforced call is ignored; the further 0.1 completes
    // 30 seconds, and the limit itself already lets a refresh through.
    advance(29.9);
    engine->updateWidgetData(false);
    EXPECT_EQ(engine->lastWidgetUpdateTime, first);
    advance(0.1);
    engine->updateWidgetData(false);
    EXPECT_NE(engine->lastWidgetUpdateTime, first);
    engine->updateWidgetData(true);
    EXPECT_EQ(engine->lastWidgetUpdateTime, Clock::now());
}

} // namespace
} // namespace voltaro::test::core
