// The update run from the screen: its states, its three ends, the refusal of a second run and the
// progress it logs, in virtual time against fake services.
#include "common/log_capture.h"
#include "fake_firmware_services.h"
#include "ota/firmware_update_text.h"
#include "support/virtual_time.h"
#include "ui/firmware/firmware_update_view_model.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using Look = FirmwareUpdateViewModel::Look;
using Stage = VoltaroDfuUpdater::Stage;

// The last twelve hex digits, C47F51001234, are kMac without its colons, so both constants stand
// for one dongle. Keep them in step: a finished run clears the release under the MAC and gives the
// dongle back by the address.
const QString kAddress = QStringLiteral("00000000-0000-4000-8000-C47F51001234");
const QString kMac = QStringLiteral("C4:7F:51:00:12:34");

// The members are filled by position, so a change in their order changes what these values mean.
// The 40 is the version the expected texts are built from: done(40) after a full run,
// readyWithCurrent(40, 35) after a stop.
OtaServer::Release release40()
{
    return OtaServer::Release {
        7, 40, QLatin1Char('P'), 1024, QStringLiteral("ab"), QStringLiteral("https://x/y.bin"), {}};
}

// Waiting is virtual here: a run moves on when a test calls advance(), so the seconds in the tests
// are positions on the fake services' schedule and must change together with it.
class FirmwareRunTest : public test::VirtualTimeTest {
protected:
    FirmwareRunTest()
    {
        model = FirmwareUpdateViewModel::create(services);
        model->onClose = [this] { ++closes; };
    }
    ~FirmwareRunTest() override
    {
        // Whether an update runs is known across all models, so a run left over would get the next
        // test's run refused. The model goes first, then 120 virtual seconds let queued work end
        // while services and log, being members, still exist.
        model.reset();
        advance(120);
    }
    // The 35 is the version the dongle has before the update. The run is started directly, without
    // the check that would normally find the release.
    void start() { model->startUpdate(kMac, 35, release40(), kAddress); }
    int logLines(const QString& text) const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.contains(text) ? 1 : 0;
        return n;
    }

    // Declared first and therefore destroyed last, so it still captures what the model and the
    // services log while they go.
    test::LogCapture log;
    std::shared_ptr<test::FakeFirmwareServices> services = std::make_shared<test::FakeFirmwareServices>();
    std::shared_ptr<FirmwareUpdateViewModel> model;
    int closes = 0;
};

TEST_F(FirmwareRunTest, ASuccessfulRunShowsEachStageClearsTheReleaseGivesTheDongleBackAndReportsOk)
{
    services->stored = release40();
    start();
    EXPECT_TRUE(FirmwareUpdateViewModel::updateRunning());
    // The run counts as running as soon as startUpdate returns, but its first state needs a turn
    // of the queue, which these 10 ms give it.
    advance(0.01);
    EXPECT_EQ(model->look.get(), Look::busy);
    EXPECT_TRUE(model->updating.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Downloading the update…"));
    EXPECT_EQ(model->hint.get(), QStringLiteral("Keep the computer close to the Voltaro."));
    EXPECT_EQ(model->progress.get(), 0.0);
    EXPECT_EQ(services->releases, 0) << "the dongle is taken only after the download";

    advance(1.6); // downloaded, released, connecting
    EXPECT_EQ(services->releases, 1);
    EXPECT_EQ(model->status.get(), QStringLiteral("Connecting to the Voltaro…"));
    advance(1.0);
    EXPECT_EQ(model->status.get(), QStringLiteral("Getting the Voltaro ready…"));
    // The clock now stands at 0.01 + 1.6 + 1.0 + 3.0 = 5.61 s, the point where the fake transfer
    // is half way.
    advance(3.0); // 50 of 100 blocks
    EXPECT_EQ(model->look.get(), Look::moving);
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::sending(50));
    // An empty progress would read as -1 here and fail the check, where a plain dereference would
    // be undefined.
    EXPECT_DOUBLE_EQ(model->progress.get().value_or(-1), 0.5);
    EXPECT_EQ(model->hint.get(), QStringLiteral("Keep the computer close to the Voltaro.")) << "the hint stays";

    advance(30);
    EXPECT_EQ(model->look.get(), Look::done);
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::done(40));
    EXPECT_FALSE(model->hint.get());
    EXPECT_FALSE(model->progress.get());
    EXPECT_FALSE(model->updating.get());
    EXPECT_FALSE(FirmwareUpdateViewModel::updateRunning());
    EXPECT_EQ(services->cleared, QStringList {kMac});
    ASSERT_EQ(services->restores.size(), 1U);
    EXPECT_EQ(services->restores[0], QUuid::fromString(kAddress));
    // A report is recorded as the result, a bar and the detail. Success has no detail, so nothing
    // follows the bar; compare "failed|bad CRC" below.
    EXPECT_EQ(services->reports, QStringList {QStringLiteral("ok|")});
    EXPECT_EQ(services->updatedAddress, kAddress);
    EXPECT_TRUE(log.contains(QStringLiteral("Firmware update: finished, ok")));
    EXPECT_TRUE(log.contains(QStringLiteral("Firmware update: connecting to ")));
    ASSERT_TRUE(model->action.get());
    model->action.get()->run();
    EXPECT_EQ(closes, 1);
}

TEST_F(FirmwareRunTest, ASecondRunIsRefusedWhileOneIsUnderWay)
{
    start();
    advance(0.5);
    // The second model is a separate object, so the refusal has to come from state that both share
    // and not from a member of the first.
    auto second = FirmwareUpdateViewModel::create(services);
    second->startUpdate(kMac, 35, release40(), kAddress);
    EXPECT_EQ(second->look.get(), Look::busy);
    EXPECT_EQ(second->status.get(), QStringLiteral("An update is already running. Please wait for it to finish."));
    EXPECT_EQ(second->action.get()->label, QStringLiteral("Close"));
    EXPECT_TRUE(log.contains(QStringLiteral("another update is already running, not starting a second one")));
    advance(60);
    EXPECT_EQ(model->look.get(), Look::done) << "the first run ends as usual";
    // One release of the dongle in total shows that the refused run did not touch it.
    EXPECT_EQ(services->releases, 1);
}

TEST_F(FirmwareRunTest, AStopDuringTheTransferEndsWithTheOfferAgainAndReportsTheStop)
{
    services->stored = release40();
    start();
    // Four seconds lie between the preparation seen at 2.61 s and the half-way point at 5.61 s of
    // the successful run, so the stop meets a transfer under way.
    advance(4.0); // transferring
    EXPECT_EQ(model->look.get(), Look::moving);
    model->cancelTask();
    advance(1);
    // A stop by the user is no failure on the screen: the look is idle and there are no details,
    // although the report below says failed.
    EXPECT_EQ(model->look.get(), Look::idle);
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::readyWithCurrent(40, 35));
    EXPECT_EQ(model->action.get()->label, QStringLiteral("Try again"));
    EXPECT_FALSE(model->hint.get());
    EXPECT_FALSE(model->details.get());
    EXPECT_FALSE(model->updating.get());
    EXPECT_FALSE(FirmwareUpdateViewModel::updateRunning());
    EXPECT_EQ(services->restores.size(), 1U);
    EXPECT_TRUE(services->stored) << "the release stays on offer";
    // The report gets one more second of its own, since it may leave after the screen has settled.
    advance(1);
    EXPECT_EQ(services->reports, QStringList {QStringLiteral("failed|stopped by the user")})
        << "the report goes although the run was stopped";
    EXPECT_TRUE(log.contains(QStringLiteral("Firmware update: finished, failed: stopped by the user")));
}

TEST_F(FirmwareRunTest, ErrorsOfTheDownloadAndOfTheProcedure)
{
    // A download error: the dongle was never taken, so nothing is given back.
    services->image = OadError(OadError::Case::invalidImage, QStringLiteral("bad CRC")).toError();
    start();
    advance(5);
    EXPECT_EQ(model->look.get(), Look::failed);
    // The expected sentence is built from an error with no detail, which shows that the status
    // depends on the case alone; the detail "bad CRC" goes to the details row.
    EXPECT_EQ(model->status.get(), OadError(OadError::Case::invalidImage, {}).userMessage());
    EXPECT_EQ(model->hint.get(),
        QStringLiteral(
            "You can try again. Until an update finishes, the Voltaro waits for it and keeps the power on."));
    EXPECT_EQ(model->details.get(), QStringLiteral("bad CRC"));
    EXPECT_EQ(model->action.get()->label, QStringLiteral("Try again"));
    EXPECT_EQ(services->releases, 0);
    EXPECT_TRUE(services->restores.empty());
    EXPECT_EQ(services->reports, QStringList {QStringLiteral("failed|bad CRC")});

    // Any other error of the procedure reads as the server sentence, with its printed form.
    services->image = QByteArray(64, 'x');
    // The download now succeeds and the procedure itself fails, so this time the dongle has been
    // taken and one restore is expected.
    services->outcome = Error(ErrorKind::Failed, QStringLiteral("boom"));
    start();
    advance(30);
    EXPECT_EQ(
        model->status.get(), QStringLiteral("Could not reach the update server. Check your internet connection."));
    EXPECT_EQ(model->details.get(), Error(ErrorKind::Failed, QStringLiteral("boom")).description());
    EXPECT_EQ(services->restores.size(), 1U);
    model->action.get()->run(); // "Try again" checks the dongle from the start
    // No time passes between the click and this line, so the check has to set its first status
    // before run() returns.
    EXPECT_EQ(model->status.get(), QStringLiteral("Connecting to the Voltaro…"));

    // Hidden, an error closes the model quietly.
    auto hidden = FirmwareUpdateViewModel::create(services);
    int hiddenCloses = 0;
    // This flag makes the difference to the two failures above: a model opened automatically
    // closes itself on an error and logs the reason instead of showing it.
    hidden->openedAutomatically = true;
    hidden->onClose = [&] { ++hiddenCloses; };
    services->image = OadError(OadError::Case::server, QStringLiteral("down")).toError();
    hidden->startUpdate(kMac, 35, release40(), kAddress);
    advance(5);
    EXPECT_EQ(hiddenCloses, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("background check failed: down; not showing the popup")));
}

TEST_F(FirmwareRunTest, ProgressGoesToTheScreenEveryTimeAndToTheLogOncePerTenth)
{
    // The rows run one after another on the same model, so each stage has to set status, progress
    // and look itself. A total of 0 must give 0 and not divide. 999 of 1000 reads as 99 %, rounded
    // down, while the progress keeps 0.999.
    struct Case {
        Stage stage;
        int done, total;
        QString status;
        double progress;
        Look look;
    } cases[] = {
        {Stage::transferring, 0, 0, FirmwareUpdateText::sending(0), 0.0, Look::moving},
        {Stage::transferring, 999, 1000, FirmwareUpdateText::sending(99), 0.999, Look::moving},
        {Stage::checking, 0, 0, QStringLiteral("Checking the Voltaro…"), 0.0, Look::busy},
        {Stage::restarting, 0, 0, QStringLiteral("Restarting the Voltaro…"), 1.0, Look::busy},
        {Stage::done, 0, 0, QStringLiteral("Checking the new version…"), 1.0, Look::busy},
    };
    for (const auto& c : cases) {
        model->applyStage(c.stage, c.done, c.total);
        EXPECT_EQ(model->status.get(), c.status);
        EXPECT_DOUBLE_EQ(model->progress.get().value_or(-1), c.progress);
        EXPECT_EQ(model->look.get(), c.look);
    }

    // Multiples of 37 go from 74 to 111 of 1000, so 10 % is passed without being hit. The log line
    // still has to name the full tenth.
    services->blocks = 1000;
    services->blocksPerTenth = 37; // reports that do not fall on tenths
    start();
    advance(200);
    EXPECT_EQ(model->look.get(), Look::done);
    // The word before the number keeps the counts apart: "transferring 0%" is not found inside
    // "transferring 10%". The tenths from 0 to 90 must each appear once, neither skipped nor
    // repeated.
    for (int tenth = 0; tenth < 10; ++tenth)
        EXPECT_EQ(logLines(QStringLiteral("Firmware update: transferring %1% (attempt 1)").arg(tenth * 10)), 1)
            << tenth;
    EXPECT_EQ(logLines(QStringLiteral("Firmware update: connecting (attempt 1)")), 1);
}

TEST_F(FirmwareRunTest, ARunWhoseModelIsGoneBeforeItBeginsLetsTheNextOneStart)
{
    start();
    model.reset(); // the screen went before the run's first turn
    advance(1);
    EXPECT_FALSE(FirmwareUpdateViewModel::updateRunning());
    auto next = FirmwareUpdateViewModel::create(services);
    next->startUpdate(kMac, 35, release40(), kAddress);
    advance(0.01);
    // Had the lost run kept its mark, this model would show the sentence about an update already
    // running.
    EXPECT_EQ(next->status.get(), QStringLiteral("Downloading the update…"));
    advance(60);
}

} // namespace
} // namespace voltaro
