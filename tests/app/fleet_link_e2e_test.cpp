// The fleet link against the fleet stand-in and the simulated dongle and laptop, in virtual time:
// pair, report, get a desired limit of 70 % in a poll reply, and see the dongle cut power at 70 %.
#include "app/fleet_world.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_summary.h"
#include "history/charge_event_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/secret_store.h"
#include "sim/simulated_host.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Stands in for the automation bridge's limit operation: writes the limit into the selected
// device's settings, switches its scheduler off and asks the engine for a charge decision.
class SettingsBridge final : public FleetCommandTarget {
public:
    Task<void> setTargetChargePercentage(int percent) override
    {
        SettingsStore& store = SettingsStore::shared();
        store.modifyCurrent([percent](SettingsStruct& s) {
            s.chargeLimit = percent;
            s.chargingSchedulerEnabled = false;
        });
        store.saveSettings(store.settings());
        NotificationCenter::shared().post(Notifications::requestTakeChargeAction);
        co_return {};
    }
    Task<void> stopCharging(bool, QString) override { co_return {}; }
    Task<void> setPowerMode(int) override { co_return {}; }
    Task<void> setDeviceBufferedDischargeMode(bool) override { co_return {}; }
    Task<void> forceTakeChargeAction() override { co_return {}; }
    Result<void> checkChargeLimit(int) override { return {}; }
    void setExecutionFlag() override { }
    void scheduleExecutionFlagReset() override { }
};

class LockableSecrets final : public SecretStore {
public:
    bool locked = false;
    Result<std::optional<QByteArray>> read(const QString& key) override
    {
        return locked ? Result<std::optional<QByteArray>>(Error(ErrorKind::Locked)) : inner.read(key);
    }
    Result<void> write(const QString& key, const QByteArray& secret) override
    {
        return locked ? Result<void>(Error(ErrorKind::Locked)) : inner.write(key, secret);
    }
    Result<void> remove(const QString& key) override
    {
        return locked ? Result<void>(Error(ErrorKind::Locked)) : inner.remove(key);
    }
    InMemorySecretStore inner;
};

class FleetLinkEndToEndTest : public test::FleetWorldTest {
protected:
    FleetLinkEndToEndTest() { backends.secrets = secrets; }
    // The application quits while the stand-in still answers.
    ~FleetLinkEndToEndTest() override { quit(); }

    double level() { return rig->host().exactLevel(); }

    std::shared_ptr<LockableSecrets> secrets = std::make_shared<LockableSecrets>();
};

TEST_F(FleetLinkEndToEndTest, APolledDesiredLimitOf70CutsThePowerAt70)
{
    graph();
    AppContext::current().set<FleetCommandTarget>(std::make_shared<SettingsBridge>());
    startApplication({.startLevel = 60, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; })) << "the engine never started";
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->dongle().outputOn(); })) << "never charging";

    const auto paired = pairDevice();
    ASSERT_TRUE(paired.has_value());
    ASSERT_EQ(*paired, std::nullopt);
    ASSERT_TRUE(advanceUntil(10, [&] { return stand.count(QStringLiteral("status")) >= 1; }));
    const auto first = stand.bodies(QStringLiteral("status")).front();
    EXPECT_EQ(first["charge_limit"], 80);
    EXPECT_EQ(first["connected"], true);
    EXPECT_EQ(first["charging"], true);

    // The next poll's reply carries the service's wish.
    stand.desiredLimit = 70;
    ASSERT_TRUE(advanceUntil(120, [&] { return SettingsStore::shared().currentSettings()->chargeLimit == 70; }))
        << "the desired limit never reached the settings";
    ASSERT_TRUE(advanceUntil(
        3 * 3600, [&] { return !rig->dongle().outputOn(); }, 10))
        << "power was never cut";
    EXPECT_NEAR(level(), 70, 1.0);
    EXPECT_TRUE(rig->commandsReceived().contains(QStringLiteral("AT+PWMT2"))); // the cut, its off-timer
    EXPECT_TRUE(advanceUntil(120, [&] { return stand.bodies(QStringLiteral("status")).back()["charge_limit"] == 70; }))
        << "the fleet hears the new limit";
    // The charge history's stop at 70 % goes up with the status reports, once.
    ASSERT_TRUE(advanceUntil(600, [&] {
        for (const auto& body : stand.bodies(QStringLiteral("charge-events")))
            for (const auto& event : body["events"])
                if (event["kind"] == "stopped" && event["level"].get<int>() >= 69)
                    return true;
        return false;
    })) << "the cut never reached the fleet's charge events";
    std::size_t sent = 0;
    for (const auto& body : stand.bodies(QStringLiteral("charge-events")))
        sent += body["events"].size();
    EXPECT_EQ(sent, ChargeEventStore::shared().recordedEvents().size()) << "each recorded event sent once";

    // A keyring that locks later does not stop the reports: the key was read once and is kept.
    secrets->locked = true;
    const int before = stand.count(QStringLiteral("status"));
    advanceUntil(
        600, [] { return false; }, 30);
    EXPECT_GT(stand.count(QStringLiteral("status")), before);
    EXPECT_TRUE(FleetLinkState::shared().isLinked.get());
    secrets->locked = false;
    EXPECT_TRUE(FleetLinkManager::hasLink());

    // The service forgets the device: the next report's 401 unlinks.
    stand.revoke(QStringLiteral("dev-1"));
    ASSERT_TRUE(advanceUntil(
        600, [] { return !FleetLinkManager::hasLink(); }, 10))
        << "the 401 never unlinked";
    EXPECT_FALSE(FleetLinkState::shared().isLinked.get());
}

TEST_F(FleetLinkEndToEndTest, AFleetStopTheDongleCarriesOutIsReportedAsDone)
{
    startApplication({.startLevel = 60, .chargeLimit = 80}); // the automation bridge carries the fleet's commands
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; })) << "the engine never started";
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->dongle().outputOn(); })) << "never charging";

    const auto paired = pairDevice();
    ASSERT_TRUE(paired.has_value());
    ASSERT_EQ(*paired, std::nullopt);

    stand.desiredLimit = 0; // the fleet stops charging on this laptop
    ASSERT_TRUE(advanceUntil(120, [&] { return !rig->dongle().outputOn(); })) << "the stop never reached the dongle";
    EXPECT_TRUE(advanceUntil(600,
        [&] {
            const auto bodies = stand.bodies(QStringLiteral("status"));
            return !bodies.empty() && bodies.back()["charge_limit"] == 0;
        }))
        << "the fleet never heard that the stop took hold: charge_limit stayed "
        << stand.bodies(QStringLiteral("status")).back()["charge_limit"].dump();
}

} // namespace
