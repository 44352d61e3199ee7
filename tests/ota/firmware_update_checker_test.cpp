/*
 * Follows a firmware check from the dongle's version reply through the server query to the stored
 * release, the badge and the notification, and covers downloads, queued reports and dongles stuck
 * in update mode. Requests go over real loopback HTTPS while the checker's intervals run in
 * virtual time, and pump() moves the two clocks together. The checker is a shared object that
 * keeps its records in the user defaults, so steps within a test build on one another. Server
 * handlers, fake notifications and a recording presenter collect what the checker does.
 */
#include "common/firmware_update_state.h"
#include "ota/firmware_update_badge.h"
#include "ota/firmware_update_checker.h"
#include "ota/oad_error.h"
#include "ota/ota_server.h"
#include "ota_test_support.h"
#include "platform/bluetooth/ble_address.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/net/http_client.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/fake_local_notifications.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_dfu.h"
#include "support/https_test_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace voltaro {
namespace {

using test::HttpsTestServer;
using test::RecordedRequest;
using test::ServedReply;
using json = nlohmann::json;

const QString kMac = QStringLiteral("C4:7F:51:00:12:34");
// The third field is the version word in hexadecimal: 0047 is 71, and 71 shifted right by one is
// 35. The product letter P is the last one of VTRP.
const QString kReply = QStringLiteral("OK+OADI:1,B,0047,4A00,VTRP"); // firmware 35

// Keeps one entry for each time the update screen is asked for, holding whether that happened
// automatically.
class RecordingPresenter : public FirmwareUpdatePresenter {
public:
    void showFirmwareUpdate(bool automatically) override { shown.push_back(automatically); }
    std::vector<bool> shown;
};

class FirmwareUpdateCheckerTest : public test::VirtualTimeTest {
protected:
    void SetUp() override
    {
        // Without a listening server nothing here can work, so the test is skipped, not failed,
        // and its body does not run.
        QString why;
        if (!server_.listen(why))
            GTEST_SKIP() << why.toStdString();
        auto& settings = context_.context().get<OtaServerSettings>();
        settings.baseUrl = server_.url(QStringLiteral("/")).toString();
        // The server's certificate comes from a test authority that the system does not know;
        // without this extra one the client would refuse the connection.
        settings.client = std::make_shared<HttpClient>(
            HttpClient::Options {.extraTrustedAuthorities = {HttpsTestServer::testAuthority()}});
        notifications_ = std::make_shared<test::FakeLocalNotifications>();
        context_.context().set<LocalNotifications>(notifications_);
        presenter_ = std::make_shared<RecordingPresenter>();
        context_.context().set<FirmwareUpdatePresenter>(presenter_);
        // Derived from the address, so the checker can get kMac back from the identifier without
        // connecting to a dongle.
        dongleId_ = BleAddressMapping::identifierForAddress(kMac).value();
        // Starts each test with a server that has no update; a test that needs a release calls
        // answerWith again, which replaces the handler.
        answerWith(json {{"update", false}});
    }

    // Real loopback traffic and virtual time together, until `condition` (20 s of real time at most).
    // Virtual time creeps (1 ms a round) but never more than ten times as fast as real time: the
    // client's requests run on a thread of their own, and on a busy machine a creep by rounds alone
    // let a request's 20 s virtual limit pass before the loopback server had answered.
    bool pump(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        double crept = 0;
        while (!condition() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // Elapsed milliseconds divided by 100 are ten times the elapsed seconds: after 500 ms
            // of real time, virtual time may have crept 5 s. When it is ahead, runPending does the
            // queued work without moving the clock.
            if (crept < static_cast<double>(timer.elapsed()) / 100.0) {
                advance(0.001);
                crept += 0.001;
            } else {
                runPending();
            }
        }
        // Asked once more, so that a condition met in the last round still counts; false means
        // that the real time ran out.
        return condition();
    }

    // Takes the task by value, which keeps it alive until pump() returns. The optional stays empty
    // if no result came within pump's 20 s.
    template <class T> std::optional<Result<T>> run(Task<T> task)
    {
        std::optional<Result<T>> outcome;
        task.start([&](Result<T> r) { outcome.emplace(std::move(r)); });
        pump([&] { return outcome.has_value(); });
        return outcome;
    }

    void answerWith(json answer)
    {
        // Reports and checks share one path and are told apart by the "listen" item. The answer is
        // copied into the handler, but the two failure flags are read at each request, so a test
        // can switch the server off and on without setting the route again.
        server_.route(QStringLiteral("/"), [this, answer](const RecordedRequest& request) {
            const QUrlQuery query(request.query);
            if (query.queryItemValue(QStringLiteral("listen")) == QLatin1String("voltaro-ota-report")) {
                if (reportsFail_)
                    return ServedReply {503, "down"};
                // Reached only when the report is accepted, so reports_ counts deliveries.
                reports_.append(QString::fromUtf8(request.body));
                return ServedReply {200, "{}"};
            }
            // Noted before the failure flag is looked at, so checks_ counts attempts, including
            // those answered with 500.
            checks_.append(request.query);
            if (checksFail_)
                return ServedReply {500, "oops"};
            return ServedReply {200, QByteArray::fromStdString(answer.dump())};
        });
    }

    // The address and the digest are only there to make the release complete; tests that download
    // an image build their own release.
    static json release(int id, int version, const char* product = "P")
    {
        return json {{"update", true},
            {"release",
                {{"id", id}, {"version", version}, {"product", product}, {"size", 2048}, {"sha256", "ab"},
                    {"url", "https://127.0.0.1/x.bin"}}}};
    }

    // Plays a version reply from the dongle and waits until the checker has no task left, then
    // runs what those tasks queued. Without that last step, a test could look at the badge or the
    // notifications too early.
    void reply(const QString& text = kReply, std::optional<QString> name = QStringLiteral("Voltaro"))
    {
        auto& checker = FirmwareUpdateChecker::shared();
        checker.noteOadiReply(text, dongleId_, name);
        ASSERT_TRUE(pump([&] { return checker.runningCount() == 0; }));
        runPending();
    }

    UserDefaults& store() { return UserDefaults::standard(); }

    HttpsTestServer server_;
    std::shared_ptr<test::FakeLocalNotifications> notifications_;
    std::shared_ptr<RecordingPresenter> presenter_;
    QUuid dongleId_;
    QStringList checks_;
    QStringList reports_;
    bool checksFail_ = false;
    bool reportsFail_ = false;
};

TEST_F(FirmwareUpdateCheckerTest, ChecksAtMostEveryTwelveHoursAndAnnouncesEachReleaseOnce)
{
    answerWith(release(7, 40));
    reply();
    ASSERT_EQ(checks_.size(), 1);
    const QUrlQuery query(checks_[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("product")), QStringLiteral("P"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("fw")), QStringLiteral("35"));
    // Decoding hides how the address was sent, so the raw query is checked as well: its colons
    // have to be percent-encoded.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("mac"), QUrl::FullyDecoded), kMac);
    EXPECT_TRUE(checks_[0].contains(QStringLiteral("mac=C4%3A7F%3A51%3A00%3A12%3A34")));
    auto& checker = FirmwareUpdateChecker::shared();
    ASSERT_TRUE(checker.loadKnown());
    EXPECT_EQ(checker.loadKnown()->mac, kMac);
    EXPECT_EQ(checker.loadKnown()->peripheralId, dongleId_);
    EXPECT_EQ(checker.storedRelease(kMac)->id, 7);
    EXPECT_EQ(FirmwareUpdateBadge::shared().pendingVersion.get(), 40);
    ASSERT_EQ(notifications_->added.size(), 1u);
    EXPECT_EQ(notifications_->added[0].identifier, QStringLiteral("voltaro.firmware.update"));
    EXPECT_EQ(notifications_->added[0].content.body, QStringLiteral("Version 40 is ready to install."));
    EXPECT_EQ(notifications_->added[0].content.categoryIdentifier, QStringLiteral("VOLTARO_FIRMWARE_UPDATE"));

    // Adds up to 43140 s; the 60 s further down complete 43200 s, which is exactly 12 h.
    advance(11 * 3600 + 59 * 60);
    reply();
    EXPECT_EQ(checks_.size(), 1) << "11 h 59 min after the check";
    advance(60);
    reply();
    EXPECT_EQ(checks_.size(), 2) << "12 h after the check";
    EXPECT_EQ(notifications_->added.size(), 1u) << "the same release is not announced twice";

    // New firmware on the dongle: a check at once, and the release may be told about again.
    reply(QStringLiteral("OK+OADI:1,B,0049,4A00,VTRP"), std::nullopt);
    EXPECT_EQ(checks_.size(), 3);
    EXPECT_EQ(notifications_->added.size(), 2u);
    EXPECT_EQ(checker.loadKnown()->name, QStringLiteral("Voltaro")) << "a reply without a name keeps the name";
}

TEST_F(FirmwareUpdateCheckerTest, NothingIsRecordedDuringAnUpdateAndAFailedCheckStaysDue)
{
    // The flag is global and not part of the fixture, so it is cleared again before the test goes
    // on.
    FirmwareUpdateState::setInProgress(true);
    reply();
    EXPECT_FALSE(FirmwareUpdateChecker::shared().loadKnown());
    EXPECT_TRUE(checks_.isEmpty());
    FirmwareUpdateState::setInProgress(false);

    checksFail_ = true;
    reply();
    EXPECT_EQ(checks_.size(), 1);
    // The time is stored only after a check that succeeded. If a failed one stored it too, the
    // next try would wait 12 h instead of the minute used here.
    EXPECT_FALSE(store().contains(QStringLiteral("firmware_update.checked_at_") + kMac));
    checksFail_ = false;
    advance(60);
    reply();
    EXPECT_EQ(checks_.size(), 2) << "the failed check stayed due";

    // A dongle that is not OTA-capable is recorded but never checked.
    reply(QStringLiteral("OK+OADI:1,A,0049,4A00,VTRP"));
    EXPECT_EQ(checks_.size(), 2);
    // The reply with slot A still replaces the known record, but no query goes out for it and no
    // version is pending.
    EXPECT_EQ(FirmwareUpdateChecker::shared().loadKnown()->info.slot, QChar(u'A'));
    EXPECT_FALSE(FirmwareUpdateChecker::shared().pendingVersion());
}

TEST_F(FirmwareUpdateCheckerTest, ReadsTheSystemIdOfADongleWhoseIdentifierIsNotItsAddress)
{
    auto world = SimulatedBleWorld::install();
    auto dongle = std::make_shared<SimulatedDongle>();
    // Unlike the identifier made in SetUp, this one is not derived from an address, so the checker
    // has to read the System ID over a simulated connection.
    dongleId_ = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-0A0B0C0D0E0F}"));
    SimulatedDfuDongle dfu(dongle, *world, dongleId_);
    auto& checker = FirmwareUpdateChecker::shared();

    // Its address as it publishes it by default (the last 12 hex digits of its identifier).
    auto published = run(checker.resolveMac(dongleId_, false));
    EXPECT_EQ(published->value(), QStringLiteral("0A:0B:0C:0D:0E:0F"));

    // A firmware without a System ID: no address, and the dongle is left alone for 10 minutes.
    dongleId_ = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    SimulatedDfuDongle silent(std::make_shared<SimulatedDongle>(), *world, dongleId_);
    silent.setSystemId(std::nullopt);
    auto first = run(checker.resolveMac(dongleId_, false));
    // A dongle without the value is a successful result with no address in it, not an error.
    ASSERT_TRUE(first && first->ok());
    EXPECT_FALSE(first->value());
    // The value can be read from here on, so the empty result that follows comes from the
    // 10-minute pause and not from the dongle.
    silent.setSystemId(QByteArray::fromHex("112233FEFF445566"));
    auto spaced = run(checker.resolveMac(dongleId_, false));
    EXPECT_FALSE(spaced->value()) << "within 10 minutes of the failed read";
    // Passing true skips that pause.
    auto forced = run(checker.resolveMac(dongleId_, true));
    // The System ID holds the address in reverse order with FE FF in its middle: 11 22 33 and 44
    // 55 66 remain, and read backwards they give 66:55:44:33:22:11.
    EXPECT_EQ(forced->value(), QStringLiteral("66:55:44:33:22:11"));
    // The address is stored under the dongle's identifier.
    EXPECT_EQ(store().stringForKey(QStringLiteral("firmware_update.mac_for_") + uuidText(dongleId_)),
        QStringLiteral("66:55:44:33:22:11"));
}

TEST_F(FirmwareUpdateCheckerTest, ReportsQueueWhenTheServerIsDownAndGoOutBeforeTheNextCheck)
{
    auto& checker = FirmwareUpdateChecker::shared();
    reportsFail_ = true;
    for (int i = 0; i < 25; ++i) {
        auto queued = run(checker.report(
            kMac, QStringLiteral("P"), 35, std::nullopt, false, QStringLiteral("no reply to AT+PINC1234 (%1)").arg(i)));
        ASSERT_TRUE(queued && queued->ok());
        // False means not delivered; the task itself succeeds, because the report has been put in
        // the queue.
        EXPECT_FALSE(queued->value());
    }
    const QStringList queue = checker.pendingReports();
    // The queue holds at most 20 reports, so 5 of the 25 are dropped.
    ASSERT_EQ(queue.size(), 20);
    // Without a release, both the id and the target version are sent as 0. The text that followed
    // the PIN, such as " (5)", is gone together with the digits.
    EXPECT_EQ(queue.front(),
        QStringLiteral(R"({"error":"no reply to AT+PINC****","from":35,"mac":"C4:7F:51:00:12:34","platform":"ios",)"
                       R"("product":"P","release_id":0,"result":"failed","to":0})"));
    for (const QString& text : queue)
        EXPECT_FALSE(text.contains(QStringLiteral("1234"))) << text.toStdString();

    // A report for an unusable address is neither sent nor queued.
    auto unusable
        = run(checker.report(QStringLiteral("00:00:00:00:00:00"), QStringLiteral("P"), 35, std::nullopt, true, {}));
    // True although nothing was sent: with an unusable address there is nothing to try again. The
    // server is still refusing reports here, so an attempt would have ended up in the queue.
    EXPECT_TRUE(unusable->value());
    EXPECT_EQ(checker.pendingReports().size(), 20);

    reportsFail_ = false;
    // One reply from the dongle is enough to empty the whole queue and make the check that is due.
    reply();
    EXPECT_EQ(reports_.size(), 20);
    EXPECT_TRUE(checker.pendingReports().isEmpty());
    EXPECT_EQ(checks_.size(), 1);
}

TEST_F(FirmwareUpdateCheckerTest, AQueuedReportFromBeforeIsSentWithItsPinMasked)
{
    DefaultsValue::Array old;
    old.emplace_back(QStringLiteral(
        R"({"error":"ignored while waiting for AT+PINC9876: x","from":1,"mac":"C4:7F:51:00:12:34","platform":"ios","product":"P","release_id":0,"result":"failed","to":0})"));
    // Written straight into the store, past report() and its masking, so the digits can only be
    // removed when the queue is read or sent.
    store().set(QStringLiteral("firmware_update.pending_reports"), old);
    reply();
    ASSERT_EQ(reports_.size(), 1);
    EXPECT_FALSE(reports_[0].contains(QStringLiteral("9876")));
    EXPECT_TRUE(reports_[0].contains(QStringLiteral("AT+PINC****")));
}

TEST_F(FirmwareUpdateCheckerTest, ClearingAReleaseEmptiesTheBadgeAndClosesTheNotification)
{
    answerWith(release(8, 41));
    reply();
    ASSERT_EQ(FirmwareUpdateBadge::shared().pendingVersion.get(), 41);
    FirmwareUpdateChecker::shared().clearRelease(kMac);
    runPending();
    EXPECT_FALSE(FirmwareUpdateBadge::shared().pendingVersion.get());
    ASSERT_EQ(notifications_->removedDelivered.size(), 1u);
    EXPECT_EQ(notifications_->removedDelivered[0], QStringList {QStringLiteral("voltaro.firmware.update")});
    // With the time of the last check gone, the dongle's next reply makes a check due again.
    EXPECT_FALSE(store().contains(QStringLiteral("firmware_update.checked_at_") + kMac));
}

TEST_F(FirmwareUpdateCheckerTest, WithNotificationsNotAllowedTheReleaseIsStoredAndAnnouncedLater)
{
    answerWith(release(9, 42));
    notifications_->grantAuthorization = false;
    reply();
    EXPECT_EQ(FirmwareUpdateBadge::shared().pendingVersion.get(), 42);
    EXPECT_TRUE(notifications_->added.empty());
    // A release is marked as announced only once a notification has been added. Marking it while
    // permission is missing would keep it silent for good, since the same release is not announced
    // twice.
    EXPECT_FALSE(store().contains(QStringLiteral("firmware_update.notified_release_") + kMac));
    notifications_->grantAuthorization = true;
    // Lets the next check fall due; the announcement is made up for in the course of that check.
    advance(12 * 3600);
    reply();
    EXPECT_EQ(notifications_->added.size(), 1u);
}

TEST_F(FirmwareUpdateCheckerTest, DownloadsAGoodImageAndRefusesACorruptedOne)
{
    const QByteArray image = test::makeImage(4096, 'P', (40 << 1) | 1);
    QByteArray corrupted = image;
    // Flips a single bit, so the length stays right and only the digest can reveal the damage.
    corrupted[200] = static_cast<char>(corrupted[200] ^ 0x10);
    server_.route(QStringLiteral("/good.bin"), ServedReply {200, image});
    server_.route(QStringLiteral("/bad.bin"), ServedReply {200, corrupted});
    OtaServer::Release release;
    release.id = 1;
    release.version = 40;
    release.product = QChar(u'P');
    release.size = image.size();
    // Written in capitals on purpose: reading the release from JSON turns the digest into small
    // letters, the form toHex() gives for a downloaded image.
    release.sha256 = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()).toUpper();
    auto decoded = OtaServer::Release::fromJson(release.jsonObject());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sha256, release.sha256.toLower());
    release = *decoded;
    release.url = server_.url(QStringLiteral("/good.bin")).toString();

    auto server = OtaServer::makeDefault();
    auto good = run(server->download(release));
    ASSERT_TRUE(good && good->ok()) << otaErrorDetail(good->error()).toStdString();
    EXPECT_EQ(good->value(), image);

    release.url = server_.url(QStringLiteral("/bad.bin")).toString();
    auto bad = run(server->download(release));
    ASSERT_TRUE(bad && !bad->ok());
    EXPECT_TRUE(otaErrorDetail(bad->error()).startsWith(QStringLiteral("SHA-256 mismatch: ")));

    // A plain http address is refused as such, even for a host and a file that would be fine over
    // https.
    release.url = QStringLiteral("http://127.0.0.1/good.bin");
    auto plain = run(server->download(release));
    EXPECT_EQ(otaErrorDetail(plain->error()), QStringLiteral("bad download address"));

    // Each step of the check refuses on its own, and so does the way there.
    const QByteArray otherProduct = test::makeImage(4096, 'C', (40 << 1) | 1);
    const QByteArray otherVersion = test::makeImage(4096, 'P', (41 << 1) | 1);
    // Gives the wrong images their own correct digest; otherwise the digest would refuse them
    // before product or version is compared.
    auto sha = [](const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    server_.route(QStringLiteral("/short.bin"), ServedReply {200, image.left(4000)});
    server_.route(QStringLiteral("/c.bin"), ServedReply {200, otherProduct});
    server_.route(QStringLiteral("/v41.bin"), ServedReply {200, otherVersion});
    server_.route(QStringLiteral("/to-http.bin"),
        ServedReply {302, {}, {{"Location", "http://127.0.0.1:" + QByteArray::number(server_.port()) + "/good.bin"}}});
    // Declares 8388609 bytes, one more than 8 MiB, but sends a single one, so the refusal has to
    // come from the declared length.
    server_.route(
        QStringLiteral("/huge.bin"), ServedReply {.status = 200, .body = "x", .declaredLength = 8 * 1024 * 1024 + 1});
    struct Row {
        const char* what;
        const char* path;
        QString sha256;
        QString detail; // the start of the refusal
    };
    const Row rows[] = {
        {"fewer bytes than the release says", "/short.bin", release.sha256, "downloaded 4000 bytes, release says 4096"},
        {"another product's image", "/c.bin", sha(otherProduct), "image is "},
        {"another version's image", "/v41.bin", sha(otherVersion), "image is "},
        {"a redirect to http", "/to-http.bin", release.sha256, "server: "},
        {"a body over the size cap", "/huge.bin", release.sha256, "server: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the address and the digest change from row to row; version 40, product P and size
        // 4096 stay as the release had them.
        release.url = server_.url(QString::fromLatin1(row.path)).toString();
        release.sha256 = row.sha256;
        auto refused = run(server->download(release));
        ASSERT_TRUE(refused && !refused->ok());
        EXPECT_TRUE(otaErrorDetail(refused->error()).startsWith(row.detail))
            << otaErrorDetail(refused->error()).toStdString();
    }
}

TEST_F(FirmwareUpdateCheckerTest, ParsesCheckAnswersAndBuildsQueries)
{
    struct Row {
        const char* body;
        bool ok;
        bool hasRelease;
        const char* detail;
    };
    // An "update" that is missing or not a boolean means no update, while true demands a complete
    // release. An id may come as a string, "42", but not as a fraction or beyond the signed 64-bit
    // range. JSON that is not an object, such as [1], is refused like text that is no JSON at all.
    const Row rows[] = {
        {R"({"update": false})", true, false, ""},
        {"{}", true, false, ""},
        {R"({"update": "yes"})", true, false, ""},
        {R"({"update": true})", false, false, "release in the server answer is incomplete"},
        {R"({"update": true, "release": {"id": 1, "version": 2, "product": "", "size": 1, "sha256": "a", "url": "u"}})",
            false, false, "release in the server answer is incomplete"},
        {R"({"update": true, "release": {"id": 4.5, "version": 2, "product": "P", "size": 1, "sha256": "a", "url": "u"}})",
            false, false, "release in the server answer is incomplete"},
        {R"({"update": true, "release": {"id": "42", "version": 2, "product": "P", "size": 1, "sha256": "A", "url": "u"}})",
            true, true, ""},
        // A version no image can carry is refused, not cut to 32 bits (4294967337 would read as 41).
        {R"({"update": true, "release": {"id": 1, "version": 4294967337, "product": "P", "size": 1, "sha256": "a", "url": "u"}})",
            false, false, "release in the server answer is incomplete"},
        {R"({"update": true, "release": {"id": 1, "version": -1, "product": "P", "size": 1, "sha256": "a", "url": "u"}})",
            false, false, "release in the server answer is incomplete"},
        {R"({"update": true, "release": {"id": 18446744073709551615, "version": 2, "product": "P", "size": 1, "sha256": "a", "url": "u"}})",
            false, false, "release in the server answer is incomplete"},
        {"[1]", false, false, "server sent something that is not JSON"},
    };
    for (const Row& row : rows) {
        auto answer = OtaServer::parseCheckAnswer(QByteArray(row.body));
        ASSERT_EQ(answer.ok(), row.ok) << row.body;
        if (!row.ok) {
            EXPECT_EQ(otaErrorDetail(answer.error()), QString::fromLatin1(row.detail)) << row.body;
            // A refused answer holds no value, so the checks below must not be reached.
            continue;
        }
        EXPECT_EQ(answer.value().has_value(), row.hasRelease) << row.body;
        if (row.hasRelease) {
            // Fixed values will do because a single row carries a release; another such row would
            // need its own expectations.
            EXPECT_EQ(answer.value()->id, 42);
            EXPECT_EQ(answer.value()->sha256, QStringLiteral("a"));
            EXPECT_EQ(answer.value()->notes, QString());
        }
    }
    // A 64-bit release id goes back to the server as it came.
    const auto wide = OtaServer::parseCheckAnswer(
        R"({"update": true, "release": {"id": 4294967337, "version": 41, "product": "P", "size": 1, "sha256": "a", "url": "u"}})");
    ASSERT_TRUE(wide.ok() && wide.value());
    EXPECT_EQ(wide.value()->id, 4294967337LL);
    EXPECT_EQ(wide.value()->jsonObject()["id"], 4294967337LL);
    // The base address already has a query, so the new items are added with "&" instead of a
    // second "?". Spaces, brackets and colons are percent-encoded: "1.2 (7)" becomes
    // 1.2%20%287%29.
    OtaServer server(QStringLiteral("https://example.test/?a=1"), {}, nullptr);
    EXPECT_EQ(server.url({{QStringLiteral("app"), QStringLiteral("1.2 (7)")}, {QStringLiteral("mac"), kMac}}),
        QStringLiteral("https://example.test/?a=1&app=1.2%20%287%29&mac=C4%3A7F%3A51%3A00%3A12%3A34"));

    auto missing = run(OtaServer::makeDefault()->request(server_.url(QStringLiteral("/nothing?x=1")).toString()));
    ASSERT_TRUE(missing && !missing->ok());
    EXPECT_EQ(otaErrorDetail(missing->error()),
        QStringLiteral("server answered HTTP 404 for ") + server_.url(QStringLiteral("/nothing?x=1")).toString());
}

TEST_F(FirmwareUpdateCheckerTest, OnlyAKnownDongleInUpdateModeOpensTheUpdateScreen)
{
    auto world = SimulatedBleWorld::install();
    auto dongle = std::make_shared<SimulatedDongle>();
    SimulatedDfuDongle dfu(dongle, *world, dongleId_);
    reply(); // this computer learns the dongle
    // The delay has to be set before the restart; the second that then passes covers it, and the
    // dongle is on the air in update mode.
    dfu.setRestartDelay(0.5);
    dfu.restartIntoUpdateMode();
    advance(1);

    auto& checker = FirmwareUpdateChecker::shared();
    checker.lookForInterruptedUpdate();
    ASSERT_TRUE(pump([&] { return checker.runningCount() == 0; }));
    EXPECT_EQ(presenter_->shown, std::vector<bool> {true});

    checker.lookForInterruptedUpdate(); // within 60 s: no second look
    runPending();
    // The repeated look started nothing, so the presenter's single entry comes from the first one.
    EXPECT_EQ(checker.runningCount(), 0u);

    // Asking directly is not held back by the 60 s that separate two automatic looks.
    auto found = run(checker.findInterruptedUpdate(2.5));
    ASSERT_TRUE(found && found->ok() && found->value());
    EXPECT_TRUE(found->value()->known);
    EXPECT_EQ(found->value()->product, QChar(u'P'));
    EXPECT_EQ(found->value()->knownVersion, 35);
    EXPECT_EQ(found->value()->mac, kMac);

    // Another dongle in update mode nearby, never seen here: listed, but no screen opens for it.
    dfu.setRestartDelay(0.5);
    auto strangerDongle = std::make_shared<SimulatedDongle>();
    // Takes the known dongle off the air, so the search can only find the stranger.
    world->removePeripheral(dongleId_);
    SimulatedDfuDongle stranger(
        strangerDongle, *world, BleAddressMapping::identifierForAddress(QStringLiteral("AA:BB:CC:00:00:01")).value());
    stranger.setRestartDelay(0.5);
    stranger.restartIntoUpdateMode();
    advance(61);
    auto other = run(checker.findInterruptedUpdate(2.5));
    ASSERT_TRUE(other && other->ok() && other->value());
    EXPECT_FALSE(other->value()->known);
    EXPECT_EQ(other->value()->knownVersion, 0);
    EXPECT_FALSE(other->value()->name);
    // Gets past the 60 s pause. Without it the automatic look would not run, and the unchanged
    // count below would prove nothing.
    advance(61);
    checker.lookForInterruptedUpdate();
    ASSERT_TRUE(pump([&] { return checker.runningCount() == 0; }));
    EXPECT_EQ(presenter_->shown.size(), 1u);

    // During an update the look finds nothing.
    FirmwareUpdateState::setInProgress(true);
    auto during = run(checker.findInterruptedUpdate(2.5));
    EXPECT_FALSE(during->value());
    FirmwareUpdateState::setInProgress(false);
}

TEST_F(FirmwareUpdateCheckerTest, RecoveryAsksForFirmwareZeroAndFallsBackToTheStoredRelease)
{
    auto& checker = FirmwareUpdateChecker::shared();
    FirmwareUpdateChecker::Interrupted noLetter;
    noLetter.peripheralId = dongleId_;
    // Without a product letter the task succeeds with no release.
    EXPECT_FALSE(run(checker.recoveryRelease(noLetter))->value());
    EXPECT_TRUE(checks_.isEmpty()) << "no server is asked without a product letter";

    answerWith(release(11, 44));
    FirmwareUpdateChecker::Interrupted stuck = noLetter;
    stuck.product = QChar(u'P');
    auto offered = run(checker.recoveryRelease(stuck));
    ASSERT_TRUE(offered && offered->ok() && offered->value());
    EXPECT_EQ(offered->value()->id, 11);
    ASSERT_EQ(checks_.size(), 1);
    const QUrlQuery query(checks_[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("fw")), QStringLiteral("0"));
    // The item has to be there but empty, because the address of this dongle is not known; a
    // missing item would be a different query.
    EXPECT_TRUE(query.hasQueryItem(QStringLiteral("mac")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("mac")), QString());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("recovery")), QStringLiteral("1"));

    // The server is down: the release the last regular check stored for the dongle.
    reply();
    checksFail_ = true;
    // The stored release is looked up by address, which the first recovery did without.
    stuck.mac = kMac;
    auto stored = run(checker.recoveryRelease(stuck));
    ASSERT_TRUE(stored && stored->ok() && stored->value());
    EXPECT_EQ(stored->value()->id, 11);

    // An image for another product is never offered to the dongle in update mode, which would take
    // it: the product is the one it advertises, or the one remembered for it.
    checksFail_ = false;
    answerWith(release(12, 45, "C"));
    auto foreign = run(checker.recoveryRelease(stuck));
    ASSERT_TRUE(foreign && foreign->ok());
    // The server did answer, so the stored release 11 is not used in its place, although it is for
    // product P.
    EXPECT_FALSE(foreign->value()) << "offered product C to a product P dongle";
    // Now the advertised letter is C while the stored release is for P. With the server down, the
    // fallback has to compare products as well and offers nothing.
    stuck.product = QChar(u'C');
    checksFail_ = true;
    auto storedForeign = run(checker.recoveryRelease(stuck));
    ASSERT_TRUE(storedForeign && storedForeign->ok());
    EXPECT_FALSE(storedForeign->value()) << "the stored release is for product P";
}

} // namespace
} // namespace voltaro
