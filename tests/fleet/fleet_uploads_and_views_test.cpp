// The charge-event upload, the fleet summary, the browser session and the voltaro:// hand-over.
#include "common/notification_names.h"
#include "fleet/fleet_session.h"
#include "fleet/fleet_summary.h"
#include "fleet/fleet_url_handler.h"
#include "fleet_test_fixture.h"
#include "platform/runtime/clock.h"
#include "support/notification_recorder.h"

#include <QUrlQuery>

using namespace voltaro;
using namespace voltaro::test;

namespace {

class FleetUploadsAndViewsTest : public FleetTest {
protected:
    // Places the events one second apart, the first `firstAgo` seconds back: 1234 events from 3600
    // s ago end 2367 s ago. The fake expects the oldest first, so several calls must go forward in
    // time. The JSON carries whole seconds, while the event's own time keeps its fraction.
    void addEvents(int count, double firstAgo)
    {
        const double now = Clock::now().timeIntervalSince1970();
        for (int i = 0; i < count; ++i) {
            const double at = now - firstAgo + i;
            events->events.push_back({at, nlohmann::json {{"at", static_cast<std::int64_t>(at)}, {"kind", "started"}}});
        }
    }
    // The reply to a status report is what sets off an upload. settle() waits for the report
    // alone, hence the second wait for the upload. The trigger is one that needs no change and no
    // heartbeat, so a report goes out however little time has passed.
    void statusReply()
    {
        fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
        settle();
        pump([&] { return !fleet().chargeEventsUploadInFlight(); });
        runPending();
    }
    std::vector<std::size_t> batchSizes() const
    {
        std::vector<std::size_t> sizes;
        for (const auto& body : stand.bodies(QStringLiteral("charge-events")))
            sizes.push_back(body["events"].size());
        return sizes;
    }
    // If refresh() decides not to fetch, the pump ends at once and the counts from the last fetch
    // come back. Callers use this to tell a cached result from a new one.
    std::optional<FleetSummary::Counts> fetchCounts(bool force)
    {
        FleetSummary& summary = FleetSummary::shared();
        summary.refresh(force);
        pump([&] { return !summary.isFetching(); });
        runPending();
        return summary.counts.get();
    }
};

TEST_F(FleetUploadsAndViewsTest, ABacklogDrainsInBatchesOf500AndFailuresBackOff)
{
    // Added before the recent ones to keep the list in order of time.
    addEvents(3, 40 * 86400.0); // older than 30 days: never sent
    addEvents(1234, 3600);
    linkAsDevice1();
    // Runs the queue at each check so that the end of one batch can start the next. The count
    // alone would not do: the third request is counted while its reply is still on the way, before
    // the mark is stored.
    ASSERT_TRUE(pump([&] {
        runPending();
        return stand.count(QStringLiteral("charge-events")) == 3 && !fleet().chargeEventsUploadInFlight();
    }));
    EXPECT_EQ(batchSizes(), (std::vector<std::size_t> {500, 500, 234}));
    EXPECT_EQ(stand.bodies(QStringLiteral("charge-events"))[0]["device_id"], "dev-1-0000-0000");
    // The stored mark is the time of the newest event sent, under a key that ends in the device
    // id.
    const double newest = events->events.back().at;
    EXPECT_DOUBLE_EQ(
        UserDefaults::standard().doubleForKey(QStringLiteral("fleet_charge_events_sent_through_dev-1-0000-0000")),
        newest)
        << std::fixed << newest;

    statusReply();
    EXPECT_EQ(stand.count(QStringLiteral("charge-events")), 3) << "an event at the mark is not sent again";

    struct Case {
        int status;
        double wait;
    };
    // A server error holds uploads for 300 s, a 404 for 21600 s. Each case is checked one second
    // before the end of its wait and again at the end.
    for (const Case c : {Case {500, 300}, Case {404, 21600}}) {
        SCOPED_TRACE(c.status);
        addEvents(1, 0);
        stand.chargeEventsOverride = ServedReply {c.status, "{}"};
        const int before = stand.count(QStringLiteral("charge-events"));
        statusReply();
        EXPECT_EQ(stand.count(QStringLiteral("charge-events")), before + 1);
        // The service works again before the wait begins, so an unchanged count shows the client
        // holding back and not another failure.
        stand.chargeEventsOverride.reset();
        advance(c.wait - 1);
        statusReply();
        EXPECT_EQ(stand.count(QStringLiteral("charge-events")), before + 1) << "still backing off";
        advance(1);
        statusReply();
        EXPECT_EQ(stand.count(QStringLiteral("charge-events")), before + 2) << "the same events again";
        // The mark did not move on failure, so the same single event is offered again.
        EXPECT_EQ(stand.bodies(QStringLiteral("charge-events")).back()["events"].size(), 1u);
        events->events.pop_back();
    }
}

TEST_F(FleetUploadsAndViewsTest, TheSummaryCountsTheFleetAtMostOnceAMinute)
{
    EXPECT_EQ(fetchCounts(true), std::nullopt) << "unlinked";
    linkAsDevice1();
    stand.devicesNow = 10000;
    // Pairs of times sit on either side of two limits: a charging device counts up to 900 s after
    // it was last seen (9100 yes, 9099 no), one that is not charging up to 2700 s (7300 yes, 7299
    // no). A true `stale`, a false `connected` or a missing time rules a device out, while the
    // text "yes" is not a boolean and has no effect. That makes 2 charging, 1 not charging and 5
    // others, 8 in all.
    stand.devices = nlohmann::json::parse(R"([
        {"charging": true, "last_seen_at": 9100},
        {"charging": true, "last_seen_at": 9099},
        {"charging": false, "last_seen_at": 7300},
        {"charging": false, "last_seen_at": 7299},
        {"charging": true, "last_seen_at": 9990, "stale": true},
        {"charging": true, "last_seen_at": 9990, "stale": "yes"},
        {"charging": true, "last_seen_at": 9990, "connected": false},
        {"charging": false}
    ])");
    EXPECT_EQ(fetchCounts(true), (FleetSummary::Counts {8, 2, 1, 5}));

    // The list is emptied first, so a fetch would show up as zeros. The old counts at 59 s prove
    // that none took place, and the zeros at 60 s that one did.
    stand.devices = nlohmann::json::array();
    advance(59);
    EXPECT_EQ(fetchCounts(false), (FleetSummary::Counts {8, 2, 1, 5})) << "within a minute nothing is fetched";
    advance(1);
    EXPECT_EQ(fetchCounts(false), (FleetSummary::Counts {0, 0, 0, 0}));

    stand.revoke(QStringLiteral("dev-1-0000-0000"));
    NotificationRecorder revoked(Notifications::fleetLinkRevoked);
    // Forced, because the last fetch was just now and an unforced refresh would not reach the
    // service to be refused.
    EXPECT_EQ(fetchCounts(true), std::nullopt);
    EXPECT_FALSE(FleetLinkManager::hasLink()) << "a refused key unlinks";
    EXPECT_EQ(revoked.posts.size(), 1u);
}

TEST_F(FleetUploadsAndViewsTest, TheDashboardSessionUsesTheCurrentLinkOnly)
{
    // This client is made by hand and does not read the endpoint, so it has to be told about the
    // test authority itself.
    HttpClient::Options options;
    options.extraTrustedAuthorities = {HttpsTestServer::testAuthority()};
    HttpClient client(options);
    // Runs the task to its end and returns its outcome. If it never ends, the empty outcome has
    // neither address nor failure, and the caller's checks on them fail.
    auto create = [&](std::optional<FleetSession::LinkStamp> link) {
        std::optional<FleetSession::SessionOutcome> outcome;
        auto task = FleetSession::createBrowserSession(link, client);
        task.start([&](Result<FleetSession::SessionOutcome> r) { outcome = r.value(); });
        pump([&] { return outcome.has_value(); });
        runPending();
        return outcome.value_or(FleetSession::SessionOutcome {});
    };
    EXPECT_EQ(create(std::nullopt).url, FleetSession::plainDashboardURL());

    linkAsDevice1();
    const auto link = FleetSession::LinkStamp::current();
    ASSERT_TRUE(link);
    // The token contains the separators of a query. Put in unescaped, it would read as
    // vf_session=a plus a second item b=c.
    stand.sessionToken = QStringLiteral("a&b=c");
    const auto made = create(link);
    ASSERT_TRUE(made.url);
    EXPECT_EQ(
        QUrlQuery(*made.url).queryItemValue(QStringLiteral("vf_session"), QUrl::FullyDecoded), QStringLiteral("a&b=c"));
    EXPECT_TRUE(made.url->query().startsWith(QLatin1String("vf_app=1&")));
    const auto request = stand.requests(QStringLiteral("sessions/create")).at(0);
    EXPECT_EQ(request.header("X-Voltaro-Device-Id"), "dev-1-0000-0000");
    EXPECT_EQ(request.body, "{}");

    // Same link, different key: this is how a stamp looks that was taken before the computer was
    // paired anew.
    auto other = *link;
    other.key = QStringLiteral("old");
    EXPECT_EQ(create(other).failure->text,
        QStringLiteral("The Fleet link changed. Try again to open the current dashboard."));

    stand.revoke(QStringLiteral("dev-1-0000-0000"));
    // The stamp still matches the stored link, so this time it is the service that refuses. The
    // refusal also removes the link.
    const auto refused = create(link);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->kind, FleetSession::Failure::Kind::credentials);
    EXPECT_FALSE(FleetLinkManager::hasLink());
}

TEST_F(FleetUploadsAndViewsTest, ABrowserSignInAcceptsItsOwnCallbackWithin900Seconds)
{
    NotificationRecorder received(FleetSession::kTokenReceivedNotification);
    const QUrl page = FleetSession::beginBrowserSignIn();
    const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("vf_state"));
    EXPECT_EQ(state.size(), 64);
    // This call already replaces the first sign-in, and the next one replaces it in turn. Only the
    // state of the newest is still good.
    EXPECT_NE(QUrlQuery(FleetSession::beginBrowserSignIn()).queryItemValue(QStringLiteral("vf_state")), state);
    const QUrl newest = FleetSession::beginBrowserSignIn();
    const QString newState = QUrlQuery(newest).queryItemValue(QStringLiteral("vf_state"));
    // Upper-case letters in the scheme and host must not matter, and the path may go on after
    // "session".
    auto callback
        = [](const QString& s) { return QUrl(QStringLiteral("VOLTARO://Fleet/session/done?t=tok&state=") + s); };

    // The address is recognised as a callback even though its state is out of date; only the token
    // is ignored. The return value below likewise says what the address is, not that the sign-in
    // worked.
    EXPECT_EQ(handleFleetUrl(callback(state)).kind, FleetUrlOutcome::Kind::signInCallback);
    EXPECT_TRUE(received.posts.empty()) << "the state of a replaced sign-in";
    advance(900);
    EXPECT_TRUE(FleetSession::handleSessionCallback(callback(newState)));
    EXPECT_TRUE(received.posts.empty()) << "expired at 900 s";

    const QUrl fresh = FleetSession::beginBrowserSignIn();
    // One second under the limit that was missed above, so the window is open at 899 s and closed
    // at 900 s.
    advance(899);
    EXPECT_TRUE(
        FleetSession::handleSessionCallback(callback(QUrlQuery(fresh).queryItemValue(QStringLiteral("vf_state")))));
    EXPECT_EQ(received.posts.size(), 1u);
    EXPECT_EQ(FleetSession::takeReceivedToken(), QStringLiteral("tok"));
    // Taking the token removes it, so it can be used once.
    EXPECT_EQ(FleetSession::takeReceivedToken(), std::nullopt);
    EXPECT_FALSE(FleetSession::handleSessionCallback(QUrl(QStringLiteral("voltaro://fleet/session?t="))));
}

TEST_F(FleetUploadsAndViewsTest, APairingLinkIsHandedBackWithItsServerForTheUserToConfirm)
{
    struct Case {
        const char* url;
        FleetUrlOutcome::Kind kind;
        QString payload;
    };
    // The payload is `p` after Base64 decoding, without padding. Scheme and host may be in any
    // case, but the path may not, so "/Pair" is refused. Where `p` is repeated the first one
    // counts. An empty or undecodable `p` makes the link no fleet link at all, instead of one with
    // an empty payload.
    const Case cases[] = {
        {"voltaro://fleet/pair?p=QUJDREVGR0g", FleetUrlOutcome::Kind::pairingLink, QStringLiteral("ABCDEFGH")},
        {"VOLTARO://FLEET/pairing?p=QUJD&p=WFla", FleetUrlOutcome::Kind::pairingLink, QStringLiteral("ABC")},
        {"voltaro://fleet/Pair?p=QUJDREVGR0g", FleetUrlOutcome::Kind::notFleet, {}},
        {"voltaro://fleet/pair?p=", FleetUrlOutcome::Kind::notFleet, {}},
        {"voltaro://fleet/pair?p=%%%", FleetUrlOutcome::Kind::notFleet, {}},
        {"voltaro://pair?p=QUJD", FleetUrlOutcome::Kind::notFleet, {}},
        {"https://fleet/pair?p=QUJD", FleetUrlOutcome::Kind::notFleet, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto outcome = handleFleetUrl(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.payload, c.payload);
    }
    // The eight-character payload is taken for a code of the configured server, whose host is
    // named. From three characters no server can be told, and a fixed text takes the host's place.
    EXPECT_EQ(handleFleetUrl(QUrl(QStringLiteral("voltaro://fleet/pair?p=QUJDREVGR0g"))).serverHost,
        QStringLiteral("127.0.0.1"));
    EXPECT_EQ(handleFleetUrl(QUrl(QStringLiteral("voltaro://fleet/pair?p=QUJD"))).serverHost,
        QStringLiteral("unrecognized host"));
    EXPECT_FALSE(FleetLinkManager::hasLink()) << "a link never pairs without the user";
}

TEST_F(FleetUploadsAndViewsTest, ThePromotionIsOfferedOnlyToAnUnlinkedComputerThatDidNotDismissIt)
{
    EXPECT_TRUE(FleetSession::shouldShowPromo());
    UserDefaults::standard().set(FleetSession::kPromoDismissedKey, true);
    EXPECT_FALSE(FleetSession::shouldShowPromo());
    // Undoes the dismissal so that the next refusal can only come from the link.
    UserDefaults::standard().set(FleetSession::kPromoDismissedKey, false);
    linkAsDevice1();
    EXPECT_FALSE(FleetSession::shouldShowPromo());
    // Seen is stored under a key of its own, apart from dismissed.
    FleetSession::markPromoSeenForDevice();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(FleetSession::kPromoSeenKey));
}

TEST_F(FleetUploadsAndViewsTest, UnlinkingDuringAFetchLeavesNoCounts)
{
    linkAsDevice1();
    stand.devices = nlohmann::json::parse(R"([{"charging": true, "last_seen_at": 1}])");
    ServedReply slow {200, R"({"devices":[{"charging":true}]})"};
    // Leaves 5 s in which the request has been received but not yet answered.
    slow.delaySeconds = 5;
    stand.server().route(QStringLiteral("/api/v1/fleet/devices"), slow);
    FleetSummary& summary = FleetSummary::shared();
    summary.refresh(true);
    // Unlinking must not happen before the request has arrived, or there would be no fetch to
    // interrupt.
    ASSERT_TRUE(pump([&] { return stand.count(QStringLiteral("devices")) == 1; }));
    fleet().unlink();
    runPending();
    // The reply, which lists a device, is now due. The counts must stay empty all the same, since
    // the link they would belong to is gone.
    advance(5);
    pump([&] { return !summary.isFetching(); });
    runPending();
    EXPECT_EQ(summary.counts.get(), std::nullopt);
}

} // namespace
