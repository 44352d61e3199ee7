/*
 * Gives the fleet tests a closed world: fakes for the keyring, the host, the command bridge and
 * the charge events, plus a local HTTPS server in place of the service. The FleetTest constructor
 * registers the fakes in the current AppContext under their interfaces and points the
 * FleetEndpoint at the local server. Tests steer the fakes through public fields, act through
 * fleet(), and then read counters, recorded calls and the requests the server kept. Requests end
 * only while the queue is pumped, so an action is followed by settle() or pump() before its result
 * is checked.
 */
#pragma once

#include "common/log_capture.h"
#include "common/settings_store.h"
#include "fleet/fleet_charge_events.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "support/fleet_server_stand_in.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>

namespace voltaro::test {

// A secret store whose keyring can be locked, refuse new secrets, or take its time to answer (an
// unlock prompt); it counts its reads.
class LockableSecretStore final : public SecretStore {
public:
    // Checked before anything else, so it wins over refuseWrites. The secrets stay in `inner`
    // meanwhile and can be read again once this is false.
    bool locked = false;
    // Affects writes only, and fails with another kind than a locked keyring, so a caller can tell
    // the two apart.
    bool refuseWrites = false;
    // Counts attempts, including those that end in Locked. A readLater() that answers at once goes
    // through read() and so counts once.
    int reads = 0;
    std::optional<double> answerAfter; // seconds a read takes; none: answers at once
    int waitedFor = 0; // reads of a slow keyring whose caller waited for the answer
    Result<std::optional<QByteArray>> read(const QString& key) override
    {
        ++reads;
        // A direct read does not really wait, it only leaves a mark. A test can thus find a caller
        // that would have blocked on a slow keyring instead of using readLater().
        if (answerAfter)
            ++waitedFor;
        if (locked)
            return Error(ErrorKind::Locked, QStringLiteral("locked"));
        return inner.read(key);
    }
    void readLater(const QString& key, ReadHandler done) override
    {
        // Without a delay the handler runs before readLater() returns, so callers have to cope
        // with both orders.
        if (!answerAfter) {
            done(read(key));
            return;
        }
        ++reads;
        // Whether the keyring is locked is decided when the answer is due, not when it was asked
        // for: unlocking during the wait yields the secret. The lambda reads `inner` directly, as
        // going through read() would count the read twice and mark it as waited for. It holds a
        // bare `this`, so the store must outlive the queued answer.
        MainQueue::after(*answerAfter, [this, key, done] {
            done(locked ? Result<std::optional<QByteArray>>(Error(ErrorKind::Locked, QStringLiteral("locked")))
                        : inner.read(key));
        });
    }
    Result<void> write(const QString& key, const QByteArray& secret) override
    {
        if (locked)
            return Error(ErrorKind::Locked, QStringLiteral("locked"));
        if (refuseWrites)
            return Error(ErrorKind::Failed, QStringLiteral("refused"));
        return inner.write(key, secret);
    }
    Result<void> remove(const QString& key) override
    {
        if (locked)
            return Error(ErrorKind::Locked, QStringLiteral("locked"));
        return inner.remove(key);
    }
    InMemorySecretStore inner;
};

// By default a computer at 50 percent, charging on external power, with a dongle connected and the
// engine running. A test changes only the fields that matter to it, and the next call sees the new
// value.
class FakeFleetHost final : public FleetHost {
public:
    std::optional<int> level = 50;
    std::optional<bool> charging = true;
    std::optional<bool> plugged = true;
    bool connected = true;
    bool hasRecord = true;
    bool engine = true;
    bool running = true;
    // Unset is a state of its own beside true and false, and the one a test starts in.
    std::optional<bool> stopConfirmed;
    bool paused = false;
    bool discharging = false;
    std::optional<PowerSample> sample;
    std::uint64_t generation = 1;
    std::uint64_t serial = 1; // of the engine
    int telemetryRequests = 0;
    int silentReconnects = 0;

    std::optional<int> batteryLevel() override { return level; }
    std::optional<bool> isCharging() override { return charging; }
    std::optional<bool> externalPowerConnected() override { return plugged; }
    bool dongleConnected() override { return connected; }
    // Reads the settings store on each call, so a change made through modifyCurrent() shows
    // without touching the fake.
    std::optional<SettingsStruct> selectedRecord() override
    {
        if (!hasRecord)
            return std::nullopt;
        return SettingsStore::shared().currentSettings();
    }
    bool engineExists() override { return engine; }
    // Setting `engine` to false is enough to stop it, although `running` stays true.
    bool engineRunning() override { return engine && running; }
    std::optional<std::uint64_t> engineSerial() override
    {
        return engine ? std::optional<std::uint64_t>(serial) : std::nullopt;
    }
    std::optional<bool> fleetStopConfirmed() override { return stopConfirmed; }
    bool engineChargingIntentionallyPaused() override { return paused; }
    bool lastCommandedDischarging() override { return discharging; }
    std::optional<PowerSample> powerSample() override { return sample; }
    double lastPDSupplyVolts() override { return 0; }
    std::uint64_t connectionGeneration() override { return generation; }
    std::optional<QString> knownDongleUUID() override { return std::nullopt; }
    QString modelIdentifier() override { return QStringLiteral("20XW004GUS"); }
    QString modelName() override { return QStringLiteral("LENOVO ThinkPad X1"); }
    std::optional<QString> vendorIdentifier() override { return QStringLiteral("0123456789abcdef"); }
    QString appVersion() override { return QStringLiteral("1.2.3"); }
    // Only counts: no telemetry follows, so a test that needs new values sets them itself.
    void requestTelemetry() override { ++telemetryRequests; }
    void startSilentReconnection() override { ++silentReconnects; }
};

// The automation bridge: records each call; answers from `results` in order, then success.
class FakeCommandTarget final : public FleetCommandTarget {
public:
    // One string per operation, in order, with its arguments: setTargetChargePercentage(80) leaves
    // "setTarget 80". Limit checks and execution flags are not listed here.
    QStringList calls;
    // Each operation takes one entry from the front. With two errors queued, the first two
    // operations fail and the third succeeds.
    std::deque<Result<void>> results;
    int flagsSet = 0;
    int flagResets = 0;
    // Runs inside the next operation, before it answers (a disconnect, an unlink ...).
    std::function<void()> during;

    Task<void> setTargetChargePercentage(int percent) override
    {
        return answer(QStringLiteral("setTarget %1").arg(percent));
    }
    Task<void> stopCharging(bool allow, QString owner) override
    {
        return answer(QStringLiteral("stop %1 %2").arg(allow ? "buffered" : "plain", owner));
    }
    Task<void> setPowerMode(int mode) override { return answer(QStringLiteral("powerMode %1").arg(mode)); }
    Task<void> setDeviceBufferedDischargeMode(bool on) override
    {
        return answer(QStringLiteral("buffered %1").arg(on ? "on" : "off"));
    }
    Task<void> forceTakeChargeAction() override { return answer(QStringLiteral("decide")); }
    // What the bridge's own checks would say of a limit (the manual switch ...); none: fine.
    std::optional<Error> limitRefusal;
    Result<void> checkChargeLimit(int) override
    {
        if (limitRefusal)
            return *limitRefusal;
        return {};
    }
    void setExecutionFlag() override { ++flagsSet; }
    void scheduleExecutionFlagReset() override { ++flagResets; }

private:
    // Takes the string by value so that the coroutine owns a copy once the caller's temporary is
    // gone. The result is looked up after the hook has run, so a hook can still queue the answer
    // to the operation it interrupts.
    Task<void> answer(QString call)
    {
        calls.append(call);
        // The hook is taken out before it runs. It therefore runs once, and may itself set a new
        // hook for the operation after this one.
        if (auto hook = std::exchange(during, nullptr))
            hook();
        if (results.empty())
            co_return {};
        Result<void> result = results.front();
        results.pop_front();
        co_return result;
    }
};

class FakeChargeEvents final : public FleetChargeEventSource {
public:
    std::vector<FleetChargeEvent> events; // oldest first
    std::vector<FleetChargeEvent> uploadCandidates(std::optional<double> after, double now) override
    {
        std::vector<FleetChargeEvent> batch;
        // Both ends of the 30 days are included, but an event exactly at `after` is not, which is
        // what keeps it from being sent twice. The batch takes the first 500 matches, so `events`
        // must be in order of time: otherwise moving the mark to the end of a batch would skip
        // older events.
        for (const auto& e : events)
            if (e.at >= now - 30 * 86400 && e.at <= now && (!after || e.at > *after) && batch.size() < 500) {
                batch.push_back(e);
                // Sets the mark on the copy in the batch; the stored event stays as the test made
                // it.
                batch.back().mark = e.at;
            }
        return batch;
    }
    std::optional<double> markForRecordingNumber(double) override { return std::nullopt; }
};

// Virtual time, the fakes above on a fresh context, and the fleet stand-in on loopback HTTPS.
class FleetTest : public VirtualTimeTest {
protected:
    FleetTest()
    {
        AppContext& context = AppContext::current();
        context.set<SecretStore>(secrets);
        context.set<FleetHost>(host);
        context.set<FleetCommandTarget>(commands);
        context.set<FleetChargeEventSource>(events);
        QString why;
        // The port is known only after listening, so this comes before the endpoint is filled in.
        // Failure is an EXPECT because GoogleTest's ASSERT macros cannot be used in a constructor;
        // `listening` keeps the result.
        listening = stand.listen(why);
        EXPECT_TRUE(listening) << why.toStdString();
        auto endpoint = std::make_shared<FleetEndpoint>();
        endpoint->host = QStringLiteral("127.0.0.1");
        endpoint->port = stand.port();
        endpoint->extraTrustedAuthorities = {HttpsTestServer::testAuthority()};
        context.set<FleetEndpoint>(endpoint);
        SettingsStore::shared().setSettings({SettingsStruct {}});
        // Tests check log lines, so nothing down to debug level may be filtered out.
        VoltaroLogger::setDebugLogging(true);
        VoltaroLogger::setMaxLogLevel(LogLevel::debug);
    }

    FleetLinkManager& fleet() { return FleetLinkManager::shared(); }
    bool pump(const std::function<bool()>& condition) { return pumpUntil(runtime(), condition); }
    // Lets queued work and every request in flight finish.
    void settle()
    {
        // The first run lets queued work send its requests, the pump waits for them to end, and
        // the second run handles what their end has queued. Work set for a later time needs
        // advance() first.
        runPending();
        pump([&] { return !fleet().statusRequestInFlight(); });
        runPending();
    }

    // Pairs through the stand-in; the error, if any.
    std::optional<FleetError> pair(const QString& payload)
    {
        // The outer optional tells whether pairing has ended, the inner one whether it ended with
        // an error. A plain optional could not tell a success from a task still running.
        std::optional<std::optional<FleetError>> outcome;
        auto task = fleet().pair(payload);
        task.start([&](Result<std::optional<FleetError>> result) { outcome = result.value(); });
        EXPECT_TRUE(pump([&] { return outcome.has_value(); })) << "pairing never ended";
        runPending();
        return outcome.value_or(std::nullopt);
    }
    // Pairs as device "dev-1" with key "key-1" and lets the first report go out and end.
    void linkAsDevice1()
    {
        stand.addPairingCode(QStringLiteral("ABCD2345"),
            {QStringLiteral("dev-1-0000-0000"), QStringLiteral("key-1"), QStringLiteral("Desk laptop")});
        ASSERT_EQ(pair(QStringLiteral("ABCD2345")), std::nullopt);
        // Waits for a count of exactly 1, so this can link only once per test and before any other
        // report is sent.
        ASSERT_TRUE(pump([&] { return stand.count(QStringLiteral("status")) == 1; }));
        settle();
    }
    int statusCount() const { return stand.count(QStringLiteral("status")); }
    // Needs at least one report to have been received, as back() of an empty list is undefined.
    nlohmann::json lastStatusBody() const { return stand.bodies(QStringLiteral("status")).back(); }

    // Declared first, so it is built before the fakes and the server and destroyed after them.
    LogCapture log;
    std::shared_ptr<LockableSecretStore> secrets = std::make_shared<LockableSecretStore>();
    std::shared_ptr<FakeFleetHost> host = std::make_shared<FakeFleetHost>();
    std::shared_ptr<FakeCommandTarget> commands = std::make_shared<FakeCommandTarget>();
    std::shared_ptr<FakeChargeEvents> events = std::make_shared<FakeChargeEvents>();
    FleetServerStandIn stand;
    bool listening = false;
};

} // namespace voltaro::test
