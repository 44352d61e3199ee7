/*
 * Drives the command queue of the link against a simulated dongle in virtual time and checks what
 * is written, when, and what the sender's delegate is told. The fixture's write handler turns a
 * write into a text of elapsed seconds and payload, so one list comparison covers order, pacing
 * and content. Some tests connect first and measure from that moment; others leave the link down
 * so that entries stay in the buffer and can be inspected there. An idle queue writes within the
 * enqueuing call and then one command per 0.2 s, while a missing link is checked again every 2 s
 * until five waits are used up.
 */
#include "ble/ble_console.h"
#include "ble_test_fixture.h"

#include <QFile>

namespace voltaro::test {
namespace {

const BleUuid kCommand = DongleIdentity::txCharacteristicUUID();

// Times in writes are relative to start, which stays 0 until connectAndMark or the test itself
// sets it.
class BLEMessageSenderTest : public BleLinkTest {
protected:
    BLEMessageSenderTest()
    {
        // One decimal is enough to tell the 0.2 s slots apart: a write 0.2 s after the mark is
        // kept as "0.2 AT+FWVR?".
        dongle->setWriteHandler(kCommand, [this](const QByteArray& d) {
            writes << QStringLiteral("%1 %2").arg(runtime().uptime() - start, 0, 'f', 1).arg(QString::fromUtf8(d));
        });
    }
    void connectAndMark()
    {
        // Connecting uses up 0.5 s of virtual time, so the mark is taken after it; otherwise the
        // first command would be listed at 0.5 instead of 0.0.
        connectDongle(dongle);
        start = runtime().uptime();
    }
    QStringList bufferTexts() const
    {
        QStringList out;
        for (const auto& e : sender().sendBuffer)
            out << e.text;
        return out;
    }
    // Goes through the manager on each call, so the tests act on the very sender the link uses.
    BLEMessageSender& sender() const { return *manager->messageSender; }

    QStringList writes;
    double start = 0;
};

TEST_F(BLEMessageSenderTest, WritesOneCommandEveryFifthOfASecond)
{
    connectAndMark();
    sender().enqueueMessage(QStringLiteral("AT+STAT?"));
    EXPECT_EQ(dongle->writes().size(), 1u) << "written within the enqueuing call";
    sender().enqueueMessage(QStringLiteral("AT+PIO21"));
    sender().enqueueMessage(QStringLiteral("AT+CAPA?"));
    // AT+STAT? has already gone at 0.0, so the urgent command overtakes the two that wait and
    // takes the 0.2 slot; they move to 0.4 and 0.6.
    sender().enqueueMessage(QStringLiteral("AT+FWVR?"), true); // urgent: next in line
    advance(1.0);
    EXPECT_EQ(writes, (QStringList {"0.0 AT+STAT?", "0.2 AT+FWVR?", "0.4 AT+PIO21", "0.6 AT+CAPA?"}));
    EXPECT_FALSE(sender().isProcessingQueue);
    EXPECT_EQ(senderDelegate->sent, (QStringList {"AT+STAT?", "AT+FWVR?", "AT+PIO21", "AT+CAPA?"}));

    sender().enqueueMessage(QString());
    EXPECT_TRUE(sender().sendBuffer.empty());
}

// A block put at the head goes out in its own order, ahead of what waits, whether the queue is busy
// or idle.
TEST_F(BLEMessageSenderTest, ABlockAtTheHeadKeepsItsOrder)
{
    connectAndMark();
    sender().enqueueMessage(QStringLiteral("AT+STAT?"));
    sender().enqueueMessage(QStringLiteral("AT+CAPA?"));
    // AT+STAT? is out and AT+CAPA? waits. Pushing the three to the front one by one would reverse
    // them, so the slots 0.2, 0.4 and 0.6 show that the block goes in as a whole.
    sender().enqueueMessagesAtFront(
        {QStringLiteral("AT+TMOF9000"), QStringLiteral("AT+TMON900"), QStringLiteral("AT+PWMT2")});
    advance(1.0);
    EXPECT_EQ(
        writes, (QStringList {"0.0 AT+STAT?", "0.2 AT+TMOF9000", "0.4 AT+TMON900", "0.6 AT+PWMT2", "0.8 AT+CAPA?"}));

    // The queue is idle by now, so the second block starts with a write inside the call. The list
    // and the mark are both reset, or its times would go on from 1.0.
    writes.clear();
    start = runtime().uptime();
    sender().enqueueMessagesAtFront({QStringLiteral("AT+TMON2400"), QStringLiteral("AT+PWMT1")});
    advance(1.0);
    EXPECT_EQ(writes, (QStringList {"0.0 AT+TMON2400", "0.2 AT+PWMT1"}));
}

TEST_F(BLEMessageSenderTest, WaitsFiveTimesForTheLinkThenGivesUpOnce)
{
    ConsoleCapture console;
    // The link was never connected. The check inside this call leaves 4 waits, those at 2, 4, 6
    // and 8 s leave 3, 2, 1 and 0, and the one at 10 s gives up; 9.9 s and 10.1 s lie on either
    // side of it. The second command joins the same run and costs no wait of its own.
    sender().enqueueMessage(QStringLiteral("AT+STAT?"));
    sender().enqueueMessage(QStringLiteral("AT+PIO20"));
    advance(9.9);
    EXPECT_EQ(senderDelegate->connectionFailures, 0);
    advance(0.2);
    EXPECT_EQ(senderDelegate->connectionFailures, 1);
    // Giving up drops both commands with a single report, restores the five waits and ends the
    // run, so a later command starts with the full count.
    EXPECT_TRUE(sender().sendBuffer.empty());
    EXPECT_EQ(sender().disconnectionRetriesLeft, 5);
    EXPECT_FALSE(sender().isProcessingQueue);
    // Cuts the number out of the line: what follows "Retries left: " up to the next full stop, for
    // example "4".
    QStringList counts;
    for (const auto& line : console.lines())
        if (line.contains(QStringLiteral("Not connected. Will retry in 2s")))
            counts << line.section(QStringLiteral("Retries left: "), 1).section(u'.', 0, 0);
    EXPECT_EQ(counts, (QStringList {"4", "3", "2", "1", "0"}));
    // Long enough for three more give-ups of 10 s each, so a run that had not ended would raise
    // the count.
    advance(30);
    EXPECT_EQ(senderDelegate->connectionFailures, 1);
}

TEST_F(BLEMessageSenderTest, ACommandQueuedFromTheGiveUpStartsAFreshRun)
{
    // The sender must have emptied its buffer and reset its count before the delegate hears of the
    // failure. Done afterwards, the reset would wipe out the command queued here.
    senderDelegate->onFailure = [this] { sender().enqueueMessage(QStringLiteral("AT+STAT?")); };
    sender().enqueueMessage(QStringLiteral("AT+PIO20"));
    advance(10.1);
    EXPECT_TRUE(sender().isProcessingQueue);
    // 4 and not 5: the fresh run has made its first check at 10 s, and its next one is due at 12
    // s.
    EXPECT_EQ(sender().disconnectionRetriesLeft, 4);
    // The run is still open and the hook holds a raw pointer to the test object, so the hook is
    // taken off before the test ends.
    senderDelegate->onFailure = nullptr;
}

TEST_F(BLEMessageSenderTest, LinkBackOrARepliesRestoreTheWaits)
{
    connectAndMark();
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::ignore);
    manager->intentionalDisconnect = true; // no automatic reconnection in the way
    dongle->dropLink();
    runPending();
    start = runtime().uptime();
    sender().enqueueMessage(QStringLiteral("AT+STAT?")); // waits: 4 left
    // The checks at 0, 2 and 4 s take the count from 5 to 4, 3 and 2.
    advance(4.0); // 2 left
    EXPECT_EQ(sender().disconnectionRetriesLeft, 2);
    // With the link down the dongle cannot send this, so the text is handed straight to the
    // sender.
    manager->messageSender->handleReceivedMessage(QStringLiteral("OK+CONN"));
    EXPECT_EQ(sender().disconnectionRetriesLeft, 5) << "any reply proves the link carries traffic";

    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::accept);
    connectDongle(dongle);
    // The check still pending from the outage is due at 6 s, and connecting plus this step moves
    // the clock to 6.5 s. The command must go out once, even though both the returning link and
    // that check could trigger it.
    advance(2.0);
    EXPECT_EQ(writes.size(), 1);
    EXPECT_EQ(senderDelegate->connectionFailures, 0);
}

TEST_F(BLEMessageSenderTest, StaleEntriesAreDroppedByTheirPredicate)
{
    connectAndMark();
    bool wanted = true;
    QStringList done;
    // The first entry goes out inside this call, while wanted is still true. The other two are
    // judged when their turn comes, after wanted has changed, so they are neither written nor
    // passed to the hook. Both lambdas refer to locals, so the entries must be gone before the
    // test ends.
    sender().enqueueMessages(
        {QStringLiteral("AT+PDMO1"), QStringLiteral("AT+PDMO2"), QStringLiteral("AT+PIO21")}, [&] { return wanted; },
        [&](const QString& t) { done << t; });
    wanted = false;
    advance(1.0);
    EXPECT_EQ(writes, QStringList {"0.0 AT+PDMO1"});
    EXPECT_EQ(done, QStringList {"AT+PDMO1"});
    EXPECT_FALSE(sender().isProcessingQueue);
}

// A write the Bluetooth stack fails never reached the dongle: its sender is told so instead of
// being told it was sent, its own hook does not run, and the failure is in the log file.
TEST_F(BLEMessageSenderTest, AWriteTheStackFailsIsNotTakenForSent)
{
    VoltaroLogger::resetForTesting(true); // this test reads the log file
    connectAndMark();
    // The payload decides the failure, so just the middle one of three commands is hit and its
    // neighbours show that the queue carries on.
    dongle->setWriteFailure([](const QByteArray& data) -> std::optional<BleError> {
        if (data == "AT+PIO20")
            return BleError {QStringLiteral("The attribute could not be written.")};
        return std::nullopt;
    });
    QStringList done;
    sender().enqueueMessages(
        {QStringLiteral("AT+TMON900"), QStringLiteral("AT+PIO20"), QStringLiteral("AT+STAT?")}, [] { return true; },
        [&](const QString& t) { done << t; });
    advance(1.0);
    // There is no entry at 0.2: the failed write uses up its slot, and AT+STAT? stays at 0.4
    // instead of moving up.
    EXPECT_EQ(writes, (QStringList {"0.0 AT+TMON900", "0.4 AT+STAT?"}));
    EXPECT_EQ(senderDelegate->sent, (QStringList {"AT+TMON900", "AT+STAT?"}));
    EXPECT_EQ(senderDelegate->failed, QStringList {"AT+PIO20"});
    EXPECT_EQ(done, (QStringList {"AT+TMON900", "AT+STAT?"}));

    // The file is read back through its path below, so the logger has to write out its lines
    // first.
    VoltaroLogger::flush();
    QFile file(VoltaroLogger::currentLogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("BLEManager: write failed (The attribute could not be written.), the "
                                             "dongle did not get AT+PIO20")));
}

TEST_F(BLEMessageSenderTest, RemovesOnlyQueuedPowerCommands)
{
    // Link down, so everything stays queued.
    for (const char* text : {"AT+PIO21", "AT+HALF1", "AT+PDMO2", "AT+PIO20", "AT+STAT?"})
        sender().enqueueMessage(QString::fromLatin1(text));
    // These entries go into the buffer directly to set all four fields: text, predicate,
    // after-send hook and the connection-action flag.
    sender().sendBuffer.push_back({QStringLiteral("AT+PIO21"), {}, {}, true});
    sender().sendBuffer.push_back({QStringLiteral("AT+LEDB1"), [] { return true; }, {}, false});
    sender().removeQueuedPowerCommands();
    // Four of the seven entries go: the plain AT+PIO21, AT+HALF1, AT+PDMO2 and the guarded
    // AT+LEDB1. AT+PIO20 stays, and of the two AT+PIO21 the one marked as a connection action
    // stays.
    EXPECT_EQ(bufferTexts(), (QStringList {"AT+PIO20", "AT+STAT?", "AT+PIO21"}));
    EXPECT_TRUE(sender().sendBuffer.back().isConnectionAction);

    sender().clearQueue();
    EXPECT_TRUE(sender().sendBuffer.empty());
    // Twice the 10 s a run needs to give up, so the run opened by the first command must have
    // ended with the clearing.
    advance(20);
    EXPECT_EQ(senderDelegate->connectionFailures, 0) << "a cleared queue tells nobody";
    connectAndMark();
    // Had clearing left the run marked as busy, this command would wait for a timer instead of
    // being written within the call.
    sender().enqueueMessage(QStringLiteral("AT+STAT?"));
    EXPECT_EQ(dongle->writes().size(), 1u) << "the next command starts a fresh run at once";
}

// What waits when a setting comes again (the link down, so everything stays queued): a newer charge
// deadline, dark mode or persistent flag takes the waiting one's place; car mode is not queued again
// right behind itself; output, timer and power-mode commands, queries and a guarded entry keep every
// copy in their order.
TEST_F(BLEMessageSenderTest, ASettingAlreadyWaitingIsNotQueuedAgain)
{
    struct Case {
        QStringList enqueued;
        QStringList waiting;
    };
    // A row gives the commands in the order they are enqueued, then the buffer from front to back.
    // In the second row the newer deadline takes the older one's place ahead of AT+PIO20 instead
    // of joining the end. In the third, a flag replaces only the entry of its own name. In the
    // fourth, the second AT+AAUT0 stands right behind its equal and is dropped, while the third
    // follows AT+PIO21 and is kept.
    const Case cases[] = {
        {{"AT+LDLN07008900900", "AT+LDLN07008800800", "AT+LDLN0"}, {"AT+LDLN0"}},
        {{"AT+LDLN07008900900", "AT+PIO20", "AT+LDLN07008800800"}, {"AT+LDLN07008800800", "AT+PIO20"}},
        {{"AT+STLH1", "AT+PBEF1", "AT+STLH0", "AT+PAFT1", "AT+PBEF0"}, {"AT+STLH0", "AT+PBEF0", "AT+PAFT1"}},
        {{"AT+AAUT0", "AT+AAUT0", "AT+PIO21", "AT+AAUT0"}, {"AT+AAUT0", "AT+PIO21", "AT+AAUT0"}},
        {{"AT+AAUT0", "AT+AAUT1", "AT+AAUT0"}, {"AT+AAUT0", "AT+AAUT1", "AT+AAUT0"}},
        {{"AT+PIO21", "AT+PIO21", "AT+PDMO1", "AT+PDMO1", "AT+VOLT5", "AT+VOLT5"},
            {"AT+PIO21", "AT+PIO21", "AT+PDMO1", "AT+PDMO1", "AT+VOLT5", "AT+VOLT5"}},
        {{"AT+TMON60", "AT+PWMT1", "AT+TMON60", "AT+PWMT1"}, {"AT+TMON60", "AT+PWMT1", "AT+TMON60", "AT+PWMT1"}},
        {{"AT+STLH?", "AT+STLH?", "AT+PIO2?", "AT+PIO2?"}, {"AT+STLH?", "AT+STLH?", "AT+PIO2?", "AT+PIO2?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enqueued.join(QLatin1Char(' ')).toStdString());
        sender().clearQueue();
        // The first command of a row finds the link down and uses up one of the five waits. With
        // eight rows the count is set back each time, so that no row reaches the give-up, which
        // empties the buffer.
        sender().disconnectionRetriesLeft = BLEMessageSender::maxDisconnectionRetries;
        for (const QString& text : c.enqueued)
            sender().enqueueMessage(text);
        EXPECT_EQ(bufferTexts(), c.waiting);
    }

    // A guarded car mode may be dropped by its own predicate: a plain copy behind it is kept; and an
    // after-send hook keeps its deadline.
    sender().clearQueue();
    sender().enqueueMessages({QStringLiteral("AT+AAUT0")}, [] { return true; });
    sender().enqueueMessage(QStringLiteral("AT+AAUT0"));
    // The predicate is left empty, so the hook alone protects this entry: two plain deadlines
    // would leave just AT+LDLN0, here both stay.
    sender().enqueueMessages({QStringLiteral("AT+LDLN07008900900")}, {}, [](const QString&) {});
    sender().enqueueMessage(QStringLiteral("AT+LDLN0"));
    EXPECT_EQ(bufferTexts(), (QStringList {"AT+AAUT0", "AT+AAUT0", "AT+LDLN07008900900", "AT+LDLN0"}));

    // The value that took a waiting one's place goes out, once, when the link is back.
    sender().clearQueue();
    sender().disconnectionRetriesLeft = BLEMessageSender::maxDisconnectionRetries;
    sender().enqueueMessage(QStringLiteral("AT+STLH1"));
    sender().enqueueMessage(QStringLiteral("AT+STLH0"));
    connectDongle(dongle);
    advance(3.0);
    // The link was down until now, so this is the dongle's whole record, and a single entry also
    // proves that AT+STLH1 was never written.
    EXPECT_EQ(dongle->writes(), (std::vector<QByteArray> {"AT+STLH0"}));
}

TEST_F(BLEMessageSenderTest, PinNeverAppearsInClear)
{
    ConsoleCapture console;
    connectAndMark();
    // One PIN goes through the manager and the other straight to the sender, so the lines of both
    // ways in are searched.
    manager->sendMessage(QStringLiteral("AT+PINC123456"), QStringLiteral("test"));
    // The space and the comma matter: masking that stopped at a separator would leave "43,21"
    // readable.
    sender().enqueueMessage(QStringLiteral("AT+PINC65 43,21"), true);
    advance(0.5);
    EXPECT_EQ(writes, (QStringList {"0.0 AT+PINC123456", "0.2 AT+PINC65 43,21"}))
        << "the dongle gets the whole command";
    reply("OK+PINC:65 43,21"); // a dongle that echoes the PIN
    for (const auto& line : console.lines() + logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("123456")) || line.contains(QStringLiteral("65 43"))
            || line.contains(QStringLiteral("43,21")))
            << line.toStdString();
    }
    const auto shown = [&](const QString& text) {
        return std::any_of(
            console.lines().begin(), console.lines().end(), [&](const QString& l) { return l.contains(text); });
    };
    // A missing PIN alone would also pass if nothing were printed, so the masked lines themselves
    // are required.
    EXPECT_TRUE(shown(QStringLiteral("BLEMessageSender: Sending 'AT+PINC****")));
    EXPECT_TRUE(shown(QStringLiteral("BLEMessageSender: PIN response received: OK+PINC:****")));
}

TEST_F(BLEMessageSenderTest, RepliesGoToTheDelegate)
{
    connectAndMark();
    // A text without the OK+ form is delivered too; the delegate gets replies unparsed and in
    // order.
    reply("hello");
    reply("OK+STAT:5.0;1.2");
    EXPECT_EQ(senderDelegate->received, (QStringList {"hello", "OK+STAT:5.0;1.2"}));
}

// A console line that nothing takes is not even built; a sink, or lines shown on stdout, take it.
TEST(BlePrintTest, BuildsALineOnlyWhenSomethingTakesIt)
{
    // Both setters return the earlier value, which is put back at the end so that other tests in
    // the process keep their console.
    const ConsoleSink previousSink = setConsoleSink(nullptr);
    const bool previousShown = setConsoleLinesShown(false);
    int built = 0;
    // The comma expression counts the call and then yields the text, so built tells how often a
    // line was made.
    const auto make = [&] { return ++built, QStringLiteral("line AT+PINC1234"); };
    blePrint(make);
    EXPECT_FALSE(consoleLinesWanted());
    EXPECT_EQ(built, 0);
    {
        ConsoleCapture console;
        EXPECT_TRUE(consoleLinesWanted());
        blePrint(make);
        EXPECT_EQ(built, 1);
        // The builder returns the digits in clear, so the masking takes place between it and the
        // sink.
        EXPECT_EQ(console.lines(), QStringList {QStringLiteral("line AT+PINC****")});
    }
    EXPECT_FALSE(consoleLinesWanted());
    setConsoleLinesShown(true);
    EXPECT_TRUE(consoleLinesWanted());
    setConsoleLinesShown(previousShown);
    setConsoleSink(previousSink);
}

TEST_F(BLEMessageSenderTest, ControlCharactersInARepliedTextReachTheConsoleEscaped)
{
    ConsoleCapture console;
    connectAndMark();
    // The bytes after the values are the terminal sequence that clears the screen, followed by a
    // line end; printed raw they would act on the terminal.
    reply("OK+STAT:5.0;1.2\x1b[2J\r\n");
    bool shown = false;
    for (const auto& line : console.lines()) {
        EXPECT_FALSE(line.contains(QChar(0x1b)) || line.contains(QLatin1Char('\r'))) << line.toStdString();
        shown = shown || line.contains(QStringLiteral("\\x1b[2J\\r\\n"));
    }
    EXPECT_TRUE(shown) << "the reply is shown, escaped";
}

} // namespace
} // namespace voltaro::test

namespace voltaro::test {
namespace {

TEST_F(BLEMessageSenderTest, OnlyTheCharacteristicOfTheCurrentLinkCarriesACommand)
{
    connectAndMark();
    manager->intentionalDisconnect = true; // the test reconnects by itself
    dongle->dropLink();
    runPending();
    EXPECT_FALSE(manager->isLinkReady());
    sender().enqueueMessage(QStringLiteral("AT+PIO20")); // queued during the outage

    connectDongle(dongle);
    ASSERT_TRUE(manager->isLinkReady());
    // Longer than the 2 s between two checks, so a command still waiting from the outage gets its
    // turn.
    advance(2.5);
    EXPECT_EQ(writes.size(), 1) << writes.join(", ").toStdString();
    EXPECT_EQ(senderDelegate->sent, QStringList {QStringLiteral("AT+PIO20")});

    // A characteristic object of an old link (its service gone) is refused, not reported as written.
    manager->txCharacteristic = std::make_shared<BleCharacteristic>(kCommand, std::weak_ptr<BleService> {});
    // The connection itself is still up. Readiness also depends on the characteristic, so
    // exchanging that one object is enough to turn both answers to false.
    EXPECT_FALSE(manager->isLinkReady());
    EXPECT_FALSE(manager->writeValue(QStringLiteral("AT+PIO21")));
    EXPECT_EQ(writes.size(), 1);
}

} // namespace
} // namespace voltaro::test
