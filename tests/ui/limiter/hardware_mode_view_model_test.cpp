// The hardware limiter model against a recording send path, in virtual time: what each operation
// sends and in which order, what each reply changes, and the gates in front of every action.
#include "common/notification_names.h"
#include "engine/replies/engine_replies_support.h"
#include "support/virtual_time.h"
#include "ui/limiter/hardware_mode_view_model.h"

#include <gtest/gtest.h>

using namespace voltaro;
using Model = HardwareModeViewModel;

namespace {

// Stands in for the link and the control engine. Its public fields are both the inputs a test sets
// and the log it reads. sendMessage records even while connected is false, so an empty log shows
// that the model held a command back, not that the fake dropped it.
class RecordingEnvironment : public HardwareModeEnvironment {
public:
    bool connected = true;
    // Two bits of this mask steer the queries below: with 0x4 the model asks for AT+LPWR? and
    // AT+RETR?, with 0x4000 for AT+INJP? too. 0x4004 has both and is 16388 in decimal.
    std::int64_t capabilities = 0x4004;
    bool pdSupply = false;
    bool modeActive = false;
    bool engineRunning = false;
    // sent and origins grow in step: entry i of origins is the origin given with entry i of sent.
    QStringList sent;
    QStringList origins;
    QStringList engineCalls;

    bool isConnected() const override { return connected; }
    void sendMessage(const QString& text, const QString& origin) override
    {
        sent.append(text);
        origins.append(origin);
    }
    std::int64_t deviceCapabilities() const override { return capabilities; }
    bool isPdSupply() const override { return pdSupply; }
    bool hardwareModeActive() const override { return modeActive; }
    void setHardwareModeActive(bool active) override { modeActive = active; }
    bool controlEngineRunning() const override { return engineRunning; }
    // The call is logged even when there is nothing to release. The command follows only from an
    // active flag and carries the origin "engine", which tells the engine's AT+AUTO0 from one the
    // model sent itself.
    void disableHardwareModeIfActive(const QString& origin) override
    {
        engineCalls.append(QStringLiteral("disable:") + origin);
        if (modeActive) {
            modeActive = false;
            sent.append(QStringLiteral("AT+AUTO0"));
            origins.append(QStringLiteral("engine"));
        }
    }
    void executeHardwareModeChargeAction() override { engineCalls.append(QStringLiteral("chargeAction")); }
};

class HardwareModeModelTest : public test::VirtualTimeTest {
protected:
    HardwareModeModelTest()
        : env(std::make_shared<RecordingEnvironment>())
        , model(Model::create(env))
    {
    }

    // Posted as the link posts them, delivered one turn later.
    void reply(const QString& text)
    {
        // Posting alone changes nothing yet: a test has to call runPending() before it reads a
        // field. The notification center is shared, so the fixture's model hears a reply as well
        // as a model the test creates itself.
        UserInfo info;
        info.set(NotificationKeys::message, text);
        NotificationCenter::shared().post(Notifications::newMessageNotificationKey, info);
    }

    // Hands out the commands recorded since the last call and empties both lists, so an
    // expectation covers one step. Origins have to be read before this call. engineCalls is left
    // alone and keeps growing through a test.
    QStringList take()
    {
        QStringList out = env->sent;
        env->sent.clear();
        env->origins.clear();
        return out;
    }

    // Has to stay above model: members are initialised in declaration order, and Model::create is
    // given this environment.
    std::shared_ptr<RecordingEnvironment> env;
    std::shared_ptr<Model> model;
    test::ConsoleCapture console;
};

TEST_F(HardwareModeModelTest, ShowsNoValueUntilTheDongleHasGivenIt)
{
    // Set before the model is created, because the title is checked without any notification in
    // between.
    env->connected = false;
    auto fresh = Model::create(env);
    EXPECT_EQ(fresh->powerHandledByTitle, "Disconnected");
    EXPECT_EQ(fresh->smartModePercentageText, "10% power drop");
    const auto shown = [](const Model& m) {
        return QStringList {m.hwFwVersion, m.powerThresholdText, m.remeasureTimeText, m.currentWh,
            m.powerInjectionAmountText, m.instantPowerText};
    };
    EXPECT_EQ(shown(*fresh), QStringList(6, QString()));
    // A refresh (the battery's state changed) makes up none of them either.
    fresh->refreshDisplayedValues();
    // After a refresh the instant power alone changes, to a placeholder; the other five stay empty
    // rather than showing a zero that the dongle did not report.
    EXPECT_EQ(shown(*fresh), QStringList({"", "", "", "", "", "..."}));

    // The versions show once the dongle has given both.
    reply("OK+HWVR:3.00");
    // One half of the pair is not enough: the hardware version has arrived, yet the text stays
    // empty until the firmware version completes it.
    runPending();
    EXPECT_EQ(fresh->hwFwVersion, "");
    reply("OK+FWVR:35");
    runPending();
    EXPECT_EQ(fresh->hwFwVersion, "HW:3.00/FW:35");

    // What the user set shows at once, before any reply.
    env->connected = true;
    auto set = Model::create(env);
    // Slider values are minutes here, so 30 reads 0h30m. An injection amount of 0 means that no
    // limit is set and reads "Not Set", not 0.00Wh.
    set->tempRemeasureTimeSliderValue = 30;
    set->commitRedeliveryTime();
    set->tempPowerInjectionSliderValue = 0;
    set->commitPowerInjection();
    EXPECT_EQ(set->remeasureTimeText, "0h30m");
    EXPECT_EQ(set->powerInjectionAmountText, "Not Set");
}

TEST_F(HardwareModeModelTest, AppearanceQueriesFollowTheFirmwareAndTheCapabilities)
{
    // The whole list is compared, so order and repeats count: AT+LPWR? and AT+INJP? go out twice
    // in one appearance when the mask has both sensor bits.
    model->onAppear();
    EXPECT_EQ(take(),
        QStringList({"AT+HWVR?", "AT+FWVR?", "AT+AUTO?", "AT+HLEN?", "AT+INJP?", "AT+LPWR?", "AT+HWSM?", "AT+LPWR?",
            "AT+RETR?", "AT+INJP?"}));

    // With an empty mask the retry time and the injection are not asked for; AT+CAPA? comes at the
    // end instead, to learn what the dongle has.
    env->capabilities = 0;
    model->onAppear();
    EXPECT_EQ(
        take(), QStringList({"AT+HWVR?", "AT+FWVR?", "AT+AUTO?", "AT+HLEN?", "AT+LPWR?", "AT+HWSM?", "AT+CAPA?"}));

    // Firmware 2 and 1.5 are not asked for AT+HLEN?, while the unknown version above was. The
    // reply has to be delivered before onAppear(), which chooses its queries by the version stored
    // so far.
    for (const char* firmware : {"OK+FWVR:2", "OK+FWVR:1.5"}) {
        reply(firmware);
        runPending();
        model->onAppear();
        EXPECT_FALSE(take().contains("AT+HLEN?")) << firmware;
    }

    // The screen's own appearance step asks for the activation once more, only with a link.
    model->checkHardwareModeStatus();
    // The loop's last take() emptied the log, so both queries come from this single call. Without
    // a link one of the two is still handed to the environment and the second is left out.
    EXPECT_EQ(take().count("AT+AUTO?"), 2);
    env->connected = false;
    model->checkHardwareModeStatus();
    EXPECT_EQ(take().count("AT+AUTO?"), 1);
}

TEST_F(HardwareModeModelTest, RepliesUpdateTheFieldsTheyName)
{
    // One reply, the field to read afterwards and its text. The readers bring switches, modes and
    // labels to a string so that one table can hold them.
    struct Case {
        const char* reply;
        std::function<QString(const Model&)> field;
        const char* expected;
    };
    const auto instant = [](const Model& m) { return m.instantPowerText; };
    const auto threshold = [](const Model& m) { return m.powerThresholdText; };
    // Joins mode and percentage, as one AT+HWSM reply can change both: 35 gives "smart:35".
    const auto mode = [](const Model& m) {
        return (m.hardwareLimiterMode == Model::HardwareLimiterMode::smart ? QStringLiteral("smart:")
                                                                           : QStringLiteral("basic:"))
            + QString::number(m.smartModePercentage);
    };
    const auto active = [](const Model& m) { return m.isHardwareLimiterActiveSwitch ? "on" : "off"; };
    const auto enabled = [](const Model& m) { return m.hardwareLimiterEnabledLabel; };
    const auto retry = [](const Model& m) { return m.remeasureTimeText; };
    const auto wh = [](const Model& m) { return m.currentWh; };
    const auto injection = [](const Model& m) { return m.powerInjectionAmountText; };
    // An empty expectation means the reply was ignored: a third part in STAT, a missing colon,
    // text for a number or an ERR prefix. 5.00/2.00 is volts times amperes, 10.00W. HWSM 3 is
    // raised to 5, while 1 and 51 leave the basic:10 a new model starts with. RETR 90 becomes
    // 1h30m.
    const Case cases[] = {
        {"OK+STAT:5.00/2.00", instant, "10.00W"},
        {"OK+STAT:5.00/2.00/1", instant, ""},
        {"OK+STAT:abc/2", instant, ""},
        {"OK+LPWR: 7.5 ", threshold, "Cuts off below 7.50W"},
        {"OK+LPWR:0", threshold, "Not Set"},
        {"OK+LPWR:x", threshold, ""},
        {"OK+LPWR 8", threshold, ""},
        {"OK+HWSM:0", mode, "basic:10"},
        {"OK+HWSM:3", mode, "smart:5"},
        {"OK+HWSM:35", mode, "smart:35"},
        {"OK+HWSM:1", mode, "basic:10"},
        {"OK+HWSM:51", mode, "basic:10"},
        {"OK+AUTO:1", active, "on"},
        {"OK+AUTO:0", active, "off"},
        {"OK+AUTO:true", active, "off"},
        {"OK+HLEN:1", enabled, "Enabled"},
        {"OK+HLEN:2", enabled, "Disabled"},
        {"OK+RETR:90", retry, "1h30m"},
        {"OK+RETR:0", retry, "Not Set"},
        {"OK+PWGA:12.5", wh, "12.5 Wh"},
        {"OK+INJP:1.25", injection, "Cuts off after: 1.25Wh"},
        {"OK+INJP:0", injection, "Not Set"},
        {"ERR+LPWR:9", threshold, ""},
    };
    // A new model for each case keeps a value from an earlier row from passing for the result of a
    // reply that was ignored.
    for (const Case& c : cases) {
        auto fresh = Model::create(env);
        reply(c.reply);
        runPending();
        EXPECT_EQ(c.field(*fresh), c.expected) << c.reply;
    }
}

TEST_F(HardwareModeModelTest, TwoRepliesInOneTurnAreBothRead)
{
    // Both are posted before anything is delivered. A model that kept just the latest message
    // until its next turn would lose the retry time.
    reply("OK+RETR:90");
    reply("OK+LPWR:5");
    runPending();
    EXPECT_EQ(model->remeasureTimeText, "1h30m");
    EXPECT_EQ(model->powerThresholdText, "Cuts off below 5.00W");
}

TEST_F(HardwareModeModelTest, ACapabilityReplyAsksForWhatTheDongleHas)
{
    for (const auto& [mask, expected] : std::vector<std::pair<std::int64_t, QStringList>> {
             {0x1000, {}}, {0x4, {"AT+LPWR?", "AT+RETR?"}}, {0x4004, {"AT+LPWR?", "AT+RETR?", "AT+INJP?"}}}) {
        // The mask is set in the environment as well as in the reply, because the model decides by
        // the recorded mask; the number in the message alone brings no queries, as the next test
        // shows.
        env->capabilities = mask;
        reply("OK+CAPA:" + QString::number(mask));
        runPending();
        EXPECT_EQ(take(), expected) << mask;
    }
}

// A screen shown before the mask has the current sensor asks for the mask; when the mask
// completes only later (its reply came before the engine recorded it), the next reply the dongle
// gives brings the sensor's values: the retry time shows without another appearance. Once per
// link.
TEST_F(HardwareModeModelTest, AMaskThatCompletesLateStillBringsTheSensorValues)
{
    env->capabilities = 0;
    model->onAppear();
    EXPECT_TRUE(take().contains("AT+CAPA?"));
    reply("OK+CAPA:16388"); // seen before the mask was recorded
    runPending();
    EXPECT_TRUE(take().isEmpty());
    // The mask is now complete but nothing announces it. The unrelated STAT reply is what makes
    // the model look again and send the three queries it could not send before.
    env->capabilities = 0x4004;
    reply("OK+STAT:5.00/0.00");
    runPending();
    EXPECT_EQ(take(), QStringList({"AT+LPWR?", "AT+RETR?", "AT+INJP?"}));
    EXPECT_EQ(model->instantPowerText, "0.00W");
    // Two more replies under the same mask must not repeat the queries; otherwise each answer
    // would set off another round of questions.
    reply("OK+RETR:30");
    reply("OK+STAT:5.00/0.00");
    runPending();
    EXPECT_EQ(model->remeasureTimeText, "0h30m");
    EXPECT_TRUE(take().isEmpty()) << "asked once";

    // A new link asks anew.
    NotificationCenter::shared().post(Notifications::peripheralDisconnected);
    runPending();
    reply("OK+STAT:5.00/0.00");
    runPending();
    EXPECT_EQ(take(), QStringList({"AT+LPWR?", "AT+RETR?", "AT+INJP?"}));
}

TEST_F(HardwareModeModelTest, CommitsClampTheirValues)
{
    // working is the raw slider position, a float that may lie outside the range; firmware is set
    // directly on the model because it decides the upper limit.
    struct Case {
        float working;
        const char* firmware;
        const char* sent;
    };
    // The fraction is cut, not rounded: 150.9 becomes 150. Firmware 1 stops at 99, firmware 10 at
    // 2000, and zero or a negative value is raised to 1 minute.
    for (const Case& c : {Case {150.9f, "10", "AT+RETR150"}, Case {150.9f, "1", "AT+RETR99"},
             Case {0, "10", "AT+RETR1"}, Case {-3, "10", "AT+RETR1"}, Case {5000, "10", "AT+RETR2000"}}) {
        model->firmwareVersion = c.firmware;
        model->tempRemeasureTimeSliderValue = c.working;
        model->commitRedeliveryTime();
        EXPECT_EQ(take(), QStringList {c.sent}) << c.working << " " << c.firmware;
    }

    // The percentage is kept within 5 to 50 and also loses its fraction: 3.7 gives 5, 72 gives 50,
    // 12.9 gives 12. The mode is still basic, so the value is stored without a command.
    for (const auto& [working, stored] : {std::pair {3.7f, 5}, std::pair {72.f, 50}, std::pair {12.9f, 12}}) {
        model->tempSmartModeSliderValue = working;
        model->commitSmartMode();
        EXPECT_EQ(model->smartModePercentage, stored);
    }
    EXPECT_TRUE(take().isEmpty()) << "basic mode sends no percentage";

    // This slider counts hundredths of a watt: 771 is sent as 7.71 and shown at once, without
    // waiting for a reply.
    model->tempPowerThresholdSliderValue = 771;
    model->commitPowerThreshold();
    EXPECT_EQ(take(), QStringList {"AT+LPWR7.71"});
    EXPECT_EQ(model->powerThresholdText, "Cuts off below 7.71W");

    env->connected = false;
    model->commitPowerThreshold();
    EXPECT_EQ(model->activeAlert, Model::AlertType::pleaseConnect);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(HardwareModeModelTest, PowerInjectionSendsItsSequenceAndReQueriesWhileTheLinkLasts)
{
    // Zero clears the limit with one command; none of the mode commands that accompany a real
    // amount go out.
    model->tempPowerInjectionSliderValue = 0;
    model->commitPowerInjection();
    EXPECT_EQ(take(), QStringList {"AT+INJP0.00"});

    env->pdSupply = true;
    model->tempPowerInjectionSliderValue = 1250;
    model->commitPowerInjection();
    // The amount comes last, after the commands that set up the mode; 1250 hundredths are sent as
    // 12.50.
    EXPECT_EQ(take(), QStringList({"AT+PDMO2", "AT+AUTO1", "AT+HLEN1", "AT+HWSM0", "AT+PLEN0", "AT+INJP12.50"}));
    EXPECT_EQ(model->powerInjectionAmountText, "Cuts off after: 12.50Wh");
    // AT+AUTO1 was sent, yet the shared active flag stays off: this path does not claim hardware
    // mode for the engine.
    EXPECT_FALSE(env->modeActive);

    // The two steps pin the first re-query to 1.5 s: nothing at 1.49 s, AT+HWSM? at 1.50 s. The
    // log is read directly because take() would clear the origins too.
    advance(1.49);
    EXPECT_TRUE(take().isEmpty());
    advance(0.01);
    EXPECT_EQ(env->sent, QStringList {"AT+HWSM?"});
    EXPECT_EQ(env->origins, QStringList {"commitPowerInjection_requery"});
    take();
    env->connected = false; // the link goes before 2.5 s
    advance(3);
    EXPECT_TRUE(take().isEmpty());

    // A released model sends nothing later.
    env->connected = true;
    // This commit schedules its re-queries afresh; the model is then released before they are due,
    // so a callback that kept it alive or used it afterwards would show up here.
    model->commitPowerInjection();
    take();
    model.reset();
    advance(4);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(HardwareModeModelTest, EnableSwitchSendsItsCommandsOrSnapsBack)
{
    env->capabilities = 0x5004;
    // The limiter counts as active, so switching it off also sends AT+AUTO0 after the two enable
    // commands.
    model->isHardwareLimiterActiveSwitch = true;
    model->toggleHardwareLimiterEnabled(false);
    EXPECT_EQ(take(), QStringList({"AT+HLEN0", "AT+PLEN0", "AT+AUTO0"}));
    EXPECT_EQ(model->hardwareLimiterEnabledLabel, "Disabled");

    // 0x4 lacks the 0x1000 bit. The refused request was for off, so the switch has to read on
    // again, and an alert tells why.
    env->capabilities = 0x4; // no limiter commands on this dongle
    model->toggleHardwareLimiterEnabled(false);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(model->isHardwareLimiterEnabledSwitch);
    EXPECT_EQ(model->activeAlert, Model::AlertType::notSupported);
}

TEST_F(HardwareModeModelTest, AnswersToEarlierTogglesDoNotFlipTheSwitchBack)
{
    env->capabilities = 0x5004;
    model->isHardwareLimiterEnabledSwitch = true;
    // On, off and on again quicker than the dongle answers: its answers come in the order sent.
    model->toggleHardwareLimiterEnabled(false);
    model->toggleHardwareLimiterEnabled(true);
    model->toggleHardwareLimiterEnabled(false);
    model->toggleHardwareLimiterEnabled(true);
    for (const char* answer : {"OK+HLEN:0", "OK+HLEN:1", "OK+HLEN:0"}) {
        reply(answer);
        runPending();
        EXPECT_TRUE(model->isHardwareLimiterEnabledSwitch) << answer;
    }
    reply("OK+HLEN:1");
    runPending();
    EXPECT_TRUE(model->isHardwareLimiterEnabledSwitch);

    // An answer lost on the way keeps the dongle's later word from counting only for a while.
    model->toggleHardwareLimiterEnabled(false);
    model->toggleHardwareLimiterEnabled(true);
    reply("OK+HLEN:0");
    runPending();
    EXPECT_TRUE(model->isHardwareLimiterEnabledSwitch);
    advance(30);
    reply("OK+HLEN:0");
    runPending();
    EXPECT_FALSE(model->isHardwareLimiterEnabledSwitch);
    EXPECT_EQ(model->hardwareLimiterEnabledLabel, "Disabled");
}

TEST_F(HardwareModeModelTest, ForcingTheLimiterOnEnablesItWithTheModeCommands)
{
    env->capabilities = 0x1004;
    // Starts from a disabled limiter, so forcing it on has to send the enabling commands too.
    // HWSM0 keeps basic mode, and unlike a power injection this sets the shared active flag.
    model->isHardwareLimiterEnabledSwitch = false;
    model->toggleHardwareLimiterActive(true);
    EXPECT_EQ(take(), QStringList({"AT+AUTO1", "AT+HLEN1", "AT+PLEN1", "AT+HWSM0", "AT+PLEN1"}));
    EXPECT_TRUE(env->modeActive);

    env->capabilities = 0;
    // The switch is already on, as after a user's flip; the refusal has to take it back, not just
    // show the popup.
    model->isHardwareLimiterActiveSwitch = true;
    model->toggleHardwareLimiterActive(true);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(model->showingCapabilityNotSupportedPopup);
    EXPECT_FALSE(model->isHardwareLimiterActiveSwitch);
}

TEST_F(HardwareModeModelTest, SwitchingOffGoesThroughTheRunningEngineAndReleasesALimiterOnlyTheDongleReported)
{
    // Without an engine the model releases the limiter itself.
    env->modeActive = true;
    model->toggleHardwareLimiterActive(false);
    EXPECT_EQ(take(), QStringList {"AT+AUTO0"});
    EXPECT_FALSE(env->modeActive);

    // With a running engine that knows nothing of an active limiter: nothing to release.
    env->engineRunning = true;
    model->toggleHardwareLimiterActive(false);
    EXPECT_TRUE(take().isEmpty());
    // engineCalls is not cleared between steps, so this exact list also shows that the earlier
    // switch-off without an engine made neither call.
    EXPECT_EQ(env->engineCalls, QStringList({"disable:hardwareModeToggle", "chargeAction"}));

    // The dongle says its limiter is on while the engine's flag is off: release it all the same.
    reply("OK+AUTO:1");
    runPending();
    model->toggleHardwareLimiterActive(false);
    EXPECT_EQ(env->origins, QStringList {"toggleHardwareLimiterActive"});
    EXPECT_EQ(take(), QStringList {"AT+AUTO0"});

    // The engine's own release is not doubled.
    env->modeActive = true;
    model->toggleHardwareLimiterActive(false);
    EXPECT_EQ(take(), QStringList {"AT+AUTO0"});
}

TEST_F(HardwareModeModelTest, ModeSelectionNeedsALinkAndSmartModeAPowerDeliverySupply)
{
    // No power-delivery supply: the mode stays basic, nothing is sent and a popup explains it.
    model->selectHardwareLimiterMode(Model::HardwareLimiterMode::smart);
    EXPECT_TRUE(model->showingSmartModeInfoPopup);
    EXPECT_EQ(model->hardwareLimiterMode, Model::HardwareLimiterMode::basic);
    EXPECT_TRUE(take().isEmpty());

    env->pdSupply = true;
    model->selectHardwareLimiterMode(Model::HardwareLimiterMode::smart);
    // HWSM carries the percentage in smart mode; 10 is the model's starting value.
    EXPECT_EQ(take(), QStringList({"AT+PLEN0", "AT+HWSM10"}));

    env->connected = false;
    model->selectHardwareLimiterMode(Model::HardwareLimiterMode::basic);
    EXPECT_EQ(model->activeAlert, Model::AlertType::pleaseConnect);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(HardwareModeModelTest, AccessChecksRaiseTheFirstFailingAlert)
{
    // The mask has 0x4 without 0x4000, which both the counter reset and the injection sheet need.
    // The counter text stays empty, since a refused reset must not show zero.
    env->capabilities = 0x4; // a current sensor, no injector
    model->resetPowerAccumulator();
    EXPECT_EQ(model->activeAlert, Model::AlertType::notSupported);
    EXPECT_EQ(model->currentWh, "");
    model->openPowerInjectionSheet();
    EXPECT_FALSE(model->showingSetPowerInjectionSheet);

    env->capabilities = 0;
    model->showRetryTimeSheet();
    EXPECT_EQ(model->activeAlert, Model::AlertType::hardwareLimitingNotAvailable);

    // The mask is still 0, so two checks would fail here; the alert shows that the link is tested
    // first.
    env->connected = false;
    model->openPowerInjectionSheet();
    EXPECT_EQ(model->activeAlert, Model::AlertType::pleaseConnect);
    EXPECT_TRUE(take().isEmpty());

    env->connected = true;
    env->capabilities = 0x4004;
    // The sheet's slider starts from the stored amount in hundredths: 1.25 Wh becomes 125.
    model->powerInjectionAmountValueInternal = 1.25;
    model->openPowerInjectionSheet();
    EXPECT_TRUE(model->showingSetPowerInjectionSheet);
    EXPECT_FLOAT_EQ(model->tempPowerInjectionSliderValue, 125.0f);
    model->resetPowerAccumulator();
    EXPECT_EQ(take(), QStringList {"AT+PWGA0"});
    EXPECT_EQ(model->currentWh, "0.00 Wh");
}

TEST_F(HardwareModeModelTest, TheEnginesActivationReportSetsTheSwitch)
{
    NotificationCenter::shared().post(replyNotifications::hardwareModeAutoStatusUpdate, {{"isActive", true}});
    runPending();
    EXPECT_TRUE(model->isHardwareLimiterActiveSwitch);
    EXPECT_EQ(model->powerHandledByTitle, "Active");
    // An integer 0 would switch the limiter off if it were converted to false. The payload has to
    // hold a real Boolean, so the earlier state stays.
    NotificationCenter::shared().post(replyNotifications::hardwareModeAutoStatusUpdate, {{"isActive", 0}});
    runPending();
    EXPECT_TRUE(model->isHardwareLimiterActiveSwitch) << "a non-Boolean payload changes nothing";
}

} // namespace
