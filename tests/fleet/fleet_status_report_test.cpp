// When status reports go out, what they carry, and the poller that stands in for pushes.
#include "common/notification_names.h"
#include "fleet/fleet_poller.h"
#include "fleet_test_fixture.h"
#include "support/fake_system_services.h"

#include <algorithm>

using namespace voltaro;
using namespace voltaro::test;

namespace {

class FleetStatusReportTest : public FleetTest {
protected:
    // Settles before returning, so a caller can read statusCount() on the next line and find the
    // request either counted or held back. A test that needs a request to stay in flight has to
    // call reportStatus() directly.
    void report(const QString& trigger, bool force = false)
    {
        fleet().reportStatus(trigger, false, force, {});
        settle();
    }
    // Cuts the text between the marker and the next closing parenthesis out of each log line, so
    // "Fleet: /status (poll)" yields "poll". The marker includes the opening parenthesis, which
    // keeps failure lines such as "Fleet: /status HTTP 503 busy" out of the list.
    QStringList triggers() const
    {
        QStringList found;
        const QString marker = QStringLiteral("Fleet: /status (");
        for (const auto& line : log.lines()) {
            const auto at = line.text.indexOf(marker);
            if (at >= 0)
                found.append(line.text.mid(at + marker.size()).section(QLatin1Char(')'), 0, 0));
        }
        return found;
    }
};

TEST_F(FleetStatusReportTest, TheThrottleSpacesChangesAndKeepsAHeartbeat)
{
    linkAsDevice1(); // the pairing report, at t = 0
    const QString decision = QStringLiteral("chargeDecision");

    // The fixture starts at 50, so 53 is change enough to report; at 1 s it is only the time since
    // the last report that holds it back.
    host->level = 53;
    advance(1);
    report(decision);
    EXPECT_EQ(statusCount(), 1) << "a change within 2 s of the last report waits";
    advance(2);
    report(decision);
    EXPECT_EQ(statusCount(), 2) << "a change 3 s after the last report goes out";

    // A held report does not move the baseline. The last level sent is 53, so 54 differs by one
    // and waits, and 55 is compared with 53, not with 54, and goes out.
    host->level = 54;
    advance(100);
    report(decision);
    EXPECT_EQ(statusCount(), 2) << "one percent alone is no change";
    host->level = 55;
    report(decision);
    EXPECT_EQ(statusCount(), 3) << "two percent is";

    // The last report went out at 103 s and nothing changes from here on. At 402 s the report is
    // held, and at 403 s the heartbeat is due.
    advance(299);
    report(decision);
    EXPECT_EQ(statusCount(), 3);
    advance(1);
    report(decision);
    EXPECT_EQ(statusCount(), 4) << "charging: a heartbeat after 300 s";

    // The heartbeat went out at this same moment, so the change of charging state is held. It is
    // not lost: at 406 s the state still differs from the last one sent, and the next call reports
    // it. The longer 900 s period then counts from 406 s.
    host->charging = false;
    report(decision); // the change itself
    EXPECT_EQ(statusCount(), 4) << "within 2 s";
    advance(3);
    report(decision);
    EXPECT_EQ(statusCount(), 5);
    advance(899);
    report(decision);
    EXPECT_EQ(statusCount(), 5);
    advance(1);
    report(decision);
    EXPECT_EQ(statusCount(), 6) << "not charging: a heartbeat after 900 s";

    // No time has passed since the heartbeat and no value has changed, so this report would fail
    // both tests of the throttle if they applied to this trigger.
    report(QStringLiteral("statusRequest"));
    EXPECT_EQ(statusCount(), 7) << "an immediate trigger needs no change";
}

TEST_F(FleetStatusReportTest, AFailedReportHoldsUnforcedReportsFor15Seconds)
{
    linkAsDevice1();
    stand.statusOverride = ServedReply {503, "busy"};
    report(QStringLiteral("statusRequest"));
    ASSERT_EQ(statusCount(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Fleet: /status HTTP 503 busy")));

    advance(14);
    report(QStringLiteral("chargeDecision"));
    report(QStringLiteral("statusRequest"));
    report(QStringLiteral("poll"));
    EXPECT_EQ(statusCount(), 2) << "the gate holds immediate and poll reports too";
    report(QStringLiteral("statusRequest"), true);
    EXPECT_EQ(statusCount(), 3) << "a forced report passes the gate";

    stand.statusOverride.reset();
    advance(15.1);
    // The host has not changed since the pairing report and the 300 s heartbeat is not yet due.
    // The report can only go out because the failure made the manager drop its record of what was
    // last sent.
    report(QStringLiteral("chargeDecision"));
    EXPECT_EQ(statusCount(), 4) << "after the gate the forgotten snapshot counts as a change";
}

// A server that cannot be reached for an hour, or keeps failing: said once when it starts and
// once when a report goes through again, not at every report.
TEST_F(FleetStatusReportTest, FailingReportsAreSaidWhenTheyStartAndWhenTheyEnd)
{
    linkAsDevice1();
    // The journal is kept in a local so that both iterators belong to the same container.
    const auto said = [&](const QString& text) {
        const auto journal = log.journal();
        return std::count_if(
            journal.begin(), journal.end(), [&](const auto& line) { return line.text.contains(text); });
    };
    const std::pair<const char*, ServedReply> failures[] = {
        {"unreachable", ServedReply {.dropConnection = true}},
        {"refusing", ServedReply {503, "busy"}},
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        // Each round needs an empty log, or the error line of the first round would be counted
        // again in the second. The link itself is working at this point, because the previous
        // round ended with reports that went through.
        log.clear();
        stand.statusOverride = failure;
        // Steps of 60 s are longer than the 15 s hold after a failure, so the reports are really
        // sent and fail one after the other, yet only one error line may come of them.
        for (int minute = 0; minute < 60; ++minute) {
            advance(60);
            report(QStringLiteral("poll"));
        }
        EXPECT_GE(statusCount(), 60);
        EXPECT_EQ(said(QStringLiteral("ERROR (NOTIFICATION): Fleet: /status")), 1);
        stand.statusOverride.reset();
        // The first report after the outage writes the recovery line. The second is forced, so it
        // is sent as well, and it shows that a further success adds no second line.
        advance(60);
        report(QStringLiteral("poll"));
        advance(60);
        report(QStringLiteral("poll"), true);
        EXPECT_EQ(said(QStringLiteral("reaches the fleet server again")), 1);
        EXPECT_EQ(said(QStringLiteral("ERROR (NOTIFICATION): Fleet: /status")), 1);
    }
}

TEST_F(FleetStatusReportTest, AReportInFlightHoldsUnforcedOnesAndTheSilentRequestAnswersWithin10Seconds)
{
    int answered = 0;
    // Nothing runs the queue between this call and the check, so without a link the callback has
    // to be called before handleStatusRequest() returns.
    fleet().handleStatusRequest(QStringLiteral("statusRequest"), [&] { ++answered; });
    EXPECT_EQ(answered, 1) << "unlinked: at once";

    linkAsDevice1();
    // The reply takes 30 s, well past the 10 s limit, so an answer at 10 s can only come from the
    // limit and not from the reply.
    ServedReply slow {200, "{}"};
    slow.delaySeconds = 30;
    stand.statusOverride = slow;
    answered = 0;
    fleet().handleStatusRequest(QStringLiteral("statusRequest"), [&] { ++answered; });
    ASSERT_TRUE(pump([&] { return statusCount() == 2; }));
    // Called directly because report() would settle, and settling waits for the very request that
    // has to stay in flight here.
    fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
    runPending();
    EXPECT_EQ(statusCount(), 2) << "one report in flight holds an unforced one";
    advance(9.9);
    EXPECT_EQ(answered, 0);
    advance(0.2);
    EXPECT_EQ(answered, 1) << "the push is answered after 10 s whatever the service does";
    // This brings the time to 35.1 s, past the 30 s reply. A callback tied to the end of the
    // request would now run a second time and make the count 2.
    advance(25);
    pump([&] { return !fleet().statusRequestInFlight(); });
    runPending();
    EXPECT_EQ(answered, 1) << "and only once";
}

TEST_F(FleetStatusReportTest, TheBodyDescribesTheHostAndAPendingFleetStop)
{
    linkAsDevice1();
    // A limit of 0 together with the linked device's own id marks a stop ordered by the fleet. As
    // host->stopConfirmed is still unset, the body must not claim the stop as done: the top-level
    // limit is null and the one under settings is left out. The serial has spaces around it to
    // show that they are trimmed.
    SettingsStore::shared().modifyCurrent([](SettingsStruct& s) {
        s.chargeLimit = 0;
        s.fleetStopDeviceID = QStringLiteral("dev-1-0000-0000");
        s.serialNumber = QStringLiteral(" AB12CD34EF56 ");
        s.hardwareFirmwareVersion = QStringLiteral("12");
        s.hardwareMaxPDVoltage = QStringLiteral("20");
    });
    // The third number is deliberately not the product of the first two, which would be 20.0.
    // Finding 21.0 under watts shows that it is passed on and not worked out again.
    host->sample = FleetHost::PowerSample {20.0, 1.0, 21.0};
    report(QStringLiteral("statusRequest"));
    const auto body = lastStatusBody();
    EXPECT_TRUE(body["charge_limit"].is_null()) << "a fleet stop the dongle has not confirmed";
    EXPECT_FALSE(body["settings"].contains("charge_limit"));
    EXPECT_EQ(body["settings"]["power_delivery_mode"], 2);
    EXPECT_EQ(body["voltaro_serial"], "AB12CD34EF56");
    EXPECT_EQ(body["device_info"],
        nlohmann::json::parse(R"([{"label":"Firmware","value":"12"},{"label":"Max PD voltage","value":"20 V"}])"));
    EXPECT_EQ(body["watts"], 21.0);
    EXPECT_EQ(body["over_temperature"], false);
    EXPECT_EQ(body["battery_level"], 50);
    EXPECT_FALSE(body.contains("fcm_token"));
    EXPECT_FALSE(body.contains("thermal_state"));
    EXPECT_FALSE(body.dump().find("Mac serial") != std::string::npos) << "the computer's serial is not sent";

    // Only the confirmation changes, the stored settings stay as they are. Both places now carry
    // 0, so a confirmed stop is a real value and not an absent one.
    host->stopConfirmed = true;
    report(QStringLiteral("statusRequest"));
    EXPECT_EQ(lastStatusBody()["charge_limit"], 0);
    EXPECT_EQ(lastStatusBody()["settings"]["charge_limit"], 0);
}

TEST_F(FleetStatusReportTest, EventsRaiseForcedReports)
{
    linkAsDevice1();
    // Ten posts fall between 0 and 0.9 s, and each restarts the wait. At 2.3 s, 1.4 s after the
    // last post, nothing has gone out; at 2.5 s, 1.6 s after it, one report has. A wait counted
    // from the first post would have ended earlier.
    for (int i = 0; i < 10; ++i) {
        NotificationCenter::shared().post(Notifications::updateBatteryState);
        advance(0.1);
    }
    advance(1.3);
    settle();
    EXPECT_EQ(statusCount(), 1) << "the burst is still settling";
    advance(0.2);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("powerStateChanged")), 1);

    NotificationCenter::shared().post(Notifications::peripheralDisconnected);
    // Lets the immediate report end before the delayed one falls due, so the two cannot meet in
    // flight.
    settle();
    advance(5);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("linkStateChanged")), 2) << "at once and 5 s later";

    // Without a dongle the two polls still send their reports, at the latest 4.1 s and 8.6 s after
    // the post, but skip the request to the device.
    host->connected = false;
    UserInfo info;
    info.set(QStringLiteral("limit"), 75);
    NotificationCenter::shared().post(Notifications::manualChargeLimitSet, info);
    EXPECT_TRUE(log.contains(QStringLiteral("Fleet: telemetry poll scheduled (manualLimitChange → 75%)")));
    advance(4.1);
    settle();
    advance(4.5);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("telemetryPoll")), 2);
    EXPECT_EQ(host->telemetryRequests, 0) << "no AT+STAT without a dongle";
}

TEST_F(FleetStatusReportTest, ThePollerReportsOnAPeriodAndAfterAResume)
{
    auto monitor = std::make_shared<FakeSleepWakeMonitor>();
    AppContext::current().set<SleepWakeMonitor>(monitor);
    FleetPoller poller;
    poller.start();
    advance(600);
    settle();
    EXPECT_EQ(statusCount(), 0) << "unlinked: nothing";

    linkAsDevice1();
    // The timer that is running was armed before the link existed, and linking does not shorten
    // it. The 60 s period applies from the next round on.
    advance(300); // the period chosen while unlinked
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 1);
    advance(60);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 2) << "every 60 s on external power";

    // Unplugging does not touch the running timer either: this round still ends after 60 s, and
    // only the next one lasts 300 s.
    host->plugged = false;
    advance(60);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 3);
    advance(299);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 3);
    advance(1);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 4) << "every 300 s on battery";

    advance(10);
    monitor->deliver(SystemPowerEvent::didWake);
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 5) << "at once after a resume";
    // Forty returns arrive with no virtual time between them, right after the report for the first
    // wake, and all are dropped. Ten seconds later a single return is enough for a new report.
    for (int i = 0; i < 20; ++i) {
        poller.networkReturned();
        monitor->deliver(SystemPowerEvent::didWake);
        settle();
    }
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 5) << "a burst of returns is not a burst of reports";
    advance(10);
    poller.networkReturned();
    settle();
    EXPECT_EQ(triggers().count(QStringLiteral("poll")), 6) << "and when the network is back";
}

} // namespace

namespace {

TEST_F(FleetStatusReportTest, AStatusReplyCarriesOnlyTheDesiredLimitAndSettings)
{
    linkAsDevice1();
    // What a push would name is nothing in a status reply: no report asks for the next one.
    stand.statusOverride = ServedReply {200, R"({"ok":true,"action":"statusRequest","value":40})"};
    advance(10);
    report(QStringLiteral("poll"));
    ASSERT_EQ(statusCount(), 2);
    // Had the manager obeyed the action in the reply, a further report would show up within these
    // 3 s.
    advance(3);
    settle();
    EXPECT_EQ(statusCount(), 2);
    stand.statusOverride = ServedReply {200, R"({"ok":true,"action":"setChargeLimit","value":40})"};
    report(QStringLiteral("statusRequest"));
    advance(15);
    settle();
    EXPECT_TRUE(commands->calls.isEmpty());
}

TEST_F(FleetStatusReportTest, TheKeyFollowsNoRedirectToAnotherOrigin)
{
    linkAsDevice1();
    // The second server has the same address but its own port, which already makes it another
    // origin.
    HttpsTestServer elsewhere;
    QString why;
    ASSERT_TRUE(elsewhere.listen(why)) << why.toStdString();
    // The target would answer normally, so a redirect that was followed would leave a request
    // behind instead of failing unseen.
    elsewhere.route(QStringLiteral("/collect"), ServedReply {200, R"({"ok":true})"});
    // A 307 asks for the same method and body again, so following it would hand over the whole
    // report along with the key header.
    stand.statusOverride = ServedReply {307, {}, {{"Location", elsewhere.url(QStringLiteral("/collect")).toEncoded()}}};
    report(QStringLiteral("statusRequest"));
    ASSERT_EQ(statusCount(), 2);
    EXPECT_TRUE(elsewhere.requests().empty()) << "neither the key nor the body left for another port";
    EXPECT_TRUE(log.contains(QStringLiteral("redirect to another origin refused: https://127.0.0.1:")));

    // Within the service's own origin a redirect is followed, key and all.
    const QString moved = QStringLiteral("/api/v1/fleet/status-moved");
    stand.server().route(moved, ServedReply {200, R"({"ok":true})"});
    stand.statusOverride = ServedReply {307, {}, {{"Location", stand.server().url(moved).toEncoded()}}};
    // Gets past the 15 s hold that a failed report leaves, so the refused redirect cannot keep
    // this report back.
    advance(16);
    report(QStringLiteral("statusRequest"));
    int followed = 0;
    // The redirect target is a path of its own and not the status one, so it is looked up among
    // all requests the server received.
    for (const auto& request : stand.server().requests())
        if (request.path == moved) {
            ++followed;
            EXPECT_EQ(request.header("X-Voltaro-Device-Key"), "key-1");
        }
    EXPECT_EQ(followed, 1);
}

} // namespace
