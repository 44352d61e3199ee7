// Runs of the application against the simulated dongle and laptop and the fleet stand-in, in
// virtual time, with what a user's machine keeps between them: a charge history that is lost or
// moved aside between two runs still reaches the fleet, whatever mark the earlier run (or an older
// version) left; and a day of control does not keep rewriting the secrets.
#include "app/fleet_world.h"
#include "fleet/fleet_link_manager.h"
#include "history/charge_event_store.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "sim/simulated_dongle.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace voltaro;

namespace {

// Keeps secrets in memory and counts what is written to it, key by key.
class CountingSecrets final : public SecretStore {
public:
    Result<std::optional<QByteArray>> read(const QString& key) override { return inner.read(key); }
    Result<void> write(const QString& key, const QByteArray& secret) override
    {
        ++writes[key];
        return inner.write(key, secret);
    }
    Result<void> remove(const QString& key) override
    {
        ++removes[key];
        return inner.remove(key);
    }
    std::map<QString, int> writes;
    std::map<QString, int> removes;
    InMemorySecretStore inner;
};

class FleetHistoryRestartTest : public test::FleetWorldTest {
protected:
    FleetHistoryRestartTest() { backends.secrets = secrets; }
    ~FleetHistoryRestartTest() override { stop(); }

    // One run of the application: its graph, the dongle and laptop, and the launch.
    void start(const QString& pin = {})
    {
        startWorld(cycling, [&](SimulationRig& world) {
            if (!pin.isEmpty())
                world.protectWithPin(pin);
        });
        launch();
    }
    void stop()
    {
        quit();
        UserDefaults::standard().synchronize();
    }

    // The charge events the fleet received, by their whole-second date and kind, as often as they
    // came.
    std::multiset<std::pair<std::int64_t, std::string>> received() const
    {
        std::multiset<std::pair<std::int64_t, std::string>> found;
        for (const auto& body : stand.bodies(QStringLiteral("charge-events")))
            for (const auto& event : body["events"])
                found.insert({event["at"].get<std::int64_t>(), event["kind"].get<std::string>()});
        return found;
    }
    std::int64_t newestRecordingNumber() const
    {
        std::int64_t newest = 0;
        for (const auto& recorded : ChargeEventStore::shared().recordedEvents())
            newest = std::max(newest, recorded.serial);
        return newest;
    }
    // Whether every event of this run's history reached the fleet.
    bool historySent() const
    {
        const auto sent = received();
        const auto& log = ChargeEventStore::shared().recordedEvents();
        return !log.empty() && std::all_of(log.begin(), log.end(), [&](const RecordedChargeEvent& recorded) {
            const auto at = static_cast<std::int64_t>(recorded.event.date.timeIntervalSince1970());
            const char* kind = recorded.event.kind == ChargeEventKind::chargingStarted ? "started" : "stopped";
            return sent.contains({at, kind});
        });
    }

    const SimulationRig::Options cycling {.startLevel = 76, .chargeLimit = 80, .allowedChargeDrop = 3, .loadWatts = 25};
    std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
};

TEST_F(FleetHistoryRestartTest, AHistoryLostBetweenRunsStillReachesTheFleet)
{
    const QString historyFile = AppDirectories::stateDir() + QStringLiteral("/charge_history.json");
    const QString markKey = QStringLiteral("fleet_charge_events_sent_through_dev-1");
    const QString olderMarkKey = QStringLiteral("fleet_charge_events_through_dev-1");

    // The first run pairs and sends its history.
    start();
    const auto paired = pairDevice();
    ASSERT_TRUE(paired.has_value());
    ASSERT_EQ(*paired, std::nullopt);
    ASSERT_TRUE(advanceUntil(
        6 * 3600, [&] { return ChargeEventStore::shared().recordedEvents().size() >= 6 && historySent(); }, 30))
        << "the first run's history never reached the fleet";
    // Status reports go on between the charge events; none of them sends an event again.
    advanceUntil(
        2 * 3600, [] { return false; }, 60);
    {
        const auto sent = received();
        EXPECT_EQ(std::set(sent.begin(), sent.end()).size(), sent.size()) << "an event reached the fleet twice";
    }
    std::int64_t newestNumber = newestRecordingNumber();
    stop();
    ASSERT_TRUE(UserDefaults::standard().object(markKey).has_value());

    // Each later run starts with the mark the run before left, or with the mark an older version
    // kept (the recording number of the last event it sent), and with the history file as it was,
    // or gone (moved aside by the user, or lost): then its numbering starts again from 1.
    struct Case {
        const char* name;
        bool moveAside;
        std::optional<double> olderMark; // none: the last run's; NAN: the newest event's number
    };
    const Case cases[] = {
        {"moved aside, the last run's mark", true, std::nullopt},
        {"kept, an older version's mark of its newest event", false, NAN},
        {"moved aside, an older version's mark beyond the new numbering", true, 1000.0},
    };
    int moved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.moveAside) {
            ASSERT_TRUE(QFile::rename(historyFile, historyFile + QStringLiteral(".moved-%1").arg(++moved)));
        }
        if (c.olderMark) {
            UserDefaults::standard().removeObject(markKey);
            UserDefaults::standard().set(
                olderMarkKey, std::isnan(*c.olderMark) ? static_cast<double>(newestNumber) : *c.olderMark);
            UserDefaults::standard().synchronize();
        }
        const auto before = received().size();
        start();
        ASSERT_TRUE(advanceUntil(
            6 * 3600, [&] { return received().size() >= before + 4 && historySent(); }, 30))
            << "the new events never reached the fleet";
        const auto sent = received();
        EXPECT_EQ(std::set(sent.begin(), sent.end()).size(), sent.size()) << "an event reached the fleet twice";
        EXPECT_FALSE(UserDefaults::standard().object(olderMarkKey).has_value()) << "the older mark is replaced";
        newestNumber = newestRecordingNumber();
        stop();
    }
}

// A day of control with a dongle that has a PIN: the settings are saved many times, the PIN is
// written to the secret store once.
TEST_F(FleetHistoryRestartTest, ADayOfControlWritesThePinOnce)
{
    start(QStringLiteral("918273"));
    for (int minute = 0; minute < 24 * 60; ++minute)
        advance(60);
    EXPECT_GE(ChargeEventStore::shared().recordedEvents().size(), 6u) << "a day of charge cycles";
    EXPECT_EQ(secrets->read(QStringLiteral("dongle_pin_0")).value(), QByteArray("918273"));
    EXPECT_EQ(secrets->writes[QStringLiteral("dongle_pin_0")], 1);
    EXPECT_EQ(secrets->removes[QStringLiteral("dongle_pin_0")], 0);
}

} // namespace
