// The automation actions' sentences, and the checks they make before the bridge.
#include "automation/automation_execution_state.h"
#include "automation/automation_fixture.h"
#include "automation/automation_intents.h"
#include "common/global_voltaro_state.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::AutomationTest;

// Adds nothing to the shared fixture. A TEST_F suite is named after its fixture class, so this
// subclass is what lists the tests under IntentsTest.
class IntentsTest : public AutomationTest { };

TEST_F(IntentsTest, SuccessSentences)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    // The last row asks for halfPD. ErrorSentences shows a PD mode refused when no PD supply is
    // detected, so the flag has to be set before the rows are built.
    GlobalVoltaroState::shared().isPdSupply = true;
    // Scheduling off: a limit set while it is on says so as well.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    // The actions run here, while the array is being filled, in row order; the loop below only
    // compares the dialogs they returned. A new row therefore acts on the state left by the rows
    // above it.
    const struct {
        IntentDialog dialog;
        const char* text;
    } rows[] = {
        {intents::setChargeLimit(), "Voltaro charge limit set to 80%."},
        // The laptop dongle takes its limit in steps of 5 %.
        {intents::setChargeLimit(1),
            "Voltaro charge limit set to 0% (this Voltaro takes its limit in steps of 5%: the nearest to 1%)."},
        {intents::startCharging(), "Voltaro is now starting to charge your device."},
        {intents::stopCharging(), "Voltaro has stopped charging your device completely."},
        {intents::stopCharging(true), "Voltaro has stopped charging your device with buffered discharge mode enabled."},
        {intents::toggleBufferedDischargeMode(), "Buffered discharge mode enabled."},
        {intents::toggleBufferedDischargeMode(false), "Buffered discharge mode disabled."},
        {intents::setPowerMode(PowerModeOption::halfPD), "Voltaro power mode set to Half Power Delivery."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.dialog.text, QString::fromUtf8(row.text));
        EXPECT_TRUE(row.dialog.ok()) << row.text;
    }
    // Read after all rows have run, so this is the effect of the last one: halfPD is stored as 3.
    EXPECT_EQ(savedRecord().powerDeliveryMode.value(), 3);
}

TEST_F(IntentsTest, ALimitOutsideOneToHundredNeverReachesTheBridge)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    // The nearest values outside the range on either side. The limit of 60 from the rig must still
    // be in the record afterwards.
    for (int limit : {0, 101}) {
        const IntentDialog dialog = intents::setChargeLimit(limit);
        EXPECT_EQ(dialog.text, QStringLiteral("Please choose a charge limit between 1% and 100%."));
        EXPECT_EQ(dialog.failure, QStringLiteral("invalidArgument"));
    }
    EXPECT_EQ(savedRecord().chargeLimit, 60);
    EXPECT_FALSE(AutomationExecutionState::shared().isMCPIntentExecuting()) << "no frame for a refused value";
    // 100 is the upper end of the range and is accepted. The executing flag outlasts the call: it
    // is still set when the action has returned, and is gone once 2.1 seconds have been advanced.
    EXPECT_TRUE(intents::setChargeLimit(100).ok());
    EXPECT_TRUE(AutomationExecutionState::shared().isMCPIntentExecuting());
    advance(2.1);
    EXPECT_FALSE(AutomationExecutionState::shared().isMCPIntentExecuting());
}

TEST_F(IntentsTest, ErrorSentences)
{
    // The object graph alone, without a rig, leaves no engine to call.
    buildGraph();
    const IntentDialog noEngine = intents::startCharging();
    EXPECT_EQ(noEngine.text, QStringLiteral("Cannot start charging: ControlEngine is not running."));
    EXPECT_EQ(noEngine.failure, QStringLiteral("engineNotAvailable"));
    EXPECT_TRUE(AutomationExecutionState::shared().isMCPIntentExecuting()) << "a failed call is framed too";

    startRig({.startLevel = 50, .chargeLimit = 60});
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    // This refusal has no sentence of its own: the reason is appended to the general "unexpected
    // error" text, so both parts are compared.
    EXPECT_EQ(intents::stopCharging().text,
        QStringLiteral("An unexpected error occurred while trying to stop charging: The action is not applicable: "
                       "Manual Switch is active. Turn it off in the app before changing the charge limit."));
    GlobalVoltaroState::shared().manualSwitchModeEnabled = false;

    // A supply that never answered as USB-PD.
    GlobalVoltaroState::shared().isPdSupply = false;
    // Both the live flag and the remembered sighting are cleared, and the engine is put into an
    // unpaused, charging state. The refusal then concerns the supply and not a pause.
    EngineProcessState::shared().pdSupplySeenOn.reset();
    rig->engine()->chargingIntentionallyPaused = false;
    EngineProcessState::shared().lastCommandedPowerState = PowerState::charging;
    EXPECT_EQ(intents::setPowerMode(PowerModeOption::fullPD).text,
        QStringLiteral("Cannot set power mode: PD supply not detected. fullPD mode cannot be applied."));

    // An index without a settings record. The same condition gives two sentences: the charge limit
    // has its own, while the power mode falls back to the general one. Basic is requested because
    // isPdSupply is still false here, and a PD mode could be refused for that instead.
    rig->engine()->currentSelectedDevice = 5;
    EXPECT_EQ(
        intents::setChargeLimit(50).text, QStringLiteral("Cannot set charge limit: Device settings are unavailable."));
    EXPECT_EQ(intents::setPowerMode(PowerModeOption::basic).text,
        QStringLiteral("An unexpected error occurred while setting power mode: Device settings are currently "
                       "unavailable."));
    // Back to the valid record, so that the last refusal cannot come from the missing settings.
    rig->engine()->currentSelectedDevice = 0;

    // The connection service lets a stopped engine go, so the engine check is the one that refuses.
    disconnect();
    EXPECT_EQ(intents::toggleBufferedDischargeMode().text,
        QStringLiteral("Cannot change buffered discharge mode: ControlEngine is not running."));
}

TEST_F(IntentsTest, ConnectNamesAConnectedDongleOrWaitsForOne)
{
    startRig();
    std::optional<Result<IntentDialog>> named = finish(intents::connectToDevice(), 1);
    // Two layers are checked before the text is read: that finish gave back a result at all, and
    // that this result is a success.
    ASSERT_TRUE(named && named->ok());
    EXPECT_EQ(named->value().text,
        QStringLiteral("Already connected to Voltaro device %1.").arg(uuidText(rig->dongleIdentifier()).left(8)));
    EXPECT_FALSE(AutomationExecutionState::shared().isMCPIntentExecuting()) << "nothing is started";
    // Only the record forgets the address; the link stays up. The sentence then drops the
    // eight-character name but still reports a connection.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceAddress = std::nullopt; });
    EXPECT_EQ(
        finish(intents::connectToDevice(), 1)->value().text, QStringLiteral("Already connected to a Voltaro device."));

    disconnect();
    // A timeout is not an error of the Result: it is ok, and only the dialog's failure field tells
    // it from a connection. Code that checks ok() on the Result alone would take it for success.
    const auto timedOut = finish(intents::connectToDevice(), 40);
    ASSERT_TRUE(timedOut && timedOut->ok());
    EXPECT_EQ(timedOut->value().text, QStringLiteral("Connection attempt timed out. Please try again."));
    EXPECT_EQ(timedOut->value().failure, QStringLiteral("timeout"));
}

} // namespace
} // namespace voltaro
