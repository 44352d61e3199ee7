// The widget record and its manager, whose persistence on the desktop only prints.
#include "automation/automation_fixture.h"
#include "automation/voltaro_widget_data.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::AutomationTest;

class WidgetDataTest : public AutomationTest {
protected:
    VoltaroWidgetDataManager& manager() { return VoltaroWidgetDataManager::shared(); }
    // Keeps only lines with one of the widget code's tags, so that other console output does not
    // disturb the line counts the tests rely on.
    QStringList widgetLines() const
    {
        return console.lines().filter(QRegularExpression(QStringLiteral("WIDGET|MAIN APP|WidgetManager")));
    }
};

TEST_F(WidgetDataTest, AnUnchangedDisconnectedRecordIsHandedOverOnce)
{
    buildGraph();
    SettingsStore::shared().setSettings({SettingsStruct {}});
    // Compares addresses: the publisher found through the context has to be the very object the
    // tests call through manager().
    ASSERT_EQ(&manager(), AppContext::current().find<WidgetDataPublisher>()) << "the registered widget surface";
    console.clear();

    manager().publishDisconnectedState(false);
    EXPECT_EQ(widgetLines().size(), 3) << widgetLines().join('\n').toStdString();
    EXPECT_TRUE(
        widgetLines().value(0).contains(QLatin1String("Connected: false, Battery: 0%, Device: Voltaro Device")));
    EXPECT_EQ(manager().lastWrittenData(), VoltaroWidgetData::disconnected());

    console.clear();
    // The record equals the last one written, so the hand-over is skipped and one line remains of
    // the three.
    manager().publishDisconnectedState(false);
    EXPECT_EQ(widgetLines().size(), 1) << "only the status line: " << widgetLines().join('\n').toStdString();

    // Widgets switched off for the device: an unforced publication stops, a forced one goes through.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.widgetsEnabled = false; });
    console.clear();
    manager().publishDisconnectedState(false);
    EXPECT_EQ(widgetLines(), QStringList {QStringLiteral("📱 WidgetManager: Widgets disabled - skipping update")});
    console.clear();
    // Forcing overrides both checks at once: widgets are still off and the record is still
    // unchanged, yet all three lines appear.
    manager().publishDisconnectedState(true);
    EXPECT_EQ(widgetLines().size(), 3);

    // No settings at all count as disabled.
    SettingsStore::shared().setSettings({});
    console.clear();
    manager().publishVerifyingState();
    EXPECT_EQ(widgetLines(), QStringList {QStringLiteral("📱 WidgetManager: Widgets disabled - skipping update")});
}

TEST_F(WidgetDataTest, TheLiveRecordAndTheStoppedEngine)
{
    startRig({.startLevel = 50, .chargeLimit = 70});
    console.clear();
    manager().refreshWidgetData();
    auto live = manager().lastWrittenData();
    ASSERT_TRUE(live.has_value());
    EXPECT_TRUE(live->isConnected);
    EXPECT_EQ(live->targetLevel, 70);
    EXPECT_EQ(live->batteryLevel, 50);
    EXPECT_TRUE(live->isCharging);
    EXPECT_EQ(live->deviceName, record().deviceName);
    // A status message is for the states without a running engine; the live record carries none.
    EXPECT_EQ(live->statusMessage, std::nullopt);

    // The engine stops: the disconnected record follows once.
    console.clear();
    rig->engine()->stop();
    // Work queued by the stop has to run before the record is read.
    runPending();
    EXPECT_EQ(manager().lastWrittenData(), VoltaroWidgetData::disconnected());
}

TEST_F(WidgetDataTest, WithoutAnEngineTheRecordSaysWhatTheOrchestrationDoes)
{
    buildGraph();
    SettingsStore::shared().setSettings({SettingsStruct {}});
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargeLimit = 90; });
    auto scripted = std::make_shared<test::ScriptedOrchestration>();
    // The scripted orchestration has no engine, so its scanner and checker flags alone decide the
    // message.
    context_.context().set<AutomationOrchestration>(scripted);
    scripted->scannerRunning = true;
    manager().refreshWidgetData();
    EXPECT_EQ(manager().lastWrittenData()->statusMessage, QStringLiteral("Scanning..."));
    EXPECT_FALSE(manager().lastWrittenData()->isConnected);
    // The target level comes from the settings record even though nothing is connected.
    EXPECT_EQ(manager().lastWrittenData()->targetLevel, 90);
    // The scanner's flag stays set, so verification wins over the scan here. The bridge's
    // chargingStatusText orders the two the other way round when nothing is connected.
    scripted->checkerRunning = true;
    manager().refreshWidgetData();
    EXPECT_EQ(manager().lastWrittenData()->statusMessage, QStringLiteral("Verifying device..."));
}

TEST(WidgetRecordTest, CodedWithItsFieldNamesAndAbsentOptionalsLeftOut)
{
    VoltaroWidgetData data = VoltaroWidgetData::verifying(42, true);
    // The half second shows that fractions survive the coding. 1000.5 is exact in binary, so
    // comparing for equality is sound.
    data.nextScheduleTime = Date::fromReferenceSeconds(1000.5);
    const nlohmann::json json = data.toJson();
    EXPECT_EQ(json.at("statusMessage"), "Verifying device...");
    EXPECT_EQ(json.at("nextScheduleTime"), 1000.5);
    EXPECT_FALSE(json.contains("pauseReason"));
    EXPECT_FALSE(json.contains("estimatedMinutes"));
    // The left-out optionals have to come back as empty for the round trip to give an equal
    // record.
    EXPECT_EQ(VoltaroWidgetData::fromJson(json), data);

    // Each case starts from a fresh copy of the good JSON and has a single defect. A number given
    // as text, or a missing required field, rejects the whole record instead of filling in a
    // default.
    nlohmann::json wrong = json;
    wrong["batteryLevel"] = "42";
    EXPECT_EQ(VoltaroWidgetData::fromJson(wrong), std::nullopt);
    wrong = json;
    wrong.erase("deviceName");
    EXPECT_EQ(VoltaroWidgetData::fromJson(wrong), std::nullopt);
}

} // namespace
} // namespace voltaro
