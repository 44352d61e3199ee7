// The connected-device popup's command protocol against a stand-in link and send queue, in
// virtual time: binding to the link, the one outstanding command, exact echoes, the 6 s time-out,
// and a confirmed rename reaching every store of the dongle's name.
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/storage/secret_store.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/limiter/connection_popup_model.h"

#include <gtest/gtest.h>

using namespace voltaro;
using Command = ConnectionPopupCommand;

namespace {

// Written in capitals here, but QUuid::toString() returns lower case, which is why the expected
// strings below end in aabbccddeeff.
const QUuid kDongle(QStringLiteral("{00000000-0000-1000-8000-AABBCCDDEEFF}"));

class StandInEnvironment : public ConnectionPopupEnvironment {
public:
    StandInEnvironment()
    {
        // Together these describe a live link. Peripheral, generation and engine also identify it:
        // the popup's link compares as {kDongle, 1, 7}, so changing the generation alone makes it
        // another link.
        inputs.peripheralConnected = true;
        inputs.peripheral = kDongle;
        inputs.engine = 7;
        inputs.engineRunning = true;
        inputs.initialQueriesComplete = true;
        inputs.generation = 1;
    }
    ConnectionLinkInputs inputs;
    bool sender = true;
    // Commands wait here until drain() is called, so a test can act between queuing and writing.
    std::vector<QueuedCommand> queue;
    QStringList renamed;
    int signalRequests = 0;

    ConnectionLinkInputs linkInputs() const override { return inputs; }
    bool hasMessageSender() const override { return sender; }
    void enqueue(QueuedCommand command) override { queue.push_back(std::move(command)); }
    void requestSignalStrength() override { ++signalRequests; }
    QString currentDeviceDisplayName() const override { return QStringLiteral("Voltaro"); }
    QString currentDeviceTypeDisplayName() const override { return QStringLiteral("Voltaro C"); }
    void saveRenamedDevice(const QString& name, const QUuid& device) override
    {
        renamed.append(name + "@" + device.toString(QUuid::WithoutBraces));
    }
    // The callback is dropped, so a change to `inputs` is not announced. A test has to call
    // refreshLinkState() or deliver a message before the popup takes notice.
    std::vector<Subscription> observeLinkState(std::function<void()>) override { return {}; }

    // The queue's pass: asks each entry, writes those that may go.
    QStringList drain()
    {
        QStringList written;
        for (auto& entry : queue) {
            // The check runs at writing time and not at queuing time. A refused entry is dropped
            // for good, because the whole queue is cleared below; an entry without a check is
            // written.
            if (entry.shouldSend && !entry.shouldSend())
                continue;
            written.append(entry.text);
            // Tells the sender that its text has gone out; from then on an echo may confirm it.
            if (entry.didSend)
                entry.didSend(entry.text);
        }
        queue.clear();
        return written;
    }
};

class ConnectionPopupTest : public test::VirtualTimeTest {
protected:
    // The settings keep dongle PINs in the secret store.
    bool secrets_ = (context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()), true);

    // Members are initialised in declared order, so the secret store is in place and `env` exists
    // before the popup is created from it.
    ConnectionPopupTest()
        : env(std::make_shared<StandInEnvironment>())
        , popup(ConnectionPopupModel::create(env, [this] { closed = true; }))
    {
        // Appearing queues one query for the transmit power. Draining it here lets each test start
        // with an empty queue.
        popup->appear();
        EXPECT_EQ(env->drain(), QStringList {"AT+POWE?"});
    }
    // Plays a line from the dongle by the same notification the popup listens to. runPending()
    // comes last, so that work queued by the post is done before the test checks anything.
    void receive(const QString& text)
    {
        UserInfo info;
        info.set(NotificationKeys::message, text);
        NotificationCenter::shared().post(Notifications::newMessageNotificationKey, info);
        runPending();
    }
    void knowLevel(int level) { receive("OK+POWE:" + QString::number(level)); }

    std::shared_ptr<StandInEnvironment> env;
    std::shared_ptr<ConnectionPopupModel> popup;
    bool closed = false;
    test::ConsoleCapture console;
};

TEST(ConnectionPopupCommandTest, OnlyTheExactEchoConfirms)
{
    struct Case {
        Command command;
        const char* text;
        bool confirms;
    };
    // White space and line ends around the reply are ignored, while the rest has to match exactly,
    // letter case included. "02" does not confirm 2, and "OK+NAME:Desk" does not confirm "Desk
    // Lamp" although it is a prefix of it.
    const Case cases[] = {
        {Command::transmitPower(2), "OK+POWE:2", true},
        {Command::transmitPower(2), "OK+POWE:2\r\n", true},
        {Command::transmitPower(2), " OK+POWE:2\t", true},
        {Command::transmitPower(2), "OK+POWE:02", false},
        {Command::reset(), "OK+RESE:1", true},
        {Command::reset(), "ok+rese:1", false},
        {Command::reset(), "OK+RESE:0", false},
        {Command::rename("Desk"), "OK+NAME:Desk", true},
        {Command::rename("Desk"), "OK+NAME:desk", false},
        {Command::rename("Desk Lamp"), "OK+NAME:Desk", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.command.matchesReply(QString::fromLatin1(c.text)), c.confirms) << c.text;
    // The length is given because the string would otherwise end at the first NUL: 9 visible
    // characters and 2 NULs make 11, and the trailing NULs must not spoil the match.
    EXPECT_TRUE(Command::transmitPower(2).matchesReply(QString::fromLatin1("OK+POWE:2\0\0", 11)));
    // A command carries its argument directly after the verb, whereas the reply puts a colon
    // between them.
    EXPECT_EQ(Command::transmitPower(3).commandText(), "AT+POWE3");
    EXPECT_EQ(Command::rename("A b").commandText(), "AT+NAMEA b");
}

TEST(ConnectionPopupCommandTest, NamesArePrintableAsciiOfAtMostTwelveBytesWithoutQuestionMarks)
{
    // A null second entry means the name is refused. Length counts after trimming: "  Desk Lamp  "
    // has 13 characters but passes as 9. Without padding, 12 letters pass and 13 fail.
    const std::pair<const char*, const char*> cases[] = {
        {"A", "A"},
        {"  Desk Lamp  ", "Desk Lamp"},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLM", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"Why?", nullptr},
        {"Caf\u00e9", nullptr},
        {"Tab\there", nullptr},
    };
    for (const auto& [raw, expected] : cases) {
        const auto name = validatedDeviceName(QString::fromUtf8(raw));
        if (expected)
            EXPECT_EQ(name, QString::fromUtf8(expected)) << raw;
        else
            EXPECT_FALSE(name) << raw;
    }
}

TEST(ConnectionPopupCommandTest, DonglesWithTheSameIdentifierPrefixGetDifferentColours)
{
    // These two differ just in the last twelve digits, so a hue taken from the leading part would
    // come out the same for both.
    const QUuid a(QStringLiteral("{00000000-0000-1000-8000-C0FFEE000001}"));
    const QUuid b(QStringLiteral("{00000000-0000-1000-8000-5A1E00D0F0A2}"));
    // Asserted and not merely expected, because the lines below dereference both values.
    ASSERT_TRUE(deviceAccentHue(a) && deviceAccentHue(b));
    EXPECT_NE(*deviceAccentHue(a), *deviceAccentHue(b));
    EXPECT_EQ(*deviceAccentHue(a), *deviceAccentHue(QUuid(a))) << "stable";
    EXPECT_GE(*deviceAccentHue(a), 0.0);
    EXPECT_LE(*deviceAccentHue(a), 1.0);
    EXPECT_FALSE(deviceAccentHue(std::nullopt));
}

TEST_F(ConnectionPopupTest, TheDonglesReportedLevelEnablesTheTransmitPowerRow)
{
    EXPECT_EQ(popup->txPower, "--");
    EXPECT_FALSE(popup->canChooseTransmitPower());
    receive("OK+POWE:02");
    EXPECT_EQ(popup->txPower, "--") << "only the exact form counts";
    knowLevel(2);
    EXPECT_EQ(popup->txPower, "2");
    EXPECT_EQ(popup->txPowerLevel, 2.0f);
    EXPECT_TRUE(popup->canChooseTransmitPower());

    // Without a live link a report is not taken.
    env->inputs.peripheralConnected = false;
    // No refreshLinkState() is called: the incoming message itself makes the popup look at the
    // link again, and the known level goes back to "--".
    receive("OK+POWE:1");
    EXPECT_EQ(popup->txPower, "--");
}

TEST_F(ConnectionPopupTest, ATransmitPowerCommandIsConfirmedByItsEchoAfterTheWrite)
{
    knowLevel(3);
    popup->chooseTransmitPower(3);
    EXPECT_TRUE(env->queue.empty()) << "the shown level is not sent again";

    popup->chooseTransmitPower(1);
    EXPECT_EQ(popup->feedback, "Waiting for Voltaro to confirm\u2026");
    EXPECT_FALSE(popup->canSendCommand());
    // Comes while the first command is outstanding and is dropped, not queued behind it: the drain
    // below finds AT+POWE1 alone.
    popup->chooseTransmitPower(0);
    receive("OK+POWE:1");
    EXPECT_TRUE(popup->pending) << "an echo before the write never confirms";
    EXPECT_EQ(env->drain(), QStringList {"AT+POWE1"});
    // Some other report from the dongle must neither confirm the command nor end the wait.
    receive("OK+STAT:1/5");
    EXPECT_TRUE(popup->pending);
    receive("OK+POWE:1\r\n");
    EXPECT_FALSE(popup->pending);
    EXPECT_EQ(popup->txPower, "1");
    EXPECT_EQ(popup->feedback, "Transmit power updated.");
}

TEST_F(ConnectionPopupTest, AnUnconfirmedCommandExpiresAfterSixSecondsAndALateEchoChangesNothing)
{
    knowLevel(3);
    popup->chooseTransmitPower(0);
    // Marks the command as written. No virtual time passes between choosing and writing, so the
    // six seconds below count from both.
    env->drain();
    popup->txPowerLevel = 0; // as if the row had moved
    // 5.9 s is still inside the limit; another 0.1 s reaches exactly 6.0 s, where the command
    // expires.
    advance(5.9);
    EXPECT_TRUE(popup->pending);
    advance(0.1);
    EXPECT_FALSE(popup->pending);
    EXPECT_EQ(popup->feedback, "Voltaro did not confirm the change.");
    // The row returns to the last level the dongle confirmed, which was 3, and not to the 0 that
    // was asked for.
    EXPECT_EQ(popup->txPowerLevel, 3.0f);
    // Nothing is pending any more: the echo is only the dongle's report of its level.
    receive("OK+POWE:0");
    EXPECT_EQ(popup->feedback, "Voltaro did not confirm the change.");
    EXPECT_FALSE(popup->pending);
}

TEST_F(ConnectionPopupTest, ALinkChangeDropsTheCommandAndClosesTheDialogs)
{
    popup->beginReset();
    popup->confirmReset();
    EXPECT_EQ(env->drain(), QStringList {"AT+RESE"});

    // A reconnection to the same dongle is another link.
    env->inputs.generation = 2;
    // The text is the right echo, but it arrives on generation 2 while the command belongs to
    // generation 1. The link is compared first, so the command is dropped and not confirmed.
    receive("OK+RESE:1");
    EXPECT_FALSE(popup->pending);
    EXPECT_EQ(popup->feedback, "Voltaro disconnected after the reset request.");
    // The popup has already bound itself to the new link, so new commands can follow without
    // reopening it.
    EXPECT_EQ(popup->link->generation, 2u);

    // An unwritten command on a lost link is dropped by the queue's check; the feedback clears.
    popup->beginRename();
    EXPECT_TRUE(popup->showingRenameAlert);
    EXPECT_EQ(popup->newDeviceName, "Voltaro");
    popup->newDeviceName = "Desk";
    popup->confirmRename();
    // The link is lost after the command was queued and before it is written, so it is the entry's
    // own check in drain() that must hold it back.
    env->inputs.isReconnecting = true;
    popup->refreshLinkState();
    EXPECT_TRUE(env->drain().isEmpty());
    // Nothing had been written, so there is nothing to report; the reset above had gone out and
    // therefore left a message.
    EXPECT_EQ(popup->feedback, "");
    EXPECT_EQ(popup->statusLine(), "Reconnecting to Voltaro\u2026");
    EXPECT_FALSE(popup->renameLink);

    // A dialog opened on the earlier link cannot send on the new one.
    env->inputs.isReconnecting = false;
    popup->refreshLinkState();
    env->drain();
    // Put back by hand, as losing the link had cleared it. Its generation is 1 while the popup is
    // on 2, so confirming must send nothing even though the name is valid.
    popup->renameLink = ConnectionLink {kDongle, 1, 7};
    popup->newDeviceName = "Desk";
    popup->confirmRename();
    EXPECT_TRUE(env->queue.empty());
}

TEST_F(ConnectionPopupTest, AConfirmedRenameReachesEveryStoreOfTheName)
{
    PreviouslyConnectedDevice known;
    known.uuid = kDongle;
    known.name = QStringLiteral("Voltaro");
    writePreviouslyConnectedDevices({known});
    SettingsStruct record;
    record.deviceAddress = kDongle;
    // The first record has no address of this dongle. It is there to show that a rename changes
    // the matching record and leaves its neighbour alone.
    SettingsStore::shared().setSettings({SettingsStruct {}, record});
    test::NotificationRecorder names(Notifications::deviceNameChanged);

    for (const char* bad : {"Why?", " Padded", "ThirteenChars", "Caf\u00e9"}) {
        // Calls send() directly, past the dialog that trims the input. " Padded" is therefore
        // refused here, while " Desk " typed into the dialog further down goes out as "Desk".
        popup->send(Command::rename(QString::fromUtf8(bad)), popup->link);
        EXPECT_TRUE(env->queue.empty()) << bad;
    }
    popup->beginRename();
    // Trimmed, this equals the name already shown, so confirming it has no effect.
    popup->newDeviceName = "  Voltaro ";
    popup->confirmRename();
    EXPECT_TRUE(env->queue.empty()) << "the unchanged name is not sent";

    popup->beginRename();
    popup->newDeviceName = " Desk ";
    EXPECT_TRUE(popup->canConfirmRename());
    popup->confirmRename();
    EXPECT_EQ(env->drain(), QStringList {"AT+NAMEDesk"});
    // The stores are checked after this echo, since a rename is saved on confirmation and not when
    // it is sent.
    receive("OK+NAME:Desk");
    EXPECT_EQ(env->renamed, QStringList {"Desk@00000000-0000-1000-8000-aabbccddeeff"});
    EXPECT_EQ(readPreviouslyConnectedDevices().at(0).name, "Desk");
    EXPECT_EQ(SettingsStore::shared().settings().at(1).deviceName, "Desk");
    EXPECT_EQ(SettingsStore::shared().settings().at(0).deviceName, "Voltaro");
    ASSERT_EQ(names.posts.size(), 1u);
    EXPECT_EQ(names.posts[0].get<QString>("newName"), "Desk");
    EXPECT_EQ(popup->deviceName, "Desk");
    EXPECT_EQ(popup->feedback, "Device renamed.");
    EXPECT_EQ(popup->newDeviceName, "");

    // Without a known entry or a record the rename still lands in the renamed-devices store.
    writePreviouslyConnectedDevices({});
    // With both lists empty there is no entry to update, and the rename must still succeed without
    // one.
    SettingsStore::shared().setSettings({});
    popup->beginRename();
    popup->newDeviceName = "Bench";
    popup->confirmRename();
    env->drain();
    receive("OK+NAME:Bench");
    // Counts both renames of this test, Desk and then Bench.
    EXPECT_EQ(env->renamed.size(), 2);
    EXPECT_EQ(popup->deviceName, "Bench");
}

TEST_F(ConnectionPopupTest, WithoutALiveLinkNothingCanBeSentAndTheStatusSaysWhy)
{
    // The link needs finished queries, but disconnecting needs just an engine, so the user can
    // leave a connection that is still initialising.
    env->inputs.initialQueriesComplete = false;
    popup->refreshLinkState();
    EXPECT_EQ(popup->deviceName, "--");
    EXPECT_EQ(popup->statusLine(), "Initializing connection\u2026");
    EXPECT_FALSE(popup->canSendCommand());
    EXPECT_TRUE(popup->canDisconnect());
    env->inputs.engine.reset();
    popup->refreshLinkState();
    EXPECT_EQ(popup->statusLine(), "Disconnected");
    EXPECT_FALSE(popup->canDisconnect());

    // Without an engine there is nothing to disconnect, so the popup has to stay open.
    popup->disconnect();
    EXPECT_FALSE(closed);
    // The queries are still unfinished here: the request goes through with an engine but without a
    // usable link, closes the popup and posts one notification.
    env->inputs.engine = 7;
    popup->refreshLinkState();
    test::NotificationRecorder requests(Notifications::userRequestedDisconnection);
    popup->disconnect();
    EXPECT_TRUE(closed);
    EXPECT_EQ(requests.posts.size(), 1u);
}

TEST_F(ConnectionPopupTest, SignalStrengthUpdatesOnlyForTheLinkShown)
{
    // This one request was made by appear() in the fixture's constructor.
    EXPECT_EQ(env->signalRequests, 1);
    NotificationCenter::shared().post(Notifications::updateBluetoothPopup, {{"rssi", QStringLiteral("-61 dBm")}});
    runPending();
    EXPECT_EQ(popup->rssi, "-61 dBm");
    // After the link is lost a new reading is ignored and the old one stays on show, unlike the
    // transmit power, which falls back to "--".
    env->inputs.peripheralConnected = false;
    NotificationCenter::shared().post(Notifications::updateBluetoothPopup, {{"rssi", QStringLiteral("-40 dBm")}});
    runPending();
    EXPECT_EQ(popup->rssi, "-61 dBm");
}

} // namespace
