// The control screen's status card matches the engine's status texts by wording: every text the
// engine publishes must land on a card of its own, not on the catch-all "Status".
#include "common/charging_status_texts.h"
#include "engine/power_delivery/charging_status_text.h"
#include "platform/runtime/clock.h"
#include "power_delivery_fixture.h"
#include "ui/control/status/charging_status_model.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

using Reason = ControlEngine::PowerChangeReason;

// Runs both halves of the match: text() has the engine produce a status text, and title() asks the
// card which heading it gives that text.
class StatusCardMappingTest : public PowerDeliveryTest {
public:
    StatusCardMappingTest()
    {
        editDevice([](SettingsStruct& r) { r.chargingSchedulerEnabled = false; });
        runningEngine();
        engine->lastDesiredChargingState.set(true);
    }
    QString text(PowerState state, int limit, Reason reason = Reason::unknown)
    {
        // The reason has to be set first, since updateUserInterface takes only the state and the
        // limit. If no text was published the result is an empty string, which the final loop
        // rejects.
        engine->lastPowerChangeReason.set(reason);
        engine->updateUserInterface(state, limit);
        return statusText().value_or(QString());
    }
    // The card's title for `produced`, with the engine in the same state.
    QString title(const QString& produced, Reason reason = Reason::unknown)
    {
        StatusCardInputs in;
        // The host counts as charging for every text, even those made while it was not, so
        // "Waiting for charging" has to be recognised by its wording.
        in.hostChargingOrFull = true;
        in.hasEngine = in.engineRunning = true;
        in.reason = reason;
        in.now = Clock::now();
        return ChargingStatusCard::statusDisplay(produced, in).title;
    }
};

TEST_F(StatusCardMappingTest, EveryProducedTextMaps)
{
    // The reason is kept beside the text because the card needs both: the same paused state has
    // different titles for different reasons.
    struct Produced {
        QString text;
        Reason reason;
        QString title;
    };
    // Texts are gathered first and checked at the end. Each is made from the engine's state at
    // that moment, so the order of the steps below matters.
    std::vector<Produced> produced;
    const auto add = [&](const QString& t, Reason reason, const char* expected) {
        produced.push_back({t, reason, QString::fromUtf8(expected)});
    };

    // Before the host shows that it charges.
    add(text(PowerState::charging, 80), Reason::unknown, "Waiting for charging");
    makeLaptopDongle();
    battery->hostBatteryCharging = true;
    add(text(PowerState::charging, 80), Reason::unknown, "Charging");
    driveScheduler();
    // An estimate may change the wording, but the card must still be titled "Charging".
    scheduler->estimate = 5400;
    add(text(PowerState::charging, 80), Reason::unknown, "Charging");
    for (const Reason reason : {Reason::targetSocReached, Reason::schedulerBaseLevelReached})
        add(text(PowerState::waitingForChange, 80, reason), reason, "Target Reached");
    // Unknown, expectedPause and potentialUnplug share the plain "Charging Paused"; the other
    // reasons each have a title of their own.
    const std::pair<Reason, const char*> paused[] = {
        {Reason::unknown, "Charging Paused"},
        {Reason::targetSocReached, "Target Reached - Paused"},
        {Reason::schedulerTriggered, "Waiting for Scheduled Charge"},
        {Reason::temperatureProtection, "Temperature Protection - Paused"},
        {Reason::manualUserAction, "Manually Paused"},
        {Reason::expectedPause, "Charging Paused"},
        {Reason::potentialUnplug, "Charging Paused"},
        {Reason::schedulerBaseLevel, "Charging to Base Level"},
        {Reason::schedulerBaseLevelReached, "Base Level Reached - Paused"},
        {Reason::schedulerBaseLevelMaintained, "Maintaining Base Level"},
        {Reason::schedulerMicroCharging, "Keep-Alive Session Active"},
    };
    for (const auto& [reason, expected] : paused)
        add(text(PowerState::discharging, 80, reason), reason, expected);
    // The same state and reason gave "Target Reached - Paused" above. With the flag on, buffered
    // discharge takes precedence over the reason.
    editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = true; });
    add(text(PowerState::discharging, 80, Reason::targetSocReached), Reason::targetSocReached, "Buffered discharge");
    // Put back, or the flag would carry over into the texts made below.
    editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = false; });

    // State and limit are those of the first text, and the host is again not charging. What
    // differs is the laptop dongle with a reading on its card, which turns "Waiting for charging"
    // into "Powering laptop".
    battery->hostBatteryCharging = false;
    commands->updateDesktopChargingCard(*engine, QStringLiteral("18.4"));
    add(text(PowerState::charging, 80), Reason::unknown, "Powering laptop");

    // Texts the engine builds straight from the shared constants.
    namespace T = ChargingStatusTexts;
    add(T::batteryUnavailable, Reason::unknown, "Battery unavailable");
    add(T::fleetStopConfirmed, Reason::unknown, "Charging stopped by Fleet");
    add(T::fleetStopPending, Reason::unknown, "Stopping charging via Fleet");

    for (const Produced& p : produced) {
        ASSERT_FALSE(p.text.isEmpty());
        EXPECT_EQ(title(p.text, p.reason), p.title) << p.text.toStdString();
    }
}

} // namespace
} // namespace voltaro::test::core
