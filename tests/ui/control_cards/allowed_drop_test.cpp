/*
 * Tests the model that edits the allowed charge drop, from the bounds and the button states to
 * press and hold. An edit needs a current target, which is taken from the settings record and the
 * link state; a commit stores the value and posts notifications. Holding a button repeats that
 * step on virtual time until the bound, a move away, a cancel or a changed target ends it. After
 * such an end the model ignores the pointer until pressEnded() reports the release.
 */
#include "cards_fixture.h"
#include "common/notification_names.h"
#include "ui/control/charge_drop/allowed_drop_model.h"

namespace voltaro::test {
namespace {

class AllowedDropTest : public CardsTest {
protected:
    // Starts from limit 90 and drop 3, with the model told the same drop as the record. The
    // expected values in the tests count from this 3.
    AllowedDropTest()
    {
        SettingsStruct r;
        r.deviceAddress = dongle;
        r.chargeLimit = 90;
        r.allowedChargeDrop = 3;
        records({r});
        model.setAllowedChargeDropPercentage(3);
    }
    // Changes the record and the model's own value together, so that a step does not begin from an
    // outdated number.
    void set(std::int64_t limit, std::int64_t drop)
    {
        SettingsStore::shared().modify(0, [&](SettingsStruct& r) {
            r.chargeLimit = limit;
            r.allowedChargeDrop = drop;
        });
        model.setAllowedChargeDropPercentage(static_cast<int>(drop));
    }
    std::int64_t stored() const { return record().allowedChargeDrop; }

    QUuid dongle = QUuid::createUuid();
    AllowedDropModel model;
    NotificationRecorder takeAction {Notifications::takeChargeAction};
    NotificationRecorder updated {Notifications::didUpdateVoltaroSettings};
};

TEST_F(AllowedDropTest, BoundFollowsTheChargeLimit)
{
    // The bound is one less than the limit, at most 50 and at least 1: 90 gives 50, 30 gives 29,
    // and both 1 and 0 give 1.
    for (const auto& [limit, bound] : std::vector<std::pair<int, int>> {{90, 50}, {30, 29}, {2, 1}, {1, 1}, {0, 1}}) {
        set(limit, 3);
        EXPECT_EQ(AllowedDropModel::maxAllowedDrop(), bound) << limit;
    }
    // Without a record the bound falls back to 50, but there is no target and both buttons are
    // off.
    records({});
    EXPECT_EQ(AllowedDropModel::maxAllowedDrop(), 50);
    EXPECT_FALSE(AllowedDropModel::currentEditTarget());
    EXPECT_FALSE(model.minusEnabled());
    EXPECT_FALSE(model.plusEnabled());
}

TEST_F(AllowedDropTest, ShownValueButtonsAndReset)
{
    // Stored above the bound: shown as the bound.
    set(20, 40);
    // Limit 20 gives a bound of 19, so the stored 40 shows as 19. A minus step starts from the
    // shown value and stores 18, not 39.
    EXPECT_EQ(model.shownValue(), 19);
    EXPECT_FALSE(model.plusEnabled());
    model.step(-1, AllowedDropModel::currentEditTarget());
    EXPECT_EQ(stored(), 18);
    model.resetDrop();
    EXPECT_EQ(stored(), 3);

    set(3, 2); // bound 2: the reset value is 2 and hidden at 2
    EXPECT_EQ(model.resetValue(), 2);
    EXPECT_FALSE(model.resetShown());

    set(90, 0); // stored 0: minus off, one plus step stores 1
    EXPECT_EQ(model.shownValue(), 0);
    EXPECT_FALSE(model.minusEnabled());
    // The reset value is 3 here and differs from the 0 shown, so the reset is offered.
    EXPECT_TRUE(model.resetShown());
    model.step(1, AllowedDropModel::currentEditTarget());
    EXPECT_EQ(stored(), 1);
}

TEST_F(AllowedDropTest, ACommitWritesOnceAndAnnouncesIt)
{
    model.step(1, AllowedDropModel::currentEditTarget());
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(takeAction.posts.size(), 1u);
    EXPECT_EQ(updated.posts.size(), 1u);
    // The value already stored: nothing written, nothing posted.
    model.commitDrop(4, *AllowedDropModel::currentEditTarget());
    EXPECT_EQ(updated.posts.size(), 1u);
}

TEST_F(AllowedDropTest, HoldingRepeatsEveryQuarterSecondUntilTheBound)
{
    std::vector<std::int64_t> seen;
    // Reads the record while the notification is being delivered, which also shows that the value
    // is stored before it is announced.
    auto token = NotificationCenter::shared().addObserver(
        Notifications::didUpdateVoltaroSettings, [&](const Notification&) { seen.push_back(stored()); });
    // The press itself makes the first step, 3 to 4. Repeats at 0.25, 0.5, 0.75 and 1.0 seconds
    // bring it to 8, and advancing 1.01 takes in the fourth.
    model.pressUpdate(1, {0, 0});
    advance(1.01);
    EXPECT_EQ(seen, (std::vector<std::int64_t> {4, 5, 6, 7, 8}));
    model.pressEnded();
    advance(1);
    EXPECT_EQ(stored(), 8);

    seen.clear();
    set(90, 47);
    // 48 comes at once, 49 and 50 with the next two repeats. The bound then ends the hold although
    // the pointer is still down.
    model.pressUpdate(1, {0, 0});
    advance(2);
    EXPECT_EQ(seen, (std::vector<std::int64_t> {48, 49, 50}));
    EXPECT_FALSE(model.pressing());
    // Ended with the pointer down: moves do nothing until the release.
    set(90, 10);
    model.pressUpdate(1, {1, 1});
    EXPECT_EQ(stored(), 10);
    // Only the release makes the model ready again, so the next press steps from 10 to 9.
    model.pressEnded();
    model.pressUpdate(-1, {0, 0});
    EXPECT_EQ(stored(), 9);
    model.pressEnded();
}

TEST_F(AllowedDropTest, MovingAwayOrLosingTheTargetEndsTheHold)
{
    model.pressUpdate(1, {100, 100});
    model.pressUpdate(1, {150, 100}); // 50 away: still held
    EXPECT_TRUE(model.pressing());
    // 51 from the point where the press began, one more than allowed. No time has passed, so only
    // the first step was stored.
    model.pressUpdate(1, {151, 100});
    EXPECT_FALSE(model.pressing());
    model.pressEnded();
    EXPECT_EQ(stored(), 4);

    // The link reconnects mid-hold: the next tick finds another target and stores nothing.
    model.pressUpdate(1, {0, 0});
    EXPECT_EQ(stored(), 5);
    // The hold belongs to the target it began with. A new generation makes a different target,
    // even for the same device.
    world.connectionGeneration += 1;
    setWorld();
    advance(1);
    EXPECT_EQ(stored(), 5);
    EXPECT_FALSE(model.pressing());
    model.pressEnded();

    // The window going inactive ends a hold; after the release the next press works.
    model.pressUpdate(1, {0, 0});
    model.cancelPress();
    advance(1);
    EXPECT_EQ(stored(), 6);
    // The pointer was not released after the cancel, so this update does not start a new hold and
    // the value stays at 6.
    model.pressUpdate(1, {0, 0});
    EXPECT_EQ(stored(), 6);
    model.pressEnded();
    model.pressUpdate(1, {0, 0});
    EXPECT_EQ(stored(), 7);
    model.pressEnded();
}

TEST_F(AllowedDropTest, UnclearLinkStatesDisableEditing)
{
    world.peripheralConnected = true;
    world.peripheralIdentifier = dongle;
    setWorld();
    EXPECT_FALSE(AllowedDropModel::currentEditTarget()); // connected without an engine
    // From here one obstacle at a time is set up: first a connection still in progress, then a
    // link to another device. Only a settled link to the record's own device gives a target.
    world.hasEngine = true;
    world.engineSerial = 7;
    world.connectionInProgress = true;
    setWorld();
    EXPECT_FALSE(AllowedDropModel::currentEditTarget());
    world.connectionInProgress = false;
    world.peripheralIdentifier = QUuid::createUuid();
    setWorld();
    EXPECT_FALSE(AllowedDropModel::currentEditTarget());
    world.peripheralIdentifier = dongle;
    setWorld();
    ASSERT_TRUE(AllowedDropModel::currentEditTarget());
    EXPECT_TRUE(AllowedDropModel::currentEditTarget()->connected);
    EXPECT_TRUE(model.plusEnabled());
}

} // namespace
} // namespace voltaro::test
