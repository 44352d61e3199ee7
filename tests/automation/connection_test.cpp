// Connect and disconnect through the bridge, their waits and time-outs, in virtual time.
#include "automation/automation_execution_state.h"
#include "automation/automation_fixture.h"
#include "automation/one_shot_notification_waiter.h"
#include "automation/timeout_task.h"
#include "common/notification_names.h"
#include "platform/runtime/task_ops.h"
#include "support/notification_recorder.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::AutomationTest;
using test::NotificationRecorder;
using Case = MCPError::Case;

// Connect and disconnect are tasks that take virtual time. finish() runs one for up to the given
// seconds and returns an empty optional if it has not ended by then; tests that look at the moment
// of a time-out start the task themselves and move the clock in steps.
class ConnectionTest : public AutomationTest {
};

TEST_F(ConnectionTest, DisconnectStopsTheRunningEngineAndConnectBringsTheLinkBack)
{
    startRig();
    NotificationRecorder stopped(Notifications::controlEngineStopped);

    // The 15 s exceed the disconnect's own limit of 10 s, so a time-out would show up as an error
    // and not as an empty result.
    const auto dropped = finish(bridge.disconnectFromDevice(), 15);
    ASSERT_TRUE(dropped && dropped->ok());
    EXPECT_EQ(stopped.posts.size(), 1u);
    EXPECT_FALSE(BLEManager::shared().isPeripheralConnected());
    const auto stoppedEngine = rig->engine(); // the connection service may already have let it go
    // Both outcomes are allowed: the engine is gone, or it is still held but no longer running.
    // The null test has to come first.
    EXPECT_TRUE(!stoppedEngine || !stoppedEngine->controlEngineRunning.get());
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("MCPBridge: Disconnection confirmed by notification or timeout successfully handled.")));
    EXPECT_FALSE(AutomationExecutionState::shared().isMCPIntentExecuting()) << "disconnect runs outside the frame";
    EXPECT_TRUE(log.contains(QStringLiteral("MCP.disconnectFromDevice")));

    console.clear();
    // 40 s again leave room for the connect's own 30 s limit. The frame is put around the task
    // here, since the flag is expected to stay up until 2 s after the task has ended, however long
    // it took.
    const auto connected = finish(inAutomationFrame(bridge.connectToDevice(std::nullopt)), 40);
    ASSERT_TRUE(connected && connected->ok()) << (connected ? userDescription(connected->error()).toStdString() : "");
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("MCPBridge: Attempting to connect to any available/last known device via MainEngineService.")));
    EXPECT_TRUE(console.lines().contains(QStringLiteral("MCPBridge: Connection successful notification received.")));
    EXPECT_TRUE(AutomationExecutionState::shared().isMCPIntentExecuting());
    advance(2.1);
    EXPECT_FALSE(AutomationExecutionState::shared().isMCPIntentExecuting()) << "reset 2 s after connect ended";
    // An engine must be running again, or the next disconnect would have none to stop and the
    // count of two at the end would not be reached.
    ASSERT_TRUE(advanceUntil(60, [&] { return engineRunning(); })) << "no engine after the reconnection";

    // Already disconnected: done at once, nothing posted.
    disconnect();
    const auto again = finish(bridge.disconnectFromDevice(), 1);
    ASSERT_TRUE(again && again->ok());
    EXPECT_EQ(bridgeLines(), QStringList {QStringLiteral("MCPBridge: Already disconnected.")});
    // The two posts come from the bridge's first disconnect and from the fixture's disconnect();
    // the call that found the link already down adds none.
    EXPECT_EQ(stopped.posts.size(), 2u) << "one post per disconnect that stopped an engine";
}

TEST_F(ConnectionTest, ConnectTimesOutAfterThirtySecondsWhenNothingComesUp)
{
    startRig();
    disconnect();
    auto& center = NotificationCenter::shared();
    // Compared with a count taken beforehand and not with 0, so observers that belong to others do
    // not matter.
    const auto observersBefore = center.observerCount(Notifications::peripheralConnected);

    std::optional<Result<void>> outcome;
    // The task is kept in a variable so that it lives through the clock steps. It is declared
    // after the outcome its callback writes to, and so is destroyed before it.
    auto task = bridge.connectToDevice(std::nullopt);
    task.start([&](Result<void> result) { outcome.emplace(std::move(result)); });
    // 29.9 s and then 0.2 s put the clock on either side of the 30 s limit, so both a shorter and
    // a longer wait would fail.
    advance(29.9);
    EXPECT_FALSE(outcome.has_value());
    advance(0.2);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(mcpCase(*outcome), Case::timeout);
    EXPECT_EQ(bridgeLines().count(QStringLiteral("MCPBridge: Connection attempt timed out.")), 1);
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("MCPBridge: Scanning timeout - MainEngineService will handle cleanup")))
        << "the connection service is still looking for the dongle";
    EXPECT_EQ(center.observerCount(Notifications::peripheralConnected), observersBefore)
        << "the waiter outlived the wait";
}

// The identifier leads to three different ends: success for the dongle that is already connected,
// deviceNotFound for an unknown one, and operationFailed for one that is known but not connected.
// The order matters, because the second call drops the link that the third needs to be down.
TEST_F(ConnectionTest, ConnectWithAnIdentifier)
{
    startRig();
    const QUuid dongle = rig->dongleIdentifier();

    // The dongle already connected: nothing happens.
    const auto same = finish(bridge.connectToDevice(dongle), 1);
    ASSERT_TRUE(same && same->ok());
    EXPECT_EQ(bridgeLines(),
        QStringList {QStringLiteral("MCPBridge: Already connected to target device %1.").arg(uuidText(dongle))});
    EXPECT_TRUE(engineRunning());

    // Another dongle: the link is dropped first, then the one asked for is not known.
    const QUuid other = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-0000000000aa}"));
    // The old link is given up before the new dongle is looked for, so a failed request still
    // leaves the user disconnected.
    const auto elsewhere = finish(bridge.connectToDevice(other), 15);
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_EQ(mcpCase(*elsewhere), Case::deviceNotFound);
    EXPECT_EQ(MCPError::from(elsewhere->error())->uuid, other);
    EXPECT_FALSE(BLEManager::shared().isPeripheralConnected());

    // A dongle the system knows cannot be asked for by name.
    const auto known = finish(bridge.connectToDevice(dongle), 1);
    // With the link down, the same identifier that succeeded at the start now fails, and with
    // another case than the unknown dongle.
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(mcpCase(*known), Case::operationFailed);
    EXPECT_TRUE(MCPError::from(known->error())->text.contains(QLatin1String("not implemented")));
}

TEST_F(ConnectionTest, DisconnectWaitsTenSecondsWhileAScanOwnsTheLink)
{
    startRig();
    auto scripted = std::make_shared<test::ScriptedOrchestration>();
    scripted->scannerRunning = true; // no engine: the scan and verification own the link
    // Put in place after the rig has connected, so the link is up while the scripted service
    // reports a scan and no engine.
    context_.context().set<AutomationOrchestration>(scripted);

    std::optional<Result<void>> outcome;
    auto task = bridge.disconnectFromDevice();
    task.start([&](Result<void> result) { outcome.emplace(std::move(result)); });
    // The clock stops at 9.9 s and at 10.1 s, on either side of the 10 s limit.
    advance(9.9);
    EXPECT_FALSE(outcome.has_value());
    advance(0.2);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(mcpCase(*outcome), Case::timeout);
    EXPECT_TRUE(console.lines().contains(QStringLiteral("MCPBridge: Disconnection confirmation timed out.")));
    EXPECT_TRUE(BLEManager::shared().isPeripheralConnected()) << "a connected link is the scan's to drop";
}

TEST_F(ConnectionTest, CancellingAWaitEndsItAtOnceAndLeavesNoObserver)
{
    startRig();
    disconnect();
    auto& center = NotificationCenter::shared();
    // The wait listens for success and for failure, so both names are counted; one left behind
    // would keep a finished wait subscribed.
    const auto connectedBefore = center.observerCount(Notifications::peripheralConnected);
    const auto failedBefore = center.observerCount(BLEManager::peripheralConnectionFailedNotification);
    std::optional<Result<void>> outcome;
    auto task = bridge.connectToDevice(std::nullopt);
    task.start([&](Result<void> result) { outcome.emplace(std::move(result)); });
    // Far from the 30 s limit, so the end of the task can only come from cancel().
    advance(5);
    task.cancel();
    runPending();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->error().isCancellation());
    EXPECT_EQ(center.observerCount(Notifications::peripheralConnected), connectedBefore);
    EXPECT_EQ(center.observerCount(BLEManager::peripheralConnectionFailedNotification), failedBefore);
    // This takes the clock to 35 s, past the moment the time-out would have struck, to show that
    // its timer ended with the task.
    advance(30);
    EXPECT_FALSE(console.lines().contains(QStringLiteral("MCPBridge: Connection attempt timed out.")));
}

class WaitTest : public test::VirtualTimeTest {
protected:
    // Starts `task`; its outcome lands in outcomes_.back().
    void start(Task<void>& task)
    {
        // Each outcome has its own shared storage, also held by the callback, so growing the
        // vector for a later task does not move what an earlier callback writes to. The caller
        // must keep the task itself alive.
        auto outcome = std::make_shared<std::optional<Result<void>>>();
        task.start([outcome](Result<void> result) { outcome->emplace(std::move(result)); });
        outcomes_.push_back(outcome);
    }
    std::vector<std::shared_ptr<std::optional<Result<void>>>> outcomes_;
};

TEST_F(WaitTest, TheWaiterKeepsTheFirstOutcomeEvenOneThatCameBeforeTheWait)
{
    const QString up = QStringLiteral("up");
    const QString failed = QStringLiteral("failed");
    const Error failure
        = MCPError::operationFailed(QStringLiteral("BLEManager reported connection failure.")).toError();

    // The waiter listens from create() on, not from wait(). This lets a caller create it, trigger
    // the change and only then wait, without missing a quick answer.
    auto early = OneShotNotificationWaiter::create({up}, {failed}, failure);
    NotificationCenter::shared().post(up);
    EXPECT_EQ(early->observerCount(), 0u) << "decided: observers gone";
    auto earlyWait = early->wait();
    start(earlyWait);
    runPending();
    ASSERT_TRUE(outcomes_.back()->has_value());
    EXPECT_TRUE((*outcomes_.back())->ok());

    auto racing = OneShotNotificationWaiter::create({up}, {failed}, failure);
    auto racingWait = racing->wait();
    start(racingWait);
    // Lets the wait begin before anything is posted, the opposite order to the case above.
    runPending();
    // Both posts arrive before the waiting task runs again. The failure came first and decides;
    // the later success must not replace it.
    NotificationCenter::shared().post(failed);
    NotificationCenter::shared().post(up);
    runPending();
    ASSERT_TRUE(outcomes_.back()->has_value());
    EXPECT_EQ(MCPError::from((*outcomes_.back())->error()), MCPError::from(failure));
}

TEST_F(WaitTest, RunSimplifiedEndsWithWhicheverComesFirst)
{
    int timeoutErrors = 0;
    // Counts its own calls, so the test can tell a real time-out from an operation that merely
    // ended with an error.
    auto onTimeout = [&] {
        ++timeoutErrors;
        return MCPError::timeout().toError();
    };

    auto quick = runSimplified(sleep(1), 10, onTimeout);
    start(quick);
    advance(1.01);
    ASSERT_TRUE(outcomes_.back()->has_value());
    EXPECT_TRUE((*outcomes_.back())->ok());
    // The clock now stands at 11.01 s, past the limit of 10 s, and the count is still 0: the timer
    // ended with the operation.
    advance(10);
    EXPECT_EQ(timeoutErrors, 0);

    // This name is never posted and no failure name is given, so the waiter cannot end by itself
    // and the time-out has to win.
    auto waiter = OneShotNotificationWaiter::create({QStringLiteral("never")}, {}, MCPError::timeout().toError());
    auto slow = runSimplified(waiter->wait(), 10, onTimeout);
    start(slow);
    advance(9.9);
    EXPECT_FALSE(outcomes_.back()->has_value());
    advance(0.2);
    ASSERT_TRUE(outcomes_.back()->has_value());
    EXPECT_EQ(MCPError::from((*outcomes_.back())->error())->kind, MCPError::Case::timeout);
    EXPECT_EQ(timeoutErrors, 1);
    // Losing the race also ends the operation underneath; otherwise its observer would stay
    // subscribed.
    EXPECT_EQ(waiter->observerCount(), 0u) << "the operation was stopped";

    auto cancelled = runSimplified(sleep(100), 10, onTimeout);
    start(cancelled);
    advance(1);
    // Cancelled at 1 s, before either the sleep or the limit is due. At 21 s the count of
    // time-outs is still 1, the one from the case before.
    cancelled.cancel();
    runPending();
    ASSERT_TRUE(outcomes_.back()->has_value());
    EXPECT_TRUE((*outcomes_.back())->error().isCancellation());
    advance(20);
    EXPECT_EQ(timeoutErrors, 1);

    // A failure comes through unchanged; an immediate end is no time-out.
    auto failing = runSimplified([]() -> Task<void> { co_return MCPError::notConnected().toError(); }(), 0, onTimeout);
    // With a limit of 0 s the operation and the timer are due at the same moment. The operation's
    // own error has to win, and the time-out handler is not called.
    start(failing);
    runPending();
    ASSERT_TRUE(outcomes_.back()->has_value());
    EXPECT_EQ(MCPError::from((*outcomes_.back())->error())->kind, MCPError::Case::notConnected);
    EXPECT_EQ(timeoutErrors, 1);
}

} // namespace
} // namespace voltaro
