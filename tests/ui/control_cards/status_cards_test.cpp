/*
 * Covers the compact status cards: their order, which of them are visible, and what each one
 * displays. StatusCardsModel reads the order from the selected settings record, normalises it in
 * memory and writes it back only after a completed drop or keyboard move. A drag changes the order
 * on hover, is bound to the dongle it began on and can be undone until it is dropped. The content
 * tests set the shared CardWorld and call functions in StatusCardContents, which combine that
 * state with the texts passed in.
 */
#include "cards_fixture.h"
#include "common/notification_names.h"
#include "ui/control/status/status_cards_model.h"

namespace voltaro::test {
namespace {

class StatusCardsTest : public CardsTest {
protected:
    // Each record gets its own address, since a drag is saved only if the slot still holds the
    // dongle it started with.
    StatusCardsTest()
    {
        SettingsStruct a;
        a.deviceAddress = QUuid::createUuid();
        SettingsStruct b;
        b.deviceAddress = QUuid::createUuid();
        records({a, b});
    }
    // A record without a stored order reads as an empty list here. Where that difference matters,
    // a test checks the optional itself.
    QStringList stored(std::size_t i = 0) const { return record(i).compactStatusCardOrder.value_or(QStringList {}); }
    // As a member it is already listening when the constructor body stores the records, so the
    // checks for no posts rely on that store not being announced.
    NotificationRecorder saved {Notifications::didUpdateVoltaroSettings};
};

const QStringList kDefault {"temperature", "power", "soundAlarm", "connection"};

TEST_F(StatusCardsTest, NormalisationDropsUnknownAndRepeatedIdsAndAddsMissingOnes)
{
    // The known ids keep their given places, "bogus" is dropped, and the missing two are appended
    // in default order.
    EXPECT_EQ(StatusCardsModel::normalizedCardOrder({"connection", "bogus", "power"}),
        (QStringList {"connection", "power", "temperature", "soundAlarm"}));
    // Of a repeated id the first place counts, so the second "power" is ignored.
    EXPECT_EQ(StatusCardsModel::normalizedCardOrder({"power", "connection", "power"}),
        (QStringList {"power", "connection", "temperature", "soundAlarm"}));
    EXPECT_EQ(StatusCardsModel::normalizedCardOrder({}), kDefault);
}

TEST_F(StatusCardsTest, LoadShowsTheStoredOrderWithoutWritingIt)
{
    StatusCardsModel model;
    model.appear();
    // The order holds four ids, but temperature and the sound alarm are hidden in this state.
    // Hidden ids keep their place in the order.
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"power", "connection"}));

    SettingsStore::shared().modify(0, [](SettingsStruct& r) {
        r.compactStatusCardOrder = QStringList {"connection", "soundAlarm", "bogus"};
        r.soundAlarmWhenTargetReached = true;
    });
    model.loadCardOrder();
    EXPECT_EQ(model.cardOrder(), (QStringList {"connection", "soundAlarm", "temperature", "power"}));
    // Sound-alarm mode without a running engine: the alarm card replaces the power card.
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"connection", "soundAlarm"}));
    // The stored list still contains "bogus": normalising affects what the model holds, not the
    // record.
    EXPECT_EQ(stored(), (QStringList {"connection", "soundAlarm", "bogus"}));
    EXPECT_TRUE(saved.posts.empty());

    // With the engine running the power card comes back. Visibility follows the world at each
    // call, without loading the order again.
    world.hasEngine = world.engineRunning = true;
    setWorld();
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"connection", "power"}));
}

TEST_F(StatusCardsTest, DragReordersOnHoverAndSavesOnDrop)
{
    StatusCardsModel model;
    model.appear();
    model.beginDrag("power");
    // Entering the dragged card itself changes nothing. Entering connection then takes power out
    // of its place and puts it where connection was.
    model.dragEntered("power");
    model.dragEntered("connection");
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"connection", "power"}));
    EXPECT_TRUE(saved.posts.empty());
    model.finishDrop();
    // The full order is saved, hidden cards included: power moves from the second place to the
    // last, and soundAlarm and connection each move up by one.
    EXPECT_EQ(stored(), (QStringList {"temperature", "soundAlarm", "connection", "power"}));
    EXPECT_EQ(saved.posts.size(), 1u);

    // Dropped back on itself: nothing saved.
    model.beginDrag("power");
    model.dragEntered("power");
    model.finishDrop();
    EXPECT_EQ(saved.posts.size(), 1u);

    // Released outside: the hover order stays unsaved, the next drag restores first.
    model.beginDrag("power");
    // Moving left puts the card in front of the target, whereas the earlier move to the right put
    // it behind.
    model.dragEntered("connection");
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"power", "connection"}));
    model.beginDrag("connection");
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"connection", "power"}));
    EXPECT_EQ(saved.posts.size(), 1u);
}

TEST_F(StatusCardsTest, ADropForAnotherDongleIsNotSaved)
{
    StatusCardsModel model;
    model.appear();
    model.beginDrag("power");
    model.dragEntered("connection");
    // Same index, another dongle: the slot no longer matches.
    SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.deviceAddress = QUuid::createUuid(); });
    // The address no longer matches the one noted when the drag began. The hover order is thrown
    // away and the default returns, because the replacement record has no order of its own.
    model.finishDrop();
    EXPECT_EQ(model.cardOrder(), kDefault);
    EXPECT_TRUE(saved.posts.empty());
    EXPECT_FALSE(record(0).compactStatusCardOrder);

    // Another selected dongle during a drag: sync restores and loads that dongle's order.
    SettingsStore::shared().modify(1, [](SettingsStruct& r) { r.compactStatusCardOrder = QStringList {"connection"}; });
    model.beginDrag("power");
    model.dragEntered("connection");
    world.hasEngine = true;
    world.selectedIndex = 1;
    setWorld();
    // The world changed in the middle of the drag. Calling sync() ends that drag, so its order
    // cannot end up in the newly selected record.
    model.sync();
    EXPECT_FALSE(model.cardDrag());
    // The second record stores just "connection"; the default order supplies the rest, which puts
    // power after it.
    EXPECT_EQ(model.visibleCardIDs(), (QStringList {"connection", "power"}));
    EXPECT_TRUE(saved.posts.empty());
}

TEST_F(StatusCardsTest, KeyboardMovesSwapVisibleCardsAndSave)
{
    StatusCardsModel model;
    model.appear();
    // Power is the first visible card and connection the last, so neither has a neighbour on that
    // side. Hidden cards don't count as neighbours.
    EXPECT_FALSE(model.moveCard("power", -1));
    EXPECT_FALSE(model.moveCard("connection", 1));
    EXPECT_TRUE(model.moveCard("power", 1));
    // The card moves to its visible neighbour's place instead of trading ids with it. A plain
    // exchange would have left soundAlarm between connection and power.
    EXPECT_EQ(stored(), (QStringList {"temperature", "soundAlarm", "connection", "power"}));
    EXPECT_EQ(saved.posts.size(), 1u);

    // Refused while a drag is pending, and without a record.
    model.beginDrag("power");
    EXPECT_FALSE(model.moveCard("power", -1));
    // The drag has to be cleared first, or the refusal below would come from it and not from index
    // 5, which is outside the two records.
    model.cancelPendingDrag();
    world.selectedIndex = 5;
    world.hasEngine = true;
    setWorld();
    EXPECT_FALSE(model.moveCard("power", -1));
    EXPECT_EQ(saved.posts.size(), 1u);
}

TEST_F(StatusCardsTest, PowerValueFollowsLinkEngineAndConnectionSteps)
{
    StatusCardContents::CardTexts texts;
    texts.statDisplay = "18.40 W";
    texts.voltsDisplay = "20.0 V";
    texts.ampsDisplay = "0.92 A";
    struct Case {
        bool connected, engine, running, current, manual, checker, scanner;
        const char* value;
        const char* subtitle;
    };
    // The order of the checks shows in the overlaps. A running engine without a link reads
    // "Reconnecting…" even with all three connection steps active. A pending manual connection or
    // a running checker beats the scanner, which alone gives "Finding Voltaro…".
    const Case cases[] = {
        {true, true, true, true, false, false, false, "18.40 W", "20.0 V • 0.92 A"},
        {true, true, true, false, false, false, false, "n/a", ""},
        {false, true, true, true, true, true, true, "Reconnecting…", ""},
        {false, false, false, false, true, false, true, "Connecting…", ""},
        {false, false, false, false, false, true, true, "Connecting…", ""},
        {false, false, false, false, false, false, true, "Finding Voltaro…", ""},
        {false, false, false, false, false, false, false, "Plug into\na Voltaro\nto start", ""},
        // Connected but the engine stopped: not "Reconnecting", though the subtitle shows.
        {true, true, false, true, false, false, false, "Plug into\na Voltaro\nto start", "20.0 V • 0.92 A"},
    };
    for (const Case& c : cases) {
        world.peripheralConnected = c.connected;
        world.hasEngine = c.engine;
        world.engineRunning = c.running;
        // Without this bit a connected, running engine shows "n/a" and no subtitle, even though
        // the texts hold 18.40 W.
        world.capabilities = c.current ? 0x4 : 0;
        world.manualConnectionPending = c.manual;
        world.deviceCheckerRunning = c.checker;
        world.scannerSessionRunning = c.scanner;
        setWorld();
        EXPECT_EQ(StatusCardContents::powerCardValue(texts), QString::fromUtf8(c.value)) << c.value;
        EXPECT_EQ(StatusCardContents::powerCardSubtitle(texts), QString::fromUtf8(c.subtitle)) << c.value;
    }
    texts.ampsDisplay.clear();
    // Without amps the separator goes too. This check uses the world left by the last row, which
    // is connected and has the capability bit; after the second row the subtitle would be empty.
    EXPECT_EQ(StatusCardContents::powerCardSubtitle(texts), QStringLiteral("20.0 V"));

    // No sample yet is not a reading, so the power card stays grey.
    for (const char* text : {"-- W", "…", "n/a"})
        EXPECT_FALSE(StatusCardContents::hasPowerReading(QString::fromUtf8(text))) << text;
    // Zero watts is a real measurement, unlike the placeholders above.
    EXPECT_TRUE(StatusCardContents::hasPowerReading(QStringLiteral("0.00 W")));

    EXPECT_EQ(StatusCardContents::connectionCard({}).value, QStringLiteral("Disconnected"));
    EXPECT_EQ(StatusCardContents::connectionCard({}).color, QStringLiteral("blue"));
    // A link that is still being set up is shown in orange instead of the blue used without a
    // subtitle.
    texts.connectionSubtitle = "Handshake pending";
    EXPECT_EQ(StatusCardContents::connectionCard(texts).color, QStringLiteral("orange"));
    EXPECT_EQ(StatusCardContents::powerCard({}).title, QStringLiteral("Power"));
}

TEST_F(StatusCardsTest, SoundAlarmCardStates)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.chargeLimit = 80; });
    struct Case {
        bool charging;
        int level;
        const char* title;
        const char* detail;
        const char* color;
    };
    // Reaching the limit is enough: 79 of 80 is still monitored, while 80 asks to unplug. Without
    // charging, even 85 stays at "Ready", so the alarm state needs both the level and a charging
    // host.
    const Case cases[] = {
        {true, 79, "Sound Alarm", "Monitoring • 80%", "green"},
        {true, 80, "Target Reached", "80% • Unplug Now", "red"},
        {false, 85, "Sound Alarm", "Ready • 80%", "orange"},
    };
    for (const Case& c : cases) {
        world.hostCharging = c.charging;
        world.hostBatteryLevel = c.level;
        setWorld();
        const auto card = StatusCardContents::soundAlarmCard();
        EXPECT_EQ(card.title, QString::fromUtf8(c.title));
        EXPECT_EQ(card.subtitle, QString::fromUtf8(c.detail));
        EXPECT_EQ(card.color, QString::fromUtf8(c.color));
    }
    // With no record there is no limit to compare against, so the card shows a fixed text instead
    // of a percentage.
    records({});
    EXPECT_EQ(StatusCardContents::soundAlarmCard().subtitle, QStringLiteral("Not Available"));
}

} // namespace
} // namespace voltaro::test
