// The remote charge limit and the remote settings: from a status reply or a direct command to
// the automation bridge, with their attempts, holds and guards.
#include "common/notification_names.h"
#include "fleet_test_fixture.h"
#include "support/notification_recorder.h"

using namespace voltaro;
using namespace voltaro::test;
using FleetPairingPolicy::SettingsBundle;

namespace {

class FleetRemoteCommandTest : public FleetTest {
protected:
    // A status report whose reply the stand-in fills; then the +3 s attempt.
    void pollAndAttempt()
    {
        fleet().reportStatus(QStringLiteral("statusRequest"), false, false, {});
        settle();
        advance(3);
        settle();
    }
    std::optional<FleetCommandResult> runCommand(std::function<void(FleetLinkManager::CommandCompletion)> start)
    {
        // A command that finishes later (after a wait) must not write into this frame.
        auto result = std::make_shared<std::optional<FleetCommandResult>>();
        start([result](FleetCommandResult r) { *result = r; });
        return *result;
    }
    Result<void> write(const SettingsBundle& bundle)
    {
        std::optional<Result<void>> outcome;
        auto task = fleet().writeSettingsBundle(bundle);
        task.start([&](Result<void> r) { outcome = r; });
        runPending();
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(Result<void>(Error(ErrorKind::Failed)));
    }
    const SettingsStruct& record() const { return SettingsStore::shared().settings().at(0); }
};

TEST_F(FleetRemoteCommandTest, ADesiredLimitInAStatusReplyGoesToTheBridgeOnce)
{
    stand.desiredLimit = 70;
    linkAsDevice1(); // the pairing report's reply already carries it
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet: pending desired_limit=70% echoed by /status — applying")));
    advance(3);
    settle();
    EXPECT_EQ(commands->calls, QStringList {QStringLiteral("setTarget 70")});
    EXPECT_EQ(commands->flagsSet, 1);
    EXPECT_EQ(commands->flagResets, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet setChargeLimit: OK (chargeLimit=70%)")));

    // The follow-up report's reply, and later ones, still say 70: applied already.
    advance(30);
    pollAndAttempt();
    advance(60);
    pollAndAttempt();
    EXPECT_EQ(commands->calls.size(), 1);

    // A reply without it forgets the success: the same limit sent again later applies again.
    stand.desiredLimit.reset();
    pollAndAttempt();
    stand.desiredLimit = 70;
    pollAndAttempt();
    EXPECT_EQ(commands->calls.size(), 2);
}

TEST_F(FleetRemoteCommandTest, TheDesiredLimitRuleSkipsWhatIsAlreadyThereAndWaits60SecondsAfterAFailure)
{
    linkAsDevice1();
    SettingsStore::shared().modifyCurrent([](SettingsStruct& s) {
        s.deviceType = QStringLiteral("FFD6");
        s.chargeLimit = 80;
    });
    stand.desiredLimit = 82; // rounds to 80 on this dongle
    pollAndAttempt();
    EXPECT_TRUE(commands->calls.isEmpty());

    SettingsStore::shared().modifyCurrent([](SettingsStruct& s) { s.chargeLimit = 75; });
    commands->results = {FleetCommandTarget::error(FleetCommandTarget::actionNotApplicable, QStringLiteral("manual"))};
    pollAndAttempt();
    EXPECT_EQ(commands->calls, QStringList {QStringLiteral("setTarget 82")}) << "the unrounded value goes on";
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet setChargeLimit: FAILED — The action is not applicable: manual.")))
        << "the bridge's description, as the automation shows it";

    advance(30);
    pollAndAttempt();
    EXPECT_EQ(commands->calls.size(), 1) << "the same limit within 60 s of its last start";
    advance(30);
    pollAndAttempt();
    EXPECT_EQ(commands->calls.size(), 2) << "60 s later it is tried again";
}

TEST_F(FleetRemoteCommandTest, NotConnectedAtTheFirstAttemptWaitsForTheSecond)
{
    linkAsDevice1();
    host->connected = false;
    const auto notConnected = FleetCommandTarget::error(FleetCommandTarget::notConnected, QStringLiteral("offline"));
    struct Case {
        const char* what;
        std::deque<Result<void>> results;
        FleetCommandResult expected;
    };
    const Case cases[] = {
        {"back by +12 s", {notConnected}, FleetCommandResult::newData},
        {"still away at +12 s", {notConnected, notConnected}, FleetCommandResult::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands->calls.clear();
        commands->results = c.results;
        std::optional<FleetCommandResult> result;
        fleet().handleSetChargeLimit(150, [&](FleetCommandResult r) { result = r; });
        runPending();
        advance(3);
        runPending();
        EXPECT_FALSE(result) << "the first attempt only defers";
        advance(9);
        settle();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(commands->calls.size(), 2);
        EXPECT_EQ(commands->calls.value(0), QStringLiteral("setTarget 100")) << "clamped";
    }
    EXPECT_EQ(host->silentReconnects, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet setChargeLimit: not connected at +3s — retrying at +12s")));
}

TEST_F(FleetRemoteCommandTest, ALimitWaitsForAnEngineFor15Minutes)
{
    linkAsDevice1();
    host->running = false;
    for (int held : {60, 65}) {
        const auto result = runCommand([&](auto done) { fleet().handleSetChargeLimit(held, done); });
        EXPECT_EQ(result, FleetCommandResult::newData);
    }
    runPending();
    EXPECT_EQ(fleet().deferredLimitValue(), 65) << "only the newest is held";

    host->running = true;
    advance(899);
    NotificationCenter::shared().post(Notifications::controlEngineStarted);
    runPending();
    advance(3);
    settle();
    EXPECT_EQ(commands->calls, QStringList {QStringLiteral("setTarget 65")});

    host->running = false;
    runCommand([&](auto done) { fleet().handleSetChargeLimit(50, done); });
    runPending();
    host->running = true;
    advance(901);
    NotificationCenter::shared().post(Notifications::controlEngineStarted);
    runPending();
    advance(15);
    settle();
    EXPECT_EQ(commands->calls.size(), 1);
    EXPECT_FALSE(fleet().deferredLimitValue());
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet: dropping held 50% — older than 15 minutes")));
}

TEST_F(FleetRemoteCommandTest, LimitZeroStopsForThisFleetDeviceAndAnUnlinkCancels)
{
    linkAsDevice1();
    SettingsStore::shared().modifyCurrent([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    auto result = runCommand([&](auto done) { fleet().handleSetChargeLimit(0, done); });
    advance(3);
    settle();
    EXPECT_EQ(commands->calls, QStringList {QStringLiteral("stop buffered dev-1-0000-0000")});

    std::optional<FleetCommandResult> cancelled;
    fleet().handleSetChargeLimit(80, [&](FleetCommandResult r) { cancelled = r; });
    fleet().unlink();
    advance(12);
    runPending();
    EXPECT_EQ(cancelled, FleetCommandResult::noData);
    EXPECT_EQ(commands->calls.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet setChargeLimit: cancelled — not linked")));
    (void)result;
}

TEST_F(FleetRemoteCommandTest, EchoedSettingsAreWrittenOnceAndTakeThePlaceOfTheDesiredLimit)
{
    NotificationRecorder externally(Notifications::settingsChangedExternally);
    std::vector<QString> order;
    auto& center = NotificationCenter::shared();
    ObserverToken tokens[3];
    int i = 0;
    for (const QString& name : {Notifications::settingsChangedExternally, Notifications::settingsStateNeedsRefresh,
             Notifications::didUpdateVoltaroSettings})
        tokens[i++] = center.addObserver(name, [&order, name](const Notification&) { order.push_back(name); });

    stand.desiredSettings
        = nlohmann::json {{"allowed_charge_drop", 5}, {"sound_alarm_when_target_reached", "yes"}, {"colour", "red"}};
    stand.desiredLimit = 40;
    linkAsDevice1();
    advance(3);
    settle();
    EXPECT_EQ(record().allowedChargeDrop, 5);
    EXPECT_TRUE(record().soundAlarmWhenTargetReached);
    EXPECT_EQ(commands->calls, QStringList {QStringLiteral("decide")}) << "the desired limit of that reply is ignored";
    ASSERT_EQ(externally.posts.size(), 1u);
    EXPECT_EQ(externally.posts[0].get<QStringList>(QStringLiteral("keys")),
        (QStringList {QStringLiteral("allowed_charge_drop"), QStringLiteral("sound_alarm_when_target_reached")}));
    EXPECT_EQ(order,
        (std::vector<QString> {Notifications::settingsChangedExternally, Notifications::settingsStateNeedsRefresh,
            Notifications::didUpdateVoltaroSettings}));
    EXPECT_TRUE(log.contains(QStringLiteral("ignoring colour — unsupported key or unusable value")));

    // The follow-up's reply and later ones echo the same settings: they are done.
    stand.desiredLimit.reset();
    advance(120);
    pollAndAttempt();
    EXPECT_EQ(commands->calls.size(), 1);
}

TEST_F(FleetRemoteCommandTest, PushedSettingsThatCannotBeAppliedAnswerAtOnce)
{
    struct Case {
        const char* what;
        QString json;
        bool linked;
        bool engine;
        FleetCommandResult expected;
        QString line;
    };
    const Case cases[] = {
        {"an array", QStringLiteral("[1,2]"), true, true, FleetCommandResult::noData,
            QStringLiteral("FAILED — payload is not a JSON object")},
        {"malformed", QStringLiteral("{\"top_off_enabled\":"), true, true, FleetCommandResult::noData,
            QStringLiteral("FAILED — payload is not a JSON object")},
        {"only unknown keys", QStringLiteral(R"({"colour":1})"), true, true, FleetCommandResult::noData,
            QStringLiteral("nothing applicable in push payload")},
        {"unlinked", QStringLiteral(R"({"top_off_enabled":true})"), false, true, FleetCommandResult::noData,
            QStringLiteral("ignored — not linked")},
        {"no engine", QStringLiteral(R"({"top_off_enabled":true})"), true, false, FleetCommandResult::failed,
            QStringLiteral("FAILED — no running ControlEngine")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linked && !FleetLinkManager::hasLink())
            linkAsDevice1();
        if (!c.linked)
            FleetLinkStore::removeAll();
        host->running = c.engine;
        const auto result = runCommand([&](auto done) { fleet().handleApplySettings(c.json, done); });
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet applySettings: ") + c.line));
    }
    EXPECT_TRUE(commands->calls.isEmpty());
}

TEST_F(FleetRemoteCommandTest, TheWriterRefusesBeforeItsFirstWrite)
{
    linkAsDevice1();
    SettingsBundle bundle;
    bundle.allowedChargeDrop = 9;
    bundle.topOffEnabled = true;
    bundle.chargeLimit = 0;

    host->connected = false;
    EXPECT_TRUE(FleetCommandTarget::is(write(bundle).error(), FleetCommandTarget::notConnected));
    host->connected = true;
    host->running = false;
    EXPECT_TRUE(FleetCommandTarget::is(write(bundle).error(), FleetCommandTarget::engineNotAvailable));
    host->running = true;
    // A stop for the fleet needs the fleet's device id: without it nothing of the bundle is written.
    UserDefaults::standard().removeObject(FleetLinkStore::kDeviceIdKey);
    EXPECT_TRUE(FleetCommandTarget::is(write(bundle).error(), FleetCommandTarget::notConnected));
    EXPECT_EQ(record().allowedChargeDrop, SettingsStruct {}.allowedChargeDrop);
    EXPECT_FALSE(record().topOffEnabled);
    EXPECT_TRUE(commands->calls.isEmpty());

    // A limit the bridge would refuse refuses the bundle before its plain settings or its mode.
    UserDefaults::standard().set(FleetLinkStore::kDeviceIdKey, QStringLiteral("dev-1-0000-0000"));
    bundle.chargeLimit = 70;
    bundle.powerDeliveryMode = 2;
    commands->limitRefusal = FleetCommandTarget::error(FleetCommandTarget::actionNotApplicable,
        QStringLiteral("Manual Switch is active. Turn it off in the app before changing the charge limit."));
    EXPECT_TRUE(FleetCommandTarget::is(write(bundle).error(), FleetCommandTarget::actionNotApplicable));
    EXPECT_EQ(record().allowedChargeDrop, SettingsStruct {}.allowedChargeDrop);
    EXPECT_FALSE(record().topOffEnabled);
    EXPECT_TRUE(commands->calls.isEmpty());
}

TEST_F(FleetRemoteCommandTest, FailuresSayWhatTheBridgeSays)
{
    linkAsDevice1();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString line;
    };
    const Case cases[] = {
        {"no dongle at either attempt", [&] { host->connected = false; },
            QStringLiteral("📨 Fleet applySettings: FAILED — Voltaro is not connected to any device.")},
        {"the manual switch",
            [&] {
                commands->limitRefusal = FleetCommandTarget::error(FleetCommandTarget::actionNotApplicable,
                    QStringLiteral(
                        "Manual Switch is active. Turn it off in the app before changing the charge limit."));
            },
            QStringLiteral("📨 Fleet applySettings: FAILED — The action is not applicable: Manual Switch is active. "
                           "Turn it off in the app before changing the charge limit.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->connected = true;
        commands->limitRefusal.reset();
        c.arrange();
        std::optional<FleetCommandResult> result;
        fleet().handleApplySettings(
            QStringLiteral(R"({"top_off_enabled":true,"charge_limit":70})"), [&](FleetCommandResult r) { result = r; });
        advance(12);
        settle();
        EXPECT_EQ(result, FleetCommandResult::failed);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_FALSE(record().topOffEnabled);
    }
}

TEST_F(FleetRemoteCommandTest, TheWriterCarriesModeBufferAndLimitThroughTheBridge)
{
    linkAsDevice1();
    NotificationRecorder externally(Notifications::settingsChangedExternally);
    SettingsBundle modeOnly;
    modeOnly.powerDeliveryMode = 2;
    host->paused = true;
    ASSERT_TRUE(write(modeOnly).ok());
    EXPECT_EQ(commands->calls, QStringList {QStringLiteral("powerMode 2")}) << "no decision while paused";

    commands->calls.clear();
    host->paused = false;
    SettingsBundle full;
    full.powerDeliveryMode = 3;
    full.bufferedDischargeWhilePaused = false;
    full.chargingSchedulerEnabled = true;
    full.chargeLimit = 80;
    commands->results = {FleetCommandTarget::error(FleetCommandTarget::actionNotApplicable, QStringLiteral("no PD"))};
    ASSERT_TRUE(write(full).ok());
    EXPECT_EQ(commands->calls,
        (QStringList {QStringLiteral("powerMode 3"), QStringLiteral("buffered off"), QStringLiteral("setTarget 80"),
            QStringLiteral("decide")}));
    EXPECT_TRUE(log.contains(QStringLiteral("📨 Fleet applySettings: power_delivery_mode skipped — no PD")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("charge_limit=80% disables the scheduler the same bundle asked to enable")));
    EXPECT_TRUE(externally.posts.back()
                    .get<QStringList>(QStringLiteral("keys"))
                    ->contains(QStringLiteral("power_delivery_mode")));

    // A limit refused by the bridge is a failure, not a skip: nothing is announced.
    const auto announced = externally.posts.size();
    commands->results = {FleetCommandTarget::error(FleetCommandTarget::actionNotApplicable, QStringLiteral("manual"))};
    SettingsBundle limit;
    limit.chargeLimit = 70;
    EXPECT_FALSE(write(limit).ok());
    EXPECT_EQ(externally.posts.size(), announced);

    // A stop whose link changed during an earlier operation is not sent: a new connection, or a
    // new engine on the same connection and device.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"dongle reconnected", [&] { ++host->generation; }},
        {"engine replaced", [&] { ++host->serial; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        commands->calls.clear();
        SettingsBundle stop;
        stop.powerDeliveryMode = 1;
        stop.chargeLimit = 0;
        commands->during = change;
        EXPECT_TRUE(FleetCommandTarget::is(write(stop).error(), FleetCommandTarget::notConnected));
        EXPECT_EQ(commands->calls, QStringList {QStringLiteral("powerMode 1")});
    }
}

} // namespace
