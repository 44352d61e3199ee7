// Opening the firmware screen: one screen at a time, retries while there is no window, automatic
// openings that check out of sight first, and the notification of one that wants to be seen.
#include "fake_firmware_services.h"
#include "support/virtual_time.h"
#include "ui/firmware/firmware_update_presentation.h"
#include "ui/firmware/firmware_update_view_model.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Dismissing only flips the flag and does not call the model's onClose, so a test that wants the
// model to close calls onClose itself.
class FakeHandle : public FirmwareScreenHandle {
public:
    bool isShown() const override { return shown; }
    void dismiss() override { shown = false; }
    bool shown = true;
};

// Adds one model and one handle per presentation, so the size of models is the number of screens
// opened so far, closed ones included. The shared pointers keep those models alive after the
// presentation has let go of them.
class FakeHost : public FirmwareScreenHost {
public:
    bool hasWindow() const override { return window; }
    bool windowVisible() const override { return visible; }
    void raiseWindow() override { ++raised; }
    std::shared_ptr<FirmwareScreenHandle> present(std::shared_ptr<FirmwareUpdateViewModel> model) override
    {
        models.push_back(model);
        handles.push_back(std::make_shared<FakeHandle>());
        return handles.back();
    }
    void notify(const QString& body) override { notifications.append(body); }

    bool window = true;
    bool visible = true;
    int raised = 0;
    std::vector<std::shared_ptr<FirmwareUpdateViewModel>> models;
    std::vector<std::shared_ptr<FakeHandle>> handles;
    QStringList notifications;
};

class FirmwarePresentationTest : public test::VirtualTimeTest {
protected:
    ~FirmwarePresentationTest() override
    {
        // The host's models go first, then the presentation, so neither holds a model any longer
        // when the clock moves on and the remaining tasks end.
        host->models.clear();
        presentation.reset();
        advance(60);
    }
    // Uses the update-mode path because it is short: 0.5 s of scan and 0.3 s for the recovery
    // release, so the 3 s the tests advance are enough.
    void offerARelease()
    {
        services->interrupted = FirmwareUpdateChecker::Interrupted {
            QUuid::createUuid(), QLatin1Char('P'), QStringLiteral("C4:7F:51:00:12:34"), 33, {}, true};
        services->recovery
            = OtaServer::Release {7, 40, QLatin1Char('P'), 1024, QStringLiteral("ab"), QStringLiteral("https://x"), {}};
    }

    std::shared_ptr<test::FakeFirmwareServices> services = std::make_shared<test::FakeFirmwareServices>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FirmwareUpdatePresentation> presentation
        = std::make_shared<FirmwareUpdatePresentation>(services, host);
};

TEST_F(FirmwarePresentationTest, TwoManualRequestsShowOneScreenWhoseCheckStartsOnceItIsShown)
{
    presentation->showFirmwareUpdate(false);
    presentation->showFirmwareUpdate(false); // both pass before the first presentation
    runPending();
    ASSERT_EQ(host->models.size(), 1U);
    EXPECT_EQ(host->raised, 1) << "a manual request shows and raises the window";
    EXPECT_EQ(host->models[0]->look.get(), FirmwareUpdateViewModel::Look::busy) << "checking";
    presentation->showFirmwareUpdate(false);
    runPending();
    EXPECT_EQ(host->models.size(), 1U) << "the screen is shown: nothing more";

    // Stands for the screen asking to be closed. The presentation forgets it at once, and the next
    // request builds a new model instead of being dropped.
    host->models[0]->onClose();
    EXPECT_FALSE(presentation->isScreenShown());
    presentation->showFirmwareUpdate(false);
    runPending();
    EXPECT_EQ(host->models.size(), 2U);
}

// Tries fall at 0, 0.5 and so on up to 5.0 s, which makes eleven, numbered 0 to 10. A window that
// appears at 4.9 s is caught by the last try; one that appears at 5.2 s comes too late, however
// long the test then waits.
TEST_F(FirmwarePresentationTest, WithoutAWindowARequestIsTriedEveryHalfSecondUpToTheEleventhTry)
{
    host->window = false;
    presentation->showFirmwareUpdate(false);
    advance(4.9);
    host->window = true;
    advance(0.3);
    EXPECT_EQ(host->models.size(), 1U) << "the window came within the tries";

    host->models[0]->onClose();
    host->window = false;
    presentation->showFirmwareUpdate(false);
    advance(5.2);
    host->window = true;
    advance(5);
    EXPECT_EQ(host->models.size(), 1U) << "given up after attempt 10";
}

TEST_F(FirmwarePresentationTest, AnAutomaticOpeningWithNothingToShowShowsNothingAndLetsTheNextOneIn)
{
    presentation->showFirmwareUpdate(true);
    runPending();
    ASSERT_TRUE(presentation->pendingAutomaticFirmwareUpdate());
    // Made while the first automatic check is still out of sight. Neither request puts up a
    // screen, and the pending one is gone once its 2.5 s scan has found nothing.
    presentation->showFirmwareUpdate(true);
    runPending();
    advance(10); // no dongle known: closed quietly
    EXPECT_TRUE(host->models.empty());
    EXPECT_FALSE(presentation->pendingAutomaticFirmwareUpdate());
    presentation->showFirmwareUpdate(true);
    runPending();
    EXPECT_TRUE(presentation->pendingAutomaticFirmwareUpdate()) << "a later automatic check is not blocked";
    advance(10);
}

TEST_F(FirmwarePresentationTest, AnAutomaticCheckThatFindsAReleaseIsShownAsItLeftTheScreen)
{
    offerARelease();
    presentation->showFirmwareUpdate(true);
    advance(3);
    ASSERT_EQ(host->models.size(), 1U);
    EXPECT_EQ(host->raised, 0) << "not raised unasked";
    EXPECT_EQ(host->models[0]->action.get()->label, QStringLiteral("Update now"));
    EXPECT_FALSE(presentation->pendingAutomaticFirmwareUpdate());
    advance(5);
    EXPECT_EQ(host->models[0]->action.get()->label, QStringLiteral("Update now")) << "not checked a second time";
}

TEST_F(FirmwarePresentationTest, OutOfSightAnAutomaticFindingIsNotifiedAndShownWhenTheNotificationIsClicked)
{
    offerARelease();
    // The window exists but cannot be seen, so the finished model is kept in waitingForAttention
    // instead of being presented, and its status line becomes the text of the notification.
    host->visible = false;
    presentation->showFirmwareUpdate(true);
    advance(3);
    EXPECT_TRUE(host->models.empty());
    ASSERT_EQ(host->notifications.size(), 1);
    EXPECT_EQ(host->notifications[0], presentation->waitingForAttention()->status.get());

    // With a model waiting, an automatic request presents that model, even though the window still
    // counts as not visible. No time is advanced afterwards, so the label must come from the check
    // already made.
    presentation->showFirmwareUpdate(true); // the click on the notification
    runPending();
    ASSERT_EQ(host->models.size(), 1U);
    EXPECT_EQ(host->models[0]->action.get()->label, QStringLiteral("Update now"));
    EXPECT_FALSE(presentation->waitingForAttention());
}

} // namespace
} // namespace voltaro
