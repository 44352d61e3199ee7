/*
 * Connects an engine to the real power-delivery services while replacing the link and the
 * analytics client with recorders. Commands from the engine collect in GuardedLink::pending, and
 * writeAll moves them to sent, asking each guard and reporting each write back to the engine.
 * PowerDeliveryTest registers everything in its constructor, so a test calls runningEngine
 * afterwards, triggers an action, writes the queue and checks the result.
 */
#pragma once

#include "common/analytics_client.h"
#include "engine/power_delivery/power_delivery_engine_services.h"
#include "engine_core_fixture.h"

#include <algorithm>
#include <functional>
#include <vector>

// An engine wired to the real power-delivery services, on a link whose paced queue the test writes
// out, with analytics and console lines recorded.
namespace voltaro::test::core {

// A paced sender in miniature: every command waits until the test writes the queue, guarded ones
// are offered to their gate at their turn.
class GuardedLink : public FakeBleLink {
public:
    // An empty shouldSend marks an unguarded command, which is written unconditionally. didSend
    // may be empty too and is then skipped.
    struct Entry {
        QString command;
        QString origin;
        std::function<bool()> shouldSend;
        std::function<void(const QString&)> didSend;
    };
    // The one way into the queue that keeps the origin; the others leave it empty.
    void sendMessage(const QString& command, const QString& origin) override
    {
        pending.push_back({command, origin, {}, {}});
    }
    void enqueueMessage(const QString& command, bool) override { pending.push_back({command, {}, {}, {}}); }
    void writeValue(const QString& command) override { pending.push_back({command, {}, {}, {}}); }
    // Every command carries its own copy of the callbacks, so the guard is asked once per command.
    // If its answer changes midway, the first part of a batch is written and the rest dropped.
    void enqueueGuardedMessages(const QStringList& commands, std::function<bool()> shouldSend,
        std::function<void(const QString&)> didSend) override
    {
        for (const auto& command : commands)
            pending.push_back({command, {}, shouldSend, didSend});
    }
    void removeQueuedPowerCommands() override
    {
        // Having a guard is what counts as a power command here, whatever the text says; unguarded
        // entries stay queued.
        std::erase_if(pending, [](const Entry& e) { return bool(e.shouldSend); });
    }
    void cancelPeripheralConnection() override
    {
        // The queue is left as it is, and writeAll does not look at connected, so waiting commands
        // can still be written after this.
        ++cancelRequests;
        connected = false;
    }
    void setIntentionalDisconnect(bool value) override { intentional = value; }
    bool isIntentionalDisconnect() const override { return intentional; }
    // Writes the queue in order as the sender does; dropped commands are not written.
    void writeAll(ControlEngine& engine)
    {
        while (!pending.empty()) {
            // The entry is copied and removed before any callback runs, because callbacks may
            // queue more commands and so invalidate references into the vector. Commands added
            // that way are written in the same call, since the loop runs until the queue is empty.
            Entry e = pending.front();
            pending.erase(pending.begin());
            // A refused command leaves no trace: it is not in sent, and neither didSend nor the
            // engine hears of it.
            if (e.shouldSend && !e.shouldSend())
                continue;
            // sent and origins grow together, so the same index in both belongs to the same
            // command.
            sent << e.command;
            origins << e.origin;
            if (e.didSend)
                e.didSend(e.command);
            engine.onMessageSent(e.command);
        }
    }
    // Looks at the queue alone: a guarded command counts even if its guard would refuse it, and a
    // written one no longer does.
    bool hasMessageOnItsWay(const QString& command) const override
    {
        return std::any_of(pending.begin(), pending.end(), [&](const Entry& e) { return e.command == command; });
    }
    // Lists the waiting commands without asking their guards, so some of them may never reach
    // sent.
    QStringList pendingCommands() const
    {
        QStringList out;
        for (const auto& e : pending)
            out << e.command;
        return out;
    }
    std::vector<Entry> pending;
    bool intentional = false;
};

// Keeps logged events only; user properties, collection switches and crash values are discarded.
class RecordingAnalytics final : public AnalyticsClient {
public:
    void logEvent(const QString& name, const AnalyticsParameters& parameters) override
    {
        events.emplace_back(name, parameters);
    }
    void setUserProperty(const QString&, const std::optional<QString>&) override { }
    void setAnalyticsCollectionEnabled(bool) override { }
    void resetAnalyticsData() override { }
    void setCrashReportCustomValue(const QString&, const std::variant<QString, bool>&) override { }

    // The parameters of the events of that name, in order.
    std::vector<AnalyticsParameters> named(const QString& name) const
    {
        std::vector<AnalyticsParameters> out;
        for (const auto& [n, p] : events)
            if (n == name)
                out.push_back(p);
        return out;
    }
    std::vector<std::pair<QString, AnalyticsParameters>> events;
};

class PowerDeliveryTest : public EngineCoreTest {
public:
    PowerDeliveryTest()
    {
        // The link and services already exist here, as member initializers run before the
        // constructor body. They must be in place before makeEngine, which is why no engine is
        // created here.
        ble = link;
        auto& context = AppContext::current();
        context.set<PowerDeliveryServices>(services);
        context.set<CommandLayerServices>(commands);
        context.set<PowerWatchdogServices>(watchdog);
        context.set<AnalyticsClient>(analytics);
    }

    // Created and marked running, without the lifecycle's timers (they are not under test here).
    ControlEngine& runningEngine()
    {
        makeEngine();
        engine->controlEngineRunning = true;
        engine->initialQueriesComplete = true;
        // Cleared after the engine is made, so anything queued during its creation does not show
        // up in a test's expectations.
        link->pending.clear();
        link->sent.clear();
        link->origins.clear();
        return *engine;
    }
    void makeLaptopDongle()
    {
        editDevice([](SettingsStruct& r) { r.deviceType = QStringLiteral("FFD6"); });
    }
    // A STAT reading arriving now.
    void reading(double watts, double volts)
    {
        engine->watts.set(watts);
        engine->volts.set(volts);
        // The timestamp belongs to the reading: the outcome watch fails a missing or stale one
        // whatever its watts and volts are.
        engine->lastVoltsUpdateAt = Clock::now();
    }
    bool printed(const QString& text) const
    {
        for (const auto& line : console.lines())
            if (line.contains(text))
                return true;
        return false;
    }
    // The last published charging status text.
    std::optional<QString> statusText() const { return lastStatus; }

    ObserverToken statusObserver = NotificationCenter::shared().addObserver(
        Notifications::controlVClabelObservers, [this](const Notification& n) {
            // A notification without the text leaves the previous status standing, so lastStatus
            // is not necessarily from the latest notification.
            if (auto text = n.userInfo.get<QString>(QStringLiteral("chargingStatusText")))
                lastStatus = *text;
        });
    std::optional<QString> lastStatus;

    ConsoleCapture console;
    std::shared_ptr<GuardedLink> link = std::make_shared<GuardedLink>();
    std::shared_ptr<PowerDeliveryEngineServices> services = std::make_shared<PowerDeliveryEngineServices>();
    std::shared_ptr<PowerDeliveryCommandLayer> commands = std::make_shared<PowerDeliveryCommandLayer>();
    int unplugVerifications = 0;
    // The callback only counts the requests for an unplug verification, so a test can check that
    // one was asked for without it being carried out.
    std::shared_ptr<PowerDeliveryWatchdogServices> watchdog
        = std::make_shared<PowerDeliveryWatchdogServices>([this](ControlEngine&) { ++unplugVerifications; });
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

} // namespace voltaro::test::core
