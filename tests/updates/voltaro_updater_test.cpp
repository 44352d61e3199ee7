#include "fake_update_driver.h"
#include "support/virtual_time.h"
#include "updates/voltaro_updater.h"

#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"

#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

UpdateItem item(const QString& build, const QString& version)
{
    UpdateItem i;
    i.build = build;
    i.displayVersion = version;
    return i;
}

class UpdaterTest : public VirtualTimeTest {
protected:
    void make(QString runningBuild = QStringLiteral("105"))
    {
        UpdateHostCalls host;
        host.didChangeUpdate = [this](const UpdateStatus& s) { statuses.push_back(s); };
        host.notifyAboutUpdate = [this](const UpdateNotice& n) { notices.push_back(n); };
        host.restartBlockReason = [this] { return blockReason; };
        UpdateDesktopCalls desktop;
        desktop.isApplicationActive = [this] { return appActive; };
        desktop.activateApplication = [this] { ++activations; };
        desktop.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        desktop.showAlert = [this](const QString& m, const QString& t) { alerts.push_back(m + "|" + t); };
        updater = std::make_shared<VoltaroUpdater>(driver, std::move(runningBuild), host, desktop);
    }
    void start(QString runningBuild = QStringLiteral("105"))
    {
        make(std::move(runningBuild));
        updater->startUpdater();
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::optional<UpdateRecord> pending()
    {
        auto d = defaults().dictionaryForKey(UpdateDefaultsKeys::pending);
        return d ? std::optional(UpdateRecord::fromDictionary(*d)) : std::nullopt;
    }
    // Stages an install through the install-on-quit callback; the flag tells when it ran.
    void stageOnQuit(bool& installed)
    {
        ASSERT_TRUE(driver->d().willInstallOnQuit(item("106", "2.1"), [&installed] { installed = true; }));
    }

    std::shared_ptr<FakeUpdateDriver> driver = std::make_shared<FakeUpdateDriver>();
    std::shared_ptr<VoltaroUpdater> updater;
    std::vector<UpdateStatus> statuses;
    std::vector<UpdateNotice> notices;
    std::optional<QString> blockReason;
    bool appActive = false;
    int activations = 0;
    std::vector<QUrl> opened;
    QStringList alerts;
};

TEST_F(UpdaterTest, FirstStatusAfterStartUpAndAFailedStart)
{
    start();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], (UpdateStatus {true, false, "idle", std::nullopt, false}));

    // An updater that cannot start stays silent and ignores checks; a second start does nothing.
    auto failing = std::make_shared<FakeUpdateDriver>();
    failing->startFails = true;
    driver = failing;
    statuses.clear();
    start();
    updater->startUpdater();
    updater->checkForUpdates();
    EXPECT_EQ(failing->starts, 1);
    EXPECT_EQ(failing->checks, 0);
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(updater->started());
}

TEST_F(UpdaterTest, StartUpReconcilesThePendingRecord)
{
    struct Case {
        const char* name;
        QString recordBuild;
        std::optional<bool> attempted;
        QString phase;
        std::optional<QString> status;
        bool pendingKept;
        bool noticed;
    };
    const Case cases[] = {
        {"installed", "105", false, "updated", QStringLiteral("Voltaro updated to 2.1"), false, true},
        {"attempted newer build missing", "106", true, "error",
            QStringLiteral("The update didn’t finish. You can try again."), false, false},
        {"numeric comparison", "10", true, "error", QStringLiteral("The update didn’t finish. You can try again."),
            false, false},
        {"never attempted", "106", false, "idle", std::nullopt, false, false},
        {"older build", "104", true, "idle", std::nullopt, false, false},
        {"empty build", "", true, "idle", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        notices.clear();
        defaults().removeObject(UpdateDefaultsKeys::lastInstalled);
        UpdateRecord record {
            c.recordBuild, "2.1", QStringLiteral("https://voltaro.app/notes"), std::nullopt, c.attempted};
        defaults().set(UpdateDefaultsKeys::pending, record.toDictionary());
        start(QString::fromLatin1(c.name) == QLatin1String("numeric comparison") ? "9" : "105");
        EXPECT_EQ(updater->phase(), c.phase);
        EXPECT_EQ(updater->status(), c.status);
        EXPECT_EQ(pending().has_value(), c.pendingKept);
        EXPECT_EQ(notices.size(), c.noticed ? 1u : 0u);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back().phase, c.phase);
        if (c.noticed) {
            EXPECT_EQ(notices[0], (UpdateNotice {"105", "2.1", true, true}));
            EXPECT_EQ(updater->installedUpdate(), record);
            EXPECT_TRUE(statuses.back().releaseNotes);
            EXPECT_TRUE(defaults().dictionaryForKey(UpdateDefaultsKeys::lastInstalled).has_value());
        }
    }
}

TEST_F(UpdaterTest, UpdatesFoundByBackgroundAndByUserChecks)
{
    start();
    driver->d().updateFound(item("106", "2.1"));
    EXPECT_EQ(updater->phase(), "available");
    EXPECT_EQ(updater->status(), "Voltaro 2.1 is available.");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (UpdateNotice {"106", "2.1", false, false}));
    driver->d().didFinishUpdateCycle(std::nullopt);
    EXPECT_EQ(updater->phase(), "idle");

    updater->checkForUpdates();
    EXPECT_EQ(updater->phase(), "checking");
    EXPECT_EQ(driver->checks, 1);
    driver->d().updateFound(item("106", "2.1"));
    driver->d().willDownloadUpdate(item("106", "2.1"));
    EXPECT_EQ(updater->status(), "Downloading Voltaro 2.1…");
    EXPECT_EQ(notices.size(), 1u) << "a check the user started announces nothing";

    // The driver's own window shows scheduled finds only when they come up in focus or matter.
    EXPECT_FALSE(driver->d().shouldShowScheduledUpdate(item("106", "2.1"), false));
    EXPECT_TRUE(driver->d().shouldShowScheduledUpdate(item("106", "2.1"), true));
}

TEST_F(UpdaterTest, CycleErrorsByCode)
{
    start();
    struct Case {
        int code;
        QString phaseBefore;
        QString phase;
        std::optional<QString> status;
    };
    const Case cases[] = {
        {1001, "checking", "idle", QStringLiteral("No newer compatible update was found.")},
        {1001, "updated", "updated", QStringLiteral("kept")},
        {4007, "downloading", "idle",
            QStringLiteral("Installation was deferred. You can check again when you’re ready.")},
        {4008, "downloading", "idle",
            QStringLiteral("Installation was deferred. You can check again when you’re ready.")},
        {2, "downloading", "error", QStringLiteral("The update couldn’t finish. You can try again.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Reach the phase before through the public paths.
        defaults().set(UpdateDefaultsKeys::pending, UpdateRecord {"105", "kept"}.toDictionary());
        if (c.phaseBefore == "updated") {
            start();
            ASSERT_EQ(updater->phase(), "updated");
            defaults().set(UpdateDefaultsKeys::pending, UpdateRecord {"106", "2.1"}.toDictionary());
        } else {
            defaults().removeObject(UpdateDefaultsKeys::pending);
            start();
            driver->d().willDownloadUpdate(item("106", "2.1"));
            defaults().set(UpdateDefaultsKeys::pending, UpdateRecord {"106", "2.1"}.toDictionary());
        }
        driver->d().didFinishUpdateCycle(UpdateCycleError {c.code, "domain"});
        EXPECT_EQ(updater->phase(), c.phase);
        if (c.status == "kept")
            EXPECT_EQ(updater->status(), "Voltaro updated to kept");
        else
            EXPECT_EQ(updater->status(), c.status);
        EXPECT_FALSE(pending().has_value());
    }
}

TEST_F(UpdaterTest, ReleaseNotesRecordAndDisplay)
{
    const QString notes2000(2000, QLatin1Char('n'));
    struct Case {
        const char* name;
        QString notesUrl;
        QString format;
        QString description;
        QString fullUrl;
        std::optional<QString> notesURL;
        std::optional<QString> notesText;
    };
    const Case cases[] = {
        {"maker host", "https://voltaro.app/n", "", "", "", QStringLiteral("https://voltaro.app/n"), {}},
        {"www host, upper case", "HTTPS://WWW.Voltaro.app/n", "", "", "", QStringLiteral("https://www.voltaro.app/n"),
            {}},
        {"http refused", "http://voltaro.app/n", "", "", "", {}, {}},
        {"sub-domain refused", "https://cdn.voltaro.app/n", "", "", "", {}, {}},
        {"other host refused", "https://example.com/n", "", "", "", {}, {}},
        {"plain text of 2000", "", "plain-text", notes2000, "https://voltaro.app/full", {}, notes2000},
        {"2001 falls to full address", "", "plain-text", notes2000 + "x", "https://voltaro.app/full",
            QStringLiteral("https://voltaro.app/full"), {}},
        {"empty falls to full address", "", "plain-text", "", "https://voltaro.app/full",
            QStringLiteral("https://voltaro.app/full"), {}},
        {"html is not plain text", "", "html", "<p>x</p>", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateItem i = item("106", "2.1");
        i.releaseNotesURL = QUrl(c.notesUrl);
        i.descriptionFormat = c.format;
        i.itemDescription = c.description;
        i.fullReleaseNotesURL = QUrl(c.fullUrl);
        const UpdateRecord r = informationForUpdate(i);
        EXPECT_EQ(r.notesURL, c.notesURL);
        EXPECT_EQ(r.notesText, c.notesText);
    }

    // Shown from the installed record: the maker's address opens, text comes up in an alert.
    defaults().set(UpdateDefaultsKeys::lastInstalled,
        UpdateRecord {"104", "2.0", std::nullopt, QStringLiteral("Fixes.")}.toDictionary());
    start();
    updater->showReleaseNotes();
    EXPECT_EQ(alerts, QStringList {"What's new in Voltaro 2.0|Fixes."});
    EXPECT_EQ(activations, 1);
    defaults().set(UpdateDefaultsKeys::lastInstalled,
        UpdateRecord {"104", "2.0", QStringLiteral("https://voltaro.app/n")}.toDictionary());
    start();
    updater->showReleaseNotes();
    ASSERT_EQ(opened.size(), 1u);
    defaults().set(UpdateDefaultsKeys::lastInstalled, UpdateRecord {"104", "2.0"}.toDictionary());
    start();
    updater->showReleaseNotes();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(UpdaterTest, AutomaticRestartCountsDownThirtySecondsThenInstalls)
{
    driver->automatic = true;
    start();
    bool installed = false;
    stageOnQuit(installed);
    EXPECT_EQ(updater->phase(), "countdown");
    EXPECT_EQ(updater->status(), "Voltaro will restart in 30 s.");
    EXPECT_TRUE(updater->panel->visible);
    EXPECT_FALSE(updater->panel->key) << "the countdown panel must not take focus";
    EXPECT_EQ(updater->panel->buttonTitle, "Restart Now");
    EXPECT_EQ(pending()->attempted, false);

    advance(29);
    EXPECT_EQ(updater->status(), "Voltaro will restart in 1 s.");
    EXPECT_FALSE(installed);
    advance(1);
    EXPECT_TRUE(installed);
    EXPECT_EQ(updater->phase(), "restarting");
    EXPECT_EQ(pending()->attempted, true);
    EXPECT_FALSE(updater->hasRestartTimer());
    EXPECT_FALSE(updater->panel->visible);
}

TEST_F(UpdaterTest, WithoutAutomaticUpdatesItWaitsForTheUser)
{
    start();
    bool installed = false;
    stageOnQuit(installed);
    advance(120);
    EXPECT_FALSE(installed);
    EXPECT_EQ(updater->phase(), "ready");
    EXPECT_EQ(updater->status(), "Ready to install.");
    EXPECT_FALSE(updater->panel->visible);

    updater->checkForUpdates();
    EXPECT_EQ(driver->checks, 0) << "a staged install shows the panel instead of checking";
    EXPECT_TRUE(updater->panel->visible);
    EXPECT_TRUE(updater->panel->key);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(updater->panel->buttonEnabled);
    EXPECT_EQ(updater->panel->message,
        "Voltaro 2.1 is ready to install.\nThe update may also install when you quit Voltaro.");

    // Turning automatic updates on starts the countdown from the next evaluation.
    updater->setAutomaticUpdates(true);
    EXPECT_EQ(updater->status(), "Voltaro will restart in 30 s.");
}

TEST_F(UpdaterTest, ABlockReasonHoldsTheCountdownBack)
{
    driver->automatic = true;
    start();
    bool installed = false;
    stageOnQuit(installed);
    advance(10);
    blockReason = QStringLiteral("Waiting for Voltaro to disconnect.");
    advance(1);
    EXPECT_EQ(updater->phase(), "ready");
    EXPECT_EQ(updater->status(), blockReason);
    EXPECT_FALSE(updater->panel->visible) << "hidden while the application is not active";
    EXPECT_EQ(updater->panel->buttonTitle, "Install and Restart");
    EXPECT_FALSE(updater->panel->buttonEnabled);

    // The main button is refused while the reason holds.
    updater->restartNow();
    EXPECT_FALSE(installed);
    EXPECT_EQ(updater->status(), blockReason);

    blockReason.reset();
    advance(1);
    EXPECT_EQ(updater->status(), "Voltaro will restart in 30 s.") << "a full new countdown";
    EXPECT_TRUE(updater->panel->visible);
    advance(30);
    EXPECT_TRUE(installed);
}

TEST_F(UpdaterTest, LaterSnoozesForAnHour)
{
    driver->automatic = true;
    start();
    bool installed = false;
    stageOnQuit(installed);
    advance(5);
    updater->restartLater();
    EXPECT_FALSE(updater->panel->visible);
    EXPECT_EQ(updater->status(), "Automatic restart was postponed.");
    advance(3599);
    EXPECT_EQ(updater->status(), "Automatic restart was postponed.");
    EXPECT_FALSE(installed);
    advance(1);
    EXPECT_EQ(updater->status(), "Voltaro will restart in 30 s.");
    EXPECT_TRUE(updater->panel->visible);
    advance(30);
    EXPECT_TRUE(installed);
}

TEST_F(UpdaterTest, AClockJumpRestartsTheCountdown)
{
    driver->automatic = true;
    start();
    bool installed = false;
    stageOnQuit(installed);
    advance(20);
    runtime().suspend(600); // sleep: the wall clock moves, uptime does not
    advance(1);
    EXPECT_EQ(updater->phase(), "ready");
    EXPECT_FALSE(updater->panel->visible);
    advance(1);
    EXPECT_EQ(updater->status(), "Voltaro will restart in 30 s.");
    EXPECT_TRUE(updater->panel->visible);
    advance(20);
    EXPECT_FALSE(installed);

    // A wall clock set back so that two ticks lie exactly 4 s apart is no jump; 5 s is one.
    runtime().setNow(Clock::now().addingTimeInterval(-5));
    advance(1);
    EXPECT_EQ(updater->status(), "Voltaro will restart in 9 s.");
    runtime().setNow(Clock::now().addingTimeInterval(-6));
    advance(1);
    EXPECT_EQ(updater->phase(), "ready");
    EXPECT_FALSE(installed);
}

TEST_F(UpdaterTest, StagingTwiceKeepsOneTimerAndTerminationMarksTheAttempt)
{
    start();
    bool first = false;
    bool second = false;
    ASSERT_TRUE(driver->d().willInstallOnQuit(item("106", "2.1"), [&first] { first = true; }));
    blockReason = QStringLiteral("Waiting for you to finish in Voltaro.");
    ASSERT_TRUE(driver->d().shouldPostponeRelaunch(item("107", "2.2"), [&second] { second = true; }));
    EXPECT_TRUE(updater->hasRestartTimer());
    EXPECT_EQ(pending()->build, "107");
    statuses.clear();
    advance(5);
    EXPECT_EQ(statuses.size(), 5u) << "one tick timer: one evaluation a second";

    updater->appWillTerminate();
    EXPECT_EQ(pending()->attempted, true);

    blockReason.reset();
    updater->restartNow();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);

    // Without a block reason the relaunch is not postponed at all.
    EXPECT_FALSE(driver->d().shouldPostponeRelaunch(item("108", "2.3"), [] {}));
    // A failed cycle drops a staged install; restartNow then does nothing.
    bool third = false;
    ASSERT_TRUE(driver->d().willInstallOnQuit(item("108", "2.3"), [&third] { third = true; }));
    driver->d().didFinishUpdateCycle(UpdateCycleError {4007, "d"});
    EXPECT_FALSE(updater->isInstallStaged());
    EXPECT_FALSE(updater->hasRestartTimer());
    updater->restartNow();
    EXPECT_FALSE(third);
}

} // namespace
} // namespace voltaro::test
