/*
 * Checks how the updater sends one command and picks its reply out of the notifications that
 * follow. A scripted link records what is written and plays back prepared notifications in virtual
 * time, so no radio simulation is involved. The updater gets no transport, since sendCommand works
 * on the connection handed to it. Each case compares the bytes sent, the reply or timeout, and the
 * log, in which a PIN must not appear.
 */
#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "ota/ota_mailbox.h"
#include "ota/voltaro_dfu_updater.h"
#include "ota_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// A link whose dongle answers each write with scripted notifications, one second apart.
class ScriptedConnection : public OtaConnection {
public:
    std::optional<QString> name() const override { return QStringLiteral("Voltaro"); }
    bool hasService(const QString&) const override { return false; }
    bool hasCharacteristic(const QString& uuid) const override
    {
        return fullUuidString(uuid) == commandCharacteristicUuid();
    }
    Task<void> enableNotifications(QString, double) override { co_return {}; }
    // Records the frame and plays the whole script again for each write, the answers arriving 1 s,
    // 2 s, 3 s and so on later. The timers hold the mailbox by shared pointer, so one that fires
    // after the connection is gone still has a valid target.
    Task<void> write(QByteArray value, QString, bool, double) override
    {
        writes.push_back(value);
        double at = 0;
        for (const auto& [characteristic, text] : answers) {
            at += 1;
            MainQueue::after(at, [notes = notes_, characteristic, text] {
                notes->put(OtaNotification {fullUuidString(characteristic), text.toUtf8()});
            });
        }
        co_return {};
    }
    Task<QByteArray> read(QString, double) override { co_return Error(ErrorKind::Failed); }
    Task<OtaNotification> next(double timeout) override { return notes_->next(timeout); }
    Task<bool> waitUntilGone(double) override { co_return true; }
    void close() override { }

    std::vector<std::pair<QString, QString>> answers; // characteristic, text
    std::vector<QByteArray> writes;

private:
    // Shared with the timers started in write(); next() takes the notifications from here.
    std::shared_ptr<OtaMailbox<OtaNotification>> notes_ = OtaMailbox<OtaNotification>::create();
};

class DfuCommandChannelTest : public test::VirtualTimeTest { };

TEST_F(DfuCommandChannelTest, RepliesAreMatchedByTheirCommandAndTextsNeverShowThePin)
{
    const QString command = commandCharacteristicUuid();
    struct Row {
        const char* name;
        QString sent;
        std::vector<std::pair<QString, QString>> answers;
        QString reply; // empty: fails with `failure`
        QString failure;
        QStringList logged;
    };
    // A reply counts if it carries the command's own prefix, if it is the bare field list, or if
    // it demands a PIN; a trailing line break is removed. Both failures are timeouts with
    // different texts: five foreign replies, at 1 to 5 s, give "no reply to", while complete
    // silence gives "no event within 5000 ms".
    const Row rows[] = {
        {"prefixed", QStringLiteral("AT+OADI?"), {{command, QStringLiteral("OK+OADI:1,B,0047,4A00,VTRP\r\n")}},
            QStringLiteral("OK+OADI:1,B,0047,4A00,VTRP"), {}, {}},
        {"bare fields, after another command's reply and a value of another characteristic", QStringLiteral("AT+OADI?"),
            {{command, QStringLiteral("OK+STAT:1.00/5.00")}, {QStringLiteral("2a19"), QStringLiteral("x")},
                {command, QStringLiteral("1,B,0047,4A00,VTRP")}},
            QStringLiteral("1,B,0047,4A00,VTRP"), {},
            {QStringLiteral("ignored while waiting for AT+OADI?: OK+STAT:1.00/5.00")}},
        {"PIN demand", QStringLiteral("AT+DFU1"), {{command, QStringLiteral("ERR+PINC")}}, QStringLiteral("ERR+PINC"),
            {}, {}},
        {"only other replies", QStringLiteral("AT+PINC1234"),
            {{command, QStringLiteral("OK+STAT:1")}, {command, QStringLiteral("OK+STAT:2")},
                {command, QStringLiteral("OK+STAT:3")}, {command, QStringLiteral("OK+STAT:4")},
                {command, QStringLiteral("OK+STAT:5")}},
            {}, QStringLiteral("no reply to AT+PINC****"),
            {QStringLiteral("ignored while waiting for AT+PINC****: OK+STAT:1")}},
        {"silence", QStringLiteral("AT+OADI?"), {}, {}, QStringLiteral("no event within 5000 ms"), {}},
    };
    for (const Row& row : rows) {
        auto connection = std::make_shared<ScriptedConnection>();
        connection->answers = row.answers;
        QStringList log;
        VoltaroDfuUpdater updater(nullptr, {}, [&](const QString& line) { log.append(line); });
        auto outcome = test::runTask(runtime(), updater.sendCommand(row.sent, connection), 30);
        ASSERT_TRUE(outcome.has_value()) << row.name;
        ASSERT_EQ(connection->writes.size(), 1u) << row.name;
        // Frames are 20 bytes, filled up with zero bytes: "AT+OADI?" has 8 characters and gets 12
        // of them. The PIN does go out in the frame; it is masked only in texts.
        EXPECT_EQ(connection->writes[0], row.sent.toUtf8() + QByteArray(20 - row.sent.size(), '\0')) << row.name;
        if (row.reply.isEmpty()) {
            ASSERT_FALSE(outcome->ok()) << row.name;
            EXPECT_TRUE(OadError::is(outcome->error(), OadError::Case::timeout)) << row.name;
            EXPECT_EQ(otaErrorDetail(outcome->error()), row.failure) << row.name;
        } else {
            ASSERT_TRUE(outcome->ok()) << row.name;
            EXPECT_EQ(outcome->value(), row.reply) << row.name;
        }
        // The listed lines must be present, but others may be logged as well.
        for (const QString& line : row.logged)
            EXPECT_TRUE(log.contains(line)) << row.name << ": " << log.join('\n').toStdString();
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(QStringLiteral("1234"))) << row.name;
    }
}

TEST_F(DfuCommandChannelTest, ACommandLongerThanAFrameIsCut)
{
    auto connection = std::make_shared<ScriptedConnection>();
    VoltaroDfuUpdater updater(nullptr, {}, {});
    (void)test::runTask(runtime(), updater.sendCommand(QStringLiteral("AT+NAME0123456789ABCDEF"), connection), 30);
    ASSERT_EQ(connection->writes.size(), 1u);
    // The command has 23 characters, and the first 20 of them fill the frame, so there is no
    // padding. With no scripted answer the command ends in a timeout, which is why its result is
    // ignored.
    EXPECT_EQ(connection->writes[0], QByteArray("AT+NAME0123456789ABC"));
}

} // namespace
} // namespace voltaro
