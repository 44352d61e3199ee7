// Pairing with the fleet stand-in, the stored link, refusals of the device key and a locked keyring.
#include "common/notification_names.h"
#include "fleet/fleet_summary.h"
#include "fleet_test_fixture.h"
#include "support/notification_recorder.h"

using namespace voltaro;
using namespace voltaro::test;

namespace {

class FleetPairingTest : public FleetTest { };

TEST_F(FleetPairingTest, ALowerCaseCodeWithSpacesPairsAndTheFirstReportGoesOutUnderTheNewKey)
{
    // The empty third field means that the service gives no name, which is why the model
    // identifier is expected as the name below.
    stand.addPairingCode(QStringLiteral("ABCD2345"), {QStringLiteral("dev-1"), QStringLiteral("key-1"), {}});
    NotificationRecorder changed(Notifications::fleetLinkChanged);

    // pair() returns the error, so nullopt is success. The blanks, the newline and the lower case
    // must be gone before sending: the request body below carries ABCD2345.
    ASSERT_EQ(pair(QStringLiteral("  abcd2345\n")), std::nullopt);

    // The link: id, base and name in the defaults, the key in the keyring only.
    EXPECT_EQ(FleetLinkStore::linkedDeviceID(), QStringLiteral("dev-1"));
    EXPECT_EQ(FleetLinkStore::linkedDeviceKey(), QStringLiteral("key-1"));
    EXPECT_EQ(FleetLinkStore::apiBase(), stand.apiBase());
    EXPECT_EQ(FleetLinkStore::linkedDeviceName(), QStringLiteral("20XW004GUS")) << "no name: the model identifier";
    // The entry must not exist at all, since a key found in the settings is treated as a legacy
    // one waiting to be moved into the keyring.
    EXPECT_FALSE(UserDefaults::standard().contains(FleetLinkStore::kDeviceKeyKey));
    EXPECT_EQ(changed.posts.size(), 1u);

    const auto pairRequest = stand.requests(QStringLiteral("pair")).at(0);
    // There is no key before pairing, so this request has to go out without the header.
    EXPECT_TRUE(pairRequest.header("X-Voltaro-Device-Key").isEmpty());
    const auto body = stand.bodies(QStringLiteral("pair")).at(0);
    EXPECT_EQ(body["token"], "ABCD2345");
    EXPECT_FALSE(body.contains("fcm_token")) << "no push service here";
    EXPECT_EQ(body["platform"], "mac");
    EXPECT_EQ(body["capabilities"],
        nlohmann::json({"charge_limit", "allowed_charge_drop", "charging_scheduler_enabled",
            "buffered_discharge_while_paused", "power_delivery_mode", "sound_alarm_when_target_reached"}));
    EXPECT_EQ(body["phone_id"].get<std::string>().size(), 64u);
    EXPECT_FALSE(body.contains("voltaro_serial")) << "the default serial of twelve zeros is never sent";
    EXPECT_FALSE(log.contains(QStringLiteral("key-1")));

    // The report goes out on its own after pairing, so the event loop is pumped until it arrives.
    ASSERT_TRUE(pump([&] { return statusCount() == 1; })) << "the pairing report never went out";
    const auto status = stand.requests(QStringLiteral("status")).at(0);
    // The key travels in a header, the device id only in the body.
    EXPECT_EQ(status.header("X-Voltaro-Device-Key"), "key-1");
    EXPECT_TRUE(status.header("X-Voltaro-Device-Id").isEmpty());
    EXPECT_EQ(lastStatusBody()["device_id"], "dev-1");
}

TEST_F(FleetPairingTest, RefusedPairingsStoreNothingAndKeepTheOldLink)
{
    // An existing link is set up first, so every row also proves that a refusal does not overwrite
    // it.
    linkAsDevice1();
    struct Case {
        const char* what;
        QString input;
        std::optional<ServedReply> reply; // none: the stand-in's code book answers
        QString text;
    };
    // This text means the input was turned down locally. The next one is for a well-formed code
    // that the service does not know.
    const QString invalid = QStringLiteral("That doesn't look like a Voltaro pairing code.");
    const QString expired
        = QStringLiteral("This pairing code is invalid or has expired. Generate a new one on the dashboard.");
    ServedReply boom {500, R"({"detail":"boom"})"};
    // Both this reply and the next carry an id and a key. "ok" must be there and be true, or a
    // link would be stored from an answer that did not grant one.
    ServedReply notOk {200, R"({"ok":false,"device_id":"d","device_key":"k"})"};
    ServedReply noOk {200, R"({"device_id":"d","device_key":"k"})"};
    ServedReply array {200, "[1,2]"};
    // A code has eight characters: ABCD2341 and ABCDO345 have the right length and fail on a
    // single character. In a JSON payload svc is compared with its case, and a numeric v of 2 is
    // refused. The rows without a reply of their own come first, because the loop does not take
    // back a route once it is set.
    const Case cases[] = {
        {"a hyphen between the halves", QStringLiteral("ABCD-2345"), {}, invalid},
        {"seven characters", QStringLiteral("ABCD234"), {}, invalid},
        {"the digit 1", QStringLiteral("ABCD2341"), {}, invalid},
        {"the letter O", QStringLiteral("ABCDO345"), {}, invalid},
        {"svc in other case", QStringLiteral(R"({"svc":"Voltaro-Fleet","t":"ABCD2345"})"), {}, invalid},
        {"v = 2", QStringLiteral(R"({"svc":"voltaro-fleet","v":2,"t":"ABCD2345"})"), {}, invalid},
        {"a foreign api", QStringLiteral(R"({"svc":"voltaro-fleet","t":"ABCD2345","api":"https://evil.example"})"), {},
            invalid},
        {"an unknown code", QStringLiteral("ZZZZ2345"), {}, expired},
        {"HTTP 500", QStringLiteral("ZZZZ2346"), boom,
            QStringLiteral("The server rejected the request (HTTP 500). boom")},
        {"ok false", QStringLiteral("ZZZZ2347"), notOk, QStringLiteral("The server sent an unexpected response.")},
        {"no ok", QStringLiteral("ZZZZ2348"), noOk, QStringLiteral("The server sent an unexpected response.")},
        {"an array", QStringLiteral("ZZZZ2349"), array, QStringLiteral("The server sent an unexpected response.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reply)
            stand.server().route(QStringLiteral("/api/v1/fleet/pair"), *c.reply);
        // Counted anew for each row, so the check that nothing was sent is not upset by rows that
        // did send.
        const int before = stand.count(QStringLiteral("pair"));
        const auto error = pair(c.input);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->userText(), c.text);
        if (c.text == invalid) {
            EXPECT_EQ(stand.count(QStringLiteral("pair")), before) << "nothing is sent for invalid input";
        }
        EXPECT_EQ(FleetLinkStore::linkedDeviceID(), QStringLiteral("dev-1-0000-0000"));
        EXPECT_EQ(FleetLinkStore::linkedDeviceKey(), QStringLiteral("key-1"));
    }
}

TEST_F(FleetPairingTest, AKeyringThatRefusesTheKeyIsWhatTheUserIsToldOf)
{
    linkAsDevice1();
    // The service knows this code and gives out a new key, so the only thing that can fail is
    // storing it.
    stand.addPairingCode(QStringLiteral("ZZZZ2352"), {QStringLiteral("dev-2"), QStringLiteral("key-2"), {}});
    secrets->locked = true;
    const auto refused = pair(QStringLiteral("ZZZZ2352"));
    // Opened again before the checks, so they look at what is stored and not at the lock.
    secrets->locked = false;
    ASSERT_TRUE(refused.has_value());
    // Only the beginning is compared; what follows the colon is the particular reason.
    EXPECT_TRUE(refused->userText().startsWith(
        QStringLiteral("This computer's keyring did not store the fleet device key, so the link was not saved: ")))
        << refused->userText().toStdString();
    // Id and key must stay a pair: dev-2 saved beside key-1 would be a link the service does not
    // know.
    EXPECT_EQ(FleetLinkStore::linkedDeviceID(), QStringLiteral("dev-1-0000-0000"));
    EXPECT_EQ(FleetLinkStore::linkedDeviceKey(), QStringLiteral("key-1"));
}

TEST_F(FleetPairingTest, APayloadNamesItsApiBaseAndANumberCountsAsNone)
{
    stand.addPairingCode(QStringLiteral("ABCD2345"), {QStringLiteral("dev-1"), QStringLiteral("key-1"), {}});
    // Three liberties in one payload: a lower-case code, a version given as a string, and a slash
    // at the end of the base. The string "2" is accepted although the number 2 is refused.
    const QString payload
        = QStringLiteral(R"({"svc":"voltaro-fleet","v":"2","t":"abcd2345","api":"%1/"})").arg(stand.apiBase());
    ASSERT_EQ(pair(payload), std::nullopt);
    EXPECT_EQ(FleetLinkStore::apiBase(), stand.apiBase()) << "trailing slash removed";

    // An api that is not a string counts as not given and yields the default base, whereas a
    // string naming another service makes the input invalid.
    const auto input = FleetPairingPolicy::parsePairingInput(
        QStringLiteral(R"({"svc":"voltaro-fleet","t":"ABCD2345","api":42})"), FleetEndpoint::current());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->apiBase, FleetPairingPolicy::defaultAPIBase(FleetEndpoint::current()));
}

TEST_F(FleetPairingTest, A401RefusalUnlinksAndRevokesButARefusalOfAReplacedKeyDoesNot)
{
    linkAsDevice1();
    NotificationRecorder changed(Notifications::fleetLinkChanged);
    NotificationRecorder revoked(Notifications::fleetLinkRevoked);
    // The recorders each keep one kind of post; this list is what shows the order between the two.
    std::vector<QString> order;
    auto a = NotificationCenter::shared().addObserver(
        Notifications::fleetLinkChanged, [&](const Notification&) { order.push_back(QStringLiteral("changed")); });
    auto b = NotificationCenter::shared().addObserver(
        Notifications::fleetLinkRevoked, [&](const Notification&) { order.push_back(QStringLiteral("revoked")); });

    // A refusal names the key it was given for. The link now holds key-1, so a late answer about
    // an older key must not cost the user the present link.
    fleet().noteCredentialsRejected(QStringLiteral("/status"), QStringLiteral("an-old-key"));
    runPending();
    EXPECT_TRUE(FleetLinkManager::hasLink());
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet: ignoring a credential refusal from /status")));

    stand.revoke(QStringLiteral("dev-1-0000-0000"));
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    ASSERT_TRUE(pump([&] { return !revoked.posts.empty(); })) << "the refusal never revoked the link";
    EXPECT_FALSE(FleetLinkManager::hasLink());
    EXPECT_FALSE(FleetLinkStore::linkedDeviceID());
    // Read from the store beneath the wrapper: the key has to be gone from the keyring itself, not
    // only from memory.
    EXPECT_FALSE(secrets->inner.read(FleetLinkStore::kDeviceKeyKey).value());
    // The link change is announced before the revocation, so listeners for the second come after
    // the link has been dropped.
    EXPECT_EQ(order, (std::vector<QString> {QStringLiteral("changed"), QStringLiteral("revoked")}));
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet: credentials refused by /status")));
}

TEST_F(FleetPairingTest, ALockedKeyringIsNotAnUnlinkedHost)
{
    // A link stored by an earlier run, and a keyring that is locked when this run starts.
    linkAsDevice1();
    // Flushed now, so that the context created below can find the link.
    UserDefaults::standard().synchronize();
    // Fetched before the new scope begins, because afterwards current() names the new context,
    // which has no endpoint yet.
    const auto endpoint = AppContext::current().getShared<FleetEndpoint>();
    // A fresh context plays the restart: what was held in memory stays behind, while the keyring
    // and the stored settings carry over.
    ScopedAppContext nextRun;
    AppContext& context = AppContext::current();
    context.set<SecretStore>(secrets);
    context.set<FleetHost>(host);
    context.set<FleetCommandTarget>(commands);
    context.set<FleetChargeEventSource>(events);
    context.set<FleetEndpoint>(endpoint);
    SettingsStore::shared().setSettings({SettingsStruct {}});
    // Locked before the fleet code is first used in this context, so its very first look at the
    // key fails.
    secrets->locked = true;
    const int before = statusCount();
    FleetLinkState& state = FleetLinkState::shared();

    // A report, a refusal that names no key and a link change are three occasions on which an
    // unreadable key could be mistaken for no link.
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    fleet().noteCredentialsRejected(QStringLiteral("/status"), std::nullopt);
    NotificationCenter::shared().post(Notifications::fleetLinkChanged);
    settle();
    EXPECT_EQ(statusCount(), before) << "no key, no report";
    EXPECT_TRUE(state.isLinked.get()) << "the link is unknown, not gone";
    EXPECT_EQ(UserDefaults::standard().stringForKey(FleetLinkStore::kDeviceIdKey), QStringLiteral("dev-1-0000-0000"));
    // Counted after the first failed attempt; the ten checks that follow must add no read.
    const int reads = secrets->reads;
    for (int i = 0; i < 10; ++i)
        FleetLinkManager::hasLink();
    EXPECT_EQ(secrets->reads, reads) << "a locked keyring is not asked again at every check";

    secrets->locked = false;
    // After a minute the keyring is asked again, and the report below needs that second attempt.
    advance(60);
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    EXPECT_TRUE(pump([&] { return statusCount() == before + 1; })) << "reports resume once the keyring opens";
}

// A keyring that takes a minute to answer (an unlock prompt) is never waited for: the link is
// unknown until it answers, then reports go out; a locked one still reads as locked, not absent.
TEST_F(FleetPairingTest, ASlowKeyringIsNeverWaitedFor)
{
    linkAsDevice1();
    UserDefaults::standard().synchronize();
    const auto endpoint = AppContext::current().getShared<FleetEndpoint>();
    // Each pass plays its own restart, with a keyring that answers late: first with a refusal,
    // then with the key.
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        ScopedAppContext nextRun;
        AppContext& context = AppContext::current();
        context.set<SecretStore>(secrets);
        context.set<FleetHost>(host);
        context.set<FleetCommandTarget>(commands);
        context.set<FleetChargeEventSource>(events);
        context.set<FleetEndpoint>(endpoint);
        SettingsStore::shared().setSettings({SettingsStruct {}});
        // The answer comes 50 s of test time after the question, so both the time before it and
        // the time after it can be looked at.
        secrets->answerAfter = 50;
        secrets->locked = locked;
        NotificationRecorder changes(Notifications::fleetLinkChanged);
        const int before = statusCount();
        FleetLinkState& state = FleetLinkState::shared();

        // Asking for a report sets the read going, but it must return without the answer and
        // without sending.
        fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
        settle();
        EXPECT_EQ(statusCount(), before) << "no report before the keyring answers";
        EXPECT_TRUE(FleetLinkStore::linkUnknown());
        EXPECT_TRUE(state.isLinked.get()) << "the link is unknown, not gone";
        advance(50);
        fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
        settle();
        // Two reports have been asked for by now. With the key at hand exactly one goes out; with
        // a locked keyring none does.
        EXPECT_EQ(statusCount(), before + (locked ? 0 : 1));
        EXPECT_EQ(FleetLinkStore::linkUnknown(), locked);
        // Watchers are told only when the key becomes usable. A refusal leaves the link as unknown
        // as before, so there is nothing to announce.
        EXPECT_EQ(changes.posts.size(), locked ? 0u : 1u) << "the link's watchers look again once it is usable";
        EXPECT_TRUE(state.isLinked.get());
        EXPECT_EQ(secrets->waitedFor, 0) << "a read waited for the keyring";
        // Runs out whatever is still timed in this context before the scope ends and the next pass
        // builds its own.
        advance(60);
        settle();
    }
}

TEST_F(FleetPairingTest, TheKeyIsReadOnceAndKeptInMemory)
{
    linkAsDevice1();
    // Taken after linking, so the keyring use of the pairing itself is not counted.
    const int reads = secrets->reads;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(FleetLinkManager::hasLink());
        fleet().reportStatus(QStringLiteral("chargeDecision"), false, false, {});
    }
    settle();
    EXPECT_EQ(secrets->reads, reads) << "the pairing's key serves every later check";

    // A keyring that locks later holds nothing up: the key is already here.
    secrets->locked = true;
    // Taken after settle(), so reports left over from the loop do not count as the one expected
    // below.
    const int before = statusCount();
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    EXPECT_TRUE(pump([&] { return statusCount() == before + 1; }));
    EXPECT_EQ(stand.requests(QStringLiteral("status")).back().header("X-Voltaro-Device-Key"), "key-1");
}

TEST_F(FleetPairingTest, ALegacyKeyInTheDefaultsMovesIntoTheKeyring)
{
    // Written straight into the defaults, past FleetLinkStore, to get the older form of a link
    // with its key in the settings.
    UserDefaults::standard().set(FleetLinkStore::kDeviceIdKey, QStringLiteral("dev-9"));
    UserDefaults::standard().set(FleetLinkStore::kDeviceKeyKey, QStringLiteral("legacy-key"));
    secrets->refuseWrites = true;
    // Counts the matching lines in the whole log, so the later check also shows that the
    // successful move did not repeat the message.
    const auto told = [&] {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.contains(QStringLiteral("Fleet: the device key is still in the settings file"));
        return n;
    };

    // While the keyring refuses it, the key keeps the link from the settings file, and the user
    // hears of it once.
    EXPECT_EQ(FleetLinkStore::linkedDeviceKey(), QStringLiteral("legacy-key"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(FleetLinkManager::hasLink());
    // The settings copy must stay until the keyring has taken the key, otherwise a refused write
    // would lose it.
    EXPECT_TRUE(UserDefaults::standard().contains(FleetLinkStore::kDeviceKeyKey));
    EXPECT_EQ(told(), 1);

    // The move is tried again, a minute on.
    secrets->refuseWrites = false;
    // The keyring would accept the key now, but only 30 s have passed since the refusal, so no new
    // attempt is made yet. At 30 + 30 = 60 s one is due.
    advance(30);
    EXPECT_TRUE(FleetLinkManager::hasLink());
    EXPECT_TRUE(UserDefaults::standard().contains(FleetLinkStore::kDeviceKeyKey));
    advance(30);
    // This read is what makes the second attempt, so it has to come before the check that the
    // settings copy is gone.
    EXPECT_EQ(FleetLinkStore::linkedDeviceKey(), QStringLiteral("legacy-key"));
    EXPECT_FALSE(UserDefaults::standard().contains(FleetLinkStore::kDeviceKeyKey));
    EXPECT_EQ(secrets->inner.read(FleetLinkStore::kDeviceKeyKey).value(), QByteArray("legacy-key"));
    EXPECT_EQ(told(), 1);
}

// Refused at every poll, and said once while it lasts (not once a poll), and once when it ends.
TEST_F(FleetPairingTest, AStoredBaseThatIsNotTheFleetServiceNeverCarriesTheKey)
{
    linkAsDevice1();
    // Kept so that the proper base can be put back at the end.
    const QString good = UserDefaults::standard().stringForKey(FleetLinkStore::kApiBaseKey).value_or(QString());
    auto count = [&](const QString& text) {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.contains(text);
        return n;
    };
    for (const QString& base : {QStringLiteral("http://127.0.0.1:%1/api/v1/fleet").arg(stand.port()),
             QStringLiteral("https://example.org/api/v1/fleet")}) {
        SCOPED_TRACE(base.toStdString());
        UserDefaults::standard().set(FleetLinkStore::kApiBaseKey, base);
        for (int poll = 0; poll < 3; ++poll) {
            fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
            settle();
        }
        // The one report is from linking; the polls on either base add none.
        EXPECT_EQ(statusCount(), 1);
        EXPECT_TRUE(FleetLinkManager::hasLink()) << "refused, not unlinked";
    }
    // Two bases with three polls each are six refusals but one line: going from one refused base
    // to another does not start a new message.
    EXPECT_EQ(count(QStringLiteral("Fleet: refusing /status — the stored API base is not the fleet service")), 1);
    // The refusal is a decision of its own and must not also be logged as a request that could not
    // be built.
    EXPECT_EQ(count(QStringLiteral("could not build /status request")), 0);

    // With the proper base back, the next report goes out and the end of the refusal is logged.
    // The report after that adds no second line.
    UserDefaults::standard().set(FleetLinkStore::kApiBaseKey, good);
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    settle();
    EXPECT_EQ(statusCount(), 2);
    EXPECT_EQ(count(QStringLiteral("Fleet: the stored API base is the fleet service again")), 1);
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    settle();
    EXPECT_EQ(count(QStringLiteral("Fleet: the stored API base is the fleet service again")), 1);
}

TEST_F(FleetPairingTest, UnlinkForgetsTheLinkAndTheSummary)
{
    linkAsDevice1();
    // Filled beforehand, so that its being empty after unlinking shows it was cleared.
    FleetSummary::shared().counts.set(FleetSummary::Counts {1, 1, 0, 0});
    fleet().unlink();
    runPending();
    EXPECT_FALSE(FleetLinkManager::hasLink());
    EXPECT_FALSE(FleetLinkStore::linkedDeviceName());
    // Without a link the base falls back to the default one, so a later pairing has somewhere to
    // go.
    EXPECT_EQ(FleetLinkStore::apiBase(), FleetPairingPolicy::defaultAPIBase(FleetEndpoint::current()));
    EXPECT_FALSE(FleetSummary::shared().counts.get());
    EXPECT_FALSE(FleetLinkState::shared().isLinked.get());
}

} // namespace
