/*
 * Runs scanner sessions on the simulated radio and checks which devices are reported, when a
 * session ends and with what result. An advertisement passes through the manager's discovery lists
 * and a notification to the session, which then calls its delegate; status texts and the device
 * list go out as notifications of their own. A session ends 6 s after the last new device or at 15
 * s, whichever comes first, and a cancelled one reports nothing more. Events are recorded as texts
 * with their elapsed seconds, so order, signal strength and time are compared together.
 */
#include "ble_test_fixture.h"

#include "ble/scanner_session.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"

namespace voltaro::test {
namespace {

class FakeBattery : public ScannerBatteryReadings {
public:
    bool charging = false;
    int refreshes = 0;
    // Lies in the distant past so that the cache counts as stale until the first refresh stamps it
    // with the current time.
    Date updated = Clock::distantPast();
    void updateCachedValues() override
    {
        ++refreshes;
        updated = Clock::now();
    }
    bool cachedIsCharging() const override { return charging; }
    Date lastCacheUpdateTime() const override { return updated; }
};

class RecordingScannerDelegate : public ScannerSessionDelegate {
public:
    QStringList events;
    // Must be set before the first event: the recorder calls it unchecked, and an empty
    // std::function throws.
    std::function<double()> clock;
    void scannerSessionDidDiscoverDevice(ScannerSession&, const std::shared_ptr<BlePeripheral>& p, int rssi) override
    {
        // A device without a name is listed as "-", and whole seconds print without decimals, so
        // 2.0 reads "@2".
        events << QStringLiteral("discover %1 %2 @%3").arg(p->name().value_or("-")).arg(rssi).arg(clock());
    }
    void scannerSessionDidComplete(ScannerSession&, const std::vector<std::shared_ptr<BlePeripheral>>& list) override
    {
        events << QStringLiteral("complete %1 @%2").arg(list.size()).arg(clock());
    }
    void scannerSessionDidFailToDiscoverDevices(ScannerSession&, const QString&) override
    {
        events << QStringLiteral("fail @%1").arg(clock());
    }
};

class ScannerSessionTest : public BleLinkTest {
protected:
    ScannerSessionTest()
    {
        // Reads start at each call, so a test that moves start gets its later events counted from
        // the new mark.
        delegate->clock = [this] { return runtime().uptime() - start; };
        start = runtime().uptime();
    }
    std::shared_ptr<ScannerSession> makeSession(bool manual = false)
    {
        auto s = ScannerSession::create(manager, battery, manual, {});
        // Attached before the scan starts, because startScanning can already report a failure
        // within the call.
        s->delegate = delegate;
        return s;
    }
    void advertiseAt(double seconds, const std::shared_ptr<SimulatedPeripheral>& p)
    {
        // The time is a mark counted from start, not a delay: after 1.0, a call with 5.0 moves the
        // clock by 4 s. Marks must therefore rise from call to call.
        advance(seconds - (runtime().uptime() - start));
        p->advertise();
        runPending();
    }

    std::shared_ptr<FakeBattery> battery = std::make_shared<FakeBattery>();
    std::shared_ptr<RecordingScannerDelegate> delegate = std::make_shared<RecordingScannerDelegate>();
    QStringList statuses;
    std::vector<DiscoveredDevice> lastList;
    ObserverToken statusToken
        = NotificationCenter::shared().addObserver(Notifications::controlViewConnectionStatusUpdate,
            [this](const Notification& n) { statuses << *n.userInfo.get<QString>(NotificationKeys::statusText); });
    ObserverToken listToken = NotificationCenter::shared().addObserver(
        Notifications::scannerDidUpdateDeviceList, [this](const Notification& n) {
            // Replaced by each notification, so it holds the newest list only.
            lastList = *n.userInfo.get<std::vector<DiscoveredDevice>>(NotificationKeys::devices);
        });
    double start = 0;
};

TEST_F(ScannerSessionTest, EndsSixSecondsAfterTheLastNewCandidate)
{
    auto session = makeSession();
    session->startScanning(false);
    EXPECT_TRUE(session->isRunning);
    EXPECT_EQ(central->scanFilter(), DongleIdentity::dongleServiceUUIDs());
    EXPECT_FALSE(central->scanAllowsDuplicates());
    EXPECT_EQ(statuses, QStringList {"Scanning..."});
    dongle->setRSSI(-55);
    advertiseAt(2.0, dongle);
    // The device seen at 2 s sets the end to 8 s. The clock stands at 7.9 s after this step and at
    // 8.1 s after the next.
    advance(5.9);
    EXPECT_EQ(delegate->events, QStringList {"discover Voltaro C -55 @2"});
    advance(0.2);
    EXPECT_EQ(delegate->events, (QStringList {"discover Voltaro C -55 @2", "complete 1 @8"}));
    EXPECT_FALSE(session->isRunning);
    EXPECT_FALSE(central->isScanning());
    EXPECT_TRUE(manager->peripherals.empty()) << "cleanup empties the link's discovery lists";
    // This also passes the 15 s limit, which must not report a second end.
    advance(30);
    EXPECT_EQ(delegate->events.size(), 2);
}

TEST_F(ScannerSessionTest, FruitlessRunsReportByManualFlagAndCharging)
{
    struct Case {
        bool manual, charging;
        QString report;
    };
    // Only the automatic run while charging ends as a failure; the other two complete with an
    // empty list.
    for (const auto& c :
        {Case {false, true, "fail @15"}, Case {false, false, "complete 0 @15"}, Case {true, true, "complete 0 @15"}}) {
        delegate->events.clear();
        statuses.clear();
        battery->charging = c.charging;
        // The three runs follow each other on one clock, so the mark is moved to have each report
        // read "@15". The scan count below goes on rising as well and is compared as a difference.
        start = runtime().uptime();
        auto session = makeSession(c.manual);
        const int scans = central->scanStartCount();
        session->startScanning(false);
        advance(14.9);
        EXPECT_TRUE(delegate->events.isEmpty()) << "the 6 s timer does nothing without candidates";
        advance(0.2);
        ASSERT_FALSE(delegate->events.isEmpty());
        EXPECT_EQ(delegate->events.first(), c.report);
        EXPECT_EQ(statuses.last(), QStringLiteral("No devices found"));
        EXPECT_EQ(central->scanStartCount(), scans + 1) << "no periodic restart within 15 s";
        session->cancel();
    }
    // One battery serves all three runs, so this is a total: three runs cause two refreshes, not
    // one each.
    EXPECT_EQ(battery->refreshes, 2) << "a stale battery cache is refreshed first";
}

TEST_F(ScannerSessionTest, AListThatKeepsGrowingEndsAtFifteenSeconds)
{
    auto session = makeSession();
    session->startScanning(false);
    // Devices arrive at 1, 5, 9 and 13 s, 4 s apart, so the 6 s quiet period never runs out. The
    // last one would allow the scan to go on until 19 s, and the 15 s limit ends it first.
    for (int t = 1; t <= 13; t += 4)
        advertiseAt(t, addDongle(QStringLiteral("D%1").arg(t)));
    advance(15.1 - (runtime().uptime() - start));
    // Four discoveries and one completion.
    ASSERT_EQ(delegate->events.size(), 5);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("complete 4 @15"));
}

TEST_F(ScannerSessionTest, NamelessFallbackAcceptsByNameOrServiceOnly)
{
    // The three devices cover the cases: byName has a fitting name in lower case but advertises no
    // service, byService has the service but no name, and stranger has neither.
    auto byName = world->addPeripheral(QUuid::createUuid(), QStringLiteral("my voltaro thing"));
    auto byService = addDongle(QString());
    // An empty text is still a name; only nullopt makes the device nameless, which the recorder
    // shows as "-".
    byService->setName(std::nullopt);
    auto stranger = world->addPeripheral(QUuid::createUuid(), QStringLiteral("Headphones"));

    auto session = makeSession();
    session->startScanning(true);
    EXPECT_FALSE(central->scanFilter()) << "no service filter";
    EXPECT_TRUE(central->scanAllowsDuplicates());
    advertiseAt(1.0, stranger);
    advertiseAt(2.0, byName);
    advertiseAt(3.0, byService);
    EXPECT_EQ(delegate->events, (QStringList {"discover my voltaro thing -60 @2", "discover - -60 @3"}));
    EXPECT_TRUE(logged("NAMELESS FALLBACK accepted '' (uuidMatch:true nameMatch:false)"));
    EXPECT_TRUE(logged("NAMELESS FALLBACK rejected non-Voltaro 'Headphones'"));
    ASSERT_EQ(lastList.size(), 2u);
    // The list for display gets a substitute name, while the delegate above received the device
    // without one.
    EXPECT_EQ(lastList[1].name, QStringLiteral("Unknown Voltaro"));

    // A new unrelated device still re-arms the quiet period; a rename makes it acceptable later.
    auto late = world->addPeripheral(QUuid::createUuid(), QStringLiteral("Speaker"));
    // Seen 5 s after the last device, just before the quiet period would have ended at 9 s. The
    // end moves to 14 s, so the session is still running at 13.9 s.
    advertiseAt(8.0, late);
    advance(5.9);
    EXPECT_EQ(delegate->events.size(), 2) << "quiet period restarted at 8 s";
    late->setName(QStringLiteral("Voltaro A"));
    // Duplicates are allowed in this mode, so the second advertisement gets through and the device
    // rejected before is judged again, now by its new name.
    late->advertise();
    runPending();
    EXPECT_EQ(delegate->events.size(), 3);
}

TEST_F(ScannerSessionTest, MissingSignalStrengthAndRediscovery)
{
    auto session = makeSession();
    session->startScanning(false);
    dongle->setRSSI(-70);
    advertiseAt(1.0, dongle);
    // Added to the manager's list without an entry in RSSIs and announced by hand; the session
    // reports -100 in place of the missing value.
    manager->peripherals.push_back(addDongle(QStringLiteral("NoRssi")));
    NotificationCenter::shared().post(Notifications::didDiscoverBLEdevices);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("discover NoRssi -100 @1"));
    // Index 0 belongs to the dongle. The session keeps the -70 it recorded at the first report, so
    // the new value changes nothing there.
    manager->RSSIs[0] = -40;
    NotificationCenter::shared().post(Notifications::didDiscoverBLEdevices);
    EXPECT_EQ(delegate->events.size(), 2) << "a known candidate is not reported again";
    EXPECT_EQ(session->peripheralRSSIs.value(dongle->identifier()), -70);
    // Two entries are equal when their identifiers are, even though the peripheral, the name and
    // the last text differ here.
    EXPECT_EQ((DiscoveredDevice {dongle->identifier(), nullptr, "a", ""}),
        (DiscoveredDevice {dongle->identifier(), dongle, "b", "x"}));
}

TEST_F(ScannerSessionTest, CancelStopAndCleanupReportNothing)
{
    auto session = makeSession();
    // Stopping a session that was never started and cleaning up after a cancel are both allowed
    // and leave no event.
    session->stopScanning();
    session->startScanning(false);
    advertiseAt(1.0, dongle);
    session->cancel();
    session->cleanup();
    // Outlasts both the 6 s and the 15 s timer, so neither may still fire after the cancel.
    advance(30);
    EXPECT_EQ(delegate->events, QStringList {"discover Voltaro C -60 @1"});
    EXPECT_FALSE(central->isScanning());
}

TEST_F(ScannerSessionTest, CannotScanWithoutPower)
{
    world->setAdapterState(BleManagerState::poweredOff);
    // Lets the manager take in the new adapter state before a session asks for it.
    runPending();
    auto session = makeSession();
    session->startScanning(false);
    // The failure comes within startScanning, at second 0, and the "Scanning..." status is not
    // sent before it.
    EXPECT_EQ(delegate->events, QStringList {"fail @0"});
    EXPECT_FALSE(session->isRunning);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(logged("ERROR: ScannerSession: Bluetooth not ready - state: poweredOff"));
}

TEST_F(ScannerSessionTest, AReceiverMayEndTheSessionInsideAReport)
{
    struct Ender : ScannerSessionDelegate {
        std::shared_ptr<ScannerSession> session;
        int discovered = 0;
        void scannerSessionDidDiscoverDevice(ScannerSession& s, const std::shared_ptr<BlePeripheral>&, int) override
        {
            ++discovered;
            s.cancel();
            // With this the test holds no reference to the session any more, while the session is
            // still in the middle of calling this method. It has to stay alive by itself until the
            // call returns.
            session.reset(); // the owner drops its reference inside the report
        }
        void scannerSessionDidComplete(ScannerSession&, const std::vector<std::shared_ptr<BlePeripheral>>&) override { }
        void scannerSessionDidFailToDiscoverDevices(ScannerSession&, const QString&) override { }
    };
    auto ender = std::make_shared<Ender>();
    ender->session = makeSession();
    // Takes the place of the recorder that makeSession has attached, before the scan can report
    // anything.
    ender->session->delegate = ender;
    ender->session->startScanning(false);
    advertiseAt(1.0, dongle);
    // Long enough for both end timers, so one that outlived the session would run here.
    advance(20);
    EXPECT_EQ(ender->discovered, 1);
    EXPECT_FALSE(ender->session);
}

} // namespace
} // namespace voltaro::test
