// The charge history sheet's texts, refreshes and rows, on a real event store in a temporary folder.
#include "history/charge_event_store.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"
#include "ui/history/charge_history_model.h"
#include "ui/history/charge_history_sheet.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace voltaro {
namespace {

using Model = ChargeHistoryModel;

// Runs on virtual time: events are stamped with Clock::now() and advance() moves that clock, so
// durations come out exact and no test waits. The clock times expected below count from a start at
// 10:00 local.
class ChargeHistoryTest : public test::VirtualTimeTest {
protected:
    // Pending work runs before this returns, so a test can check an open sheet right after
    // recording. The 80 is the same for every event; only kind, level and low power vary.
    void record(ChargeEventKind kind, int level, bool lowPower = false)
    {
        store.record(Clock::now(), kind, level, 80, lowPower);
        runPending();
    }
    // The locale's short time; "10:00", never "10:00:00".
    QString time(int hour, int minute) const
    {
        // The expected text is built from the locale's own format, so the tests do not depend on a
        // 12 or 24 hour clock.
        QString format = QLocale().timeFormat(QLocale::ShortFormat);
        format.remove(QStringLiteral(":ss"));
        return QLocale().toString(QTime(hour, minute), format);
    }

    ChargeEventStore store {tempPath(), UserDefaults::standard()};
};

TEST_F(ChargeHistoryTest, DurationsCountsLevelsAndMeasurements)
{
    struct Duration {
        double seconds;
        const char* text;
    } durations[] = {{0, "1m"}, {59, "1m"}, {3599, "59m"}, {3600, "1h"}, {5400, "1h 30m"}, {7260, "2h 1m"}};
    // Minutes are cut, not rounded: 3599 s is 59.98 minutes and reads "59m", not "1h". Anything
    // below a minute is raised to "1m", and a full hour drops its minutes.
    for (const auto& d : durations)
        EXPECT_EQ(Model::durationText(d.seconds), QLatin1String(d.text)) << d.seconds;
    // As a reader says them: in words, rounded as shown.
    const Duration spoken[] = {
        {0, "1 minute"}, {150, "2 minutes"}, {3600, "1 hour"}, {5400, "1 hour 30 minutes"}, {7260, "2 hours 1 minute"}};
    // 150 s is two and a half minutes and is cut to "2 minutes", as in the short form. Each unit
    // takes its own singular, so 7260 s gives "2 hours 1 minute".
    for (const auto& d : spoken)
        EXPECT_EQ(Model::spokenDurationText(d.seconds), QLatin1String(d.text)) << d.seconds;
    // Only a count of one is singular; zero takes the plural.
    EXPECT_EQ(Model::countText(1, true), QStringLiteral("1 charge"));
    EXPECT_EQ(Model::countText(0, false), QStringLiteral("0 discharges"));

    ChargeSession session;
    struct Level {
        std::optional<std::int64_t> start, end;
        QString text;
    } levels[] = {{40, 80, QStringLiteral("40% \u2192 80%")}, {40, std::nullopt, QStringLiteral("from 40%")},
        {std::nullopt, 80, QStringLiteral("to 80%")}, {std::nullopt, std::nullopt, QString()}};
    for (const auto& l : levels) {
        // One session serves all four cases, so both levels are set each time, including back to
        // nullopt; otherwise a level from the case before would leak into the text.
        session.startLevel = l.start;
        session.endLevel = l.end;
        EXPECT_EQ(Model::levelText(session), l.text);
    }

    ChargeSessionStats stats;
    stats.samples = 12;
    stats.avgVolts = 5.04;
    stats.avgAmps = 1.5;
    stats.avgTempC = 36.5;
    stats.maxTempC = 41.2;
    stats.thermalState = 4;
    stats.healthPct = 87.4;
    stats.healthSource = ChargeHealthSource::user;
    stats.healthStatus = QStringLiteral("good condition");
    const auto rows = Model::measurementRows(stats);
    ASSERT_EQ(rows.size(), 5U);
    // 5.04 V times 1.5 A is 7.56 W, shown as 7.6. Multiplying the shown 5.0 V instead would give
    // 7.5.
    EXPECT_EQ(rows[0].value, QStringLiteral("5.0 V \u00B7 1.50 A (7.6 W)")) << "the product of the unrounded values";
    // The half goes up: 36.5 is shown as 37, while 41.2 becomes 41.
    EXPECT_EQ(rows[1].value, QStringLiteral("37 °C average, 41 °C max"));
    EXPECT_EQ(rows[2].value, QStringLiteral("Not available"));
    // 87.4 is shown without decimals, the user source adds the words in brackets, and the status
    // text gets capital initials.
    EXPECT_EQ(rows[3].value, QStringLiteral("87% (entered by you) \u00B7 Good Condition"));
    EXPECT_EQ(rows[4].value, QStringLiteral("12"));
    // Stats without measurements still yield their rows at the same positions, with a text in
    // place of the value, so a row can be found by its index.
    const auto empty = Model::measurementRows(ChargeSessionStats {});
    EXPECT_EQ(empty[0].value, QStringLiteral("Not available"));
    EXPECT_EQ(empty[3].value, QStringLiteral("Not available"));
}

// The summary's two tiles along one history: each count with its time in the last 24 hours, and a
// count of none with no time at all (not the minute a short time is shown as).
TEST_F(ChargeHistoryTest, TheSummaryGivesATimeOnlyToWhatItCounts)
{
    // One step records its event, if it has one, and then lets "then" seconds pass before the
    // summary is read. An empty event means that only time goes by.
    struct Step {
        const char* what;
        std::optional<ChargeEventKind> event;
        double then;
        const char *charges, *chargeTime, *discharges, *dischargeTime;
    };
    // 630 s and 330 s are cut to 10 and 5 minutes. After 25 more hours the charge, which ended 25
    // h 5 m 30 s ago, has left the 24 hour window. The discharge began at that same moment but
    // still runs, so it stays counted, with only the 24 hours inside the window.
    const Step steps[] = {
        {"charging for 10 minutes", ChargeEventKind::chargingStarted, 630, "1 charge", "10m", "0 discharges", ""},
        {"then 5 minutes on battery", ChargeEventKind::chargingStopped, 330, "1 charge", "10m", "1 discharge", "5m"},
        {"the charge a day ago", std::nullopt, 25 * 3600, "0 charges", "", "1 discharge", "24h"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.event)
            record(*step.event, 50);
        advance(step.then);
        // A new model for each step takes its window at the present time; one kept from the step
        // before would need a refresh() first.
        Model model(store);
        EXPECT_EQ(model.chargeCountText(), QLatin1String(step.charges));
        EXPECT_EQ(model.chargeDurationText(), QLatin1String(step.chargeTime));
        EXPECT_EQ(model.dischargeCountText(), QLatin1String(step.discharges));
        EXPECT_EQ(model.dischargeDurationText(), QLatin1String(step.dischargeTime));
    }
}

TEST_F(ChargeHistoryTest, AnOngoingChargeAndASessionOverMidnightReadAsTheirDay)
{
    // 10:00 local: charging starts at 40 %; 11:30 now.
    record(ChargeEventKind::chargingStarted, 40);
    advance(5400);
    Model model(store);
    auto sessions = model.sessions();
    ASSERT_FALSE(sessions.empty());
    // Sessions are listed newest first, so the running one is in front. This reference points into
    // the local list and must not be used after sessions is assigned again below.
    const ChargeSession& ongoing = sessions.front();
    EXPECT_TRUE(ongoing.isOngoing());
    EXPECT_EQ(model.titleText(ongoing), QStringLiteral("Charging"));
    EXPECT_EQ(model.durationText(ongoing), QStringLiteral("1h 30m"));
    EXPECT_EQ(model.subtitleText(ongoing), QStringLiteral("Since ") + time(10, 0) + QStringLiteral(" \u00B7 from 40%"));
    EXPECT_EQ(model.chargeCountText(), QStringLiteral("1 charge"));
    // The history starts at its first event: no time on battery is made up before it.
    EXPECT_EQ(sessions.size(), 1U);
    EXPECT_EQ(model.dischargeCountText(), QStringLiteral("0 discharges"));

    // On to 23:50, stop; 00:20 the next day, start again.
    advance(12 * 3600 + 20 * 60);
    // 11:30 plus 12 h 20 m is 23:50, so the half hour on battery that follows crosses midnight.
    record(ChargeEventKind::chargingStopped, 80);
    advance(30 * 60);
    record(ChargeEventKind::chargingStarted, 70);
    advance(60);
    // No sheet drives this model, so it has to be refreshed by hand to see the new events and the
    // new day.
    model.refresh();
    sessions = model.sessions();
    ASSERT_GE(sessions.size(), 2U);
    // The charge begun at 00:20 is in front, so the finished time on battery is second. At 00:21
    // its start belongs to yesterday; the day is named once, before the start, and the end carries
    // none.
    const ChargeSession& overMidnight = sessions[1];
    EXPECT_EQ(model.titleText(overMidnight), QStringLiteral("On battery"));
    EXPECT_EQ(model.timeRangeText(overMidnight),
        QStringLiteral("Yesterday ") + time(23, 50) + QStringLiteral(" \u2013 ") + time(0, 20));
}

TEST_F(ChargeHistoryTest, TheSheetRefreshesOnEveryNewEventAndEveryMinuteAndKeepsItsExpandedRow)
{
    record(ChargeEventKind::chargingStarted, 40);
    advance(600);
    record(ChargeEventKind::chargingStopped, 80);
    // The sheet takes ownership of the model, so the test reaches it through sheet.model() from
    // here on.
    ChargeHistorySheet sheet(std::make_unique<Model>(store));
    sheet.show();
    runPending();
    ASSERT_EQ(sheet.rowButtons().size(), 2U) << "on battery now, and the charge";
    EXPECT_EQ(sheet.chargeCount()->text(), QStringLiteral("1 charge"));

    // A copy of the time, since the model's own value moves with the next refresh.
    const Date before = sheet.model().now();
    advance(60);
    EXPECT_EQ(sheet.model().now().timeIntervalSince(before), 60) << "the minute's refresh moves the window";

    sheet.rowButtons()[1]->click(); // the charge
    EXPECT_EQ(sheet.expandedRows(), 1);
    EXPECT_EQ(sheet.rowButtons()[1]->accessibleDescription(), QStringLiteral("Hides the measurements"));
    sheet.rowButtons()[0]->click(); // another row takes the expansion
    EXPECT_EQ(sheet.expandedRows(), 1);
    // The model remembers one expanded session by its key, not by its row number, so a new row on
    // top does not shift the expansion to another session.
    EXPECT_EQ(sheet.model().expandedKey(), sheet.model().sessions()[0].key());

    record(ChargeEventKind::chargingStarted, 75); // a new event while the sheet is open
    EXPECT_EQ(sheet.rowButtons().size(), 3U);
    // Its row is drawn on top (the rows' order), and a reader walking the sheet meets it there too.
    QList<QObject*> heard;
    // Walks the accessibility tree depth first and notes the row buttons in the order met. It is a
    // std::function because the lambda has to call itself. Comparing whole lists also catches a
    // row that is missing or met twice.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i)) {
                if (std::count(sheet.rowButtons().begin(), sheet.rowButtons().end(), child->object()))
                    heard << child->object();
                walk(child);
            }
    };
    walk(QAccessible::queryAccessibleInterface(&sheet));
    EXPECT_EQ(heard, QList<QObject*>(sheet.rowButtons().begin(), sheet.rowButtons().end()));
    EXPECT_EQ(sheet.chargeCount()->text(), QStringLiteral("2 charges"));
    // The first click opens the new top row, taking the expansion from the battery row; the second
    // closes it, which leaves none open.
    sheet.rowButtons()[0]->click();
    sheet.rowButtons()[0]->click();
    EXPECT_EQ(sheet.expandedRows(), 0) << "a second click collapses";

    sheet.hide();
    const Date hidden = sheet.model().now();
    // Two minutes would bring two refreshes if the timer still ran while the sheet is hidden.
    advance(120);
    EXPECT_EQ(sheet.model().now(), hidden) << "no refresh while not shown";
}

// A reader hears each row whole, as one button that says its kind, how long, when and the levels,
// and whether it is open; the labels drawn in it (the "▾" too) are not heard apart. Its action
// opens and closes it as a click does. The lines between rows are no parts of their own.
TEST_F(ChargeHistoryTest, EachRowIsHeardWholeAndSaysWhetherItIsOpen)
{
    // 10:00 local: a charge from 40 %, ended at 11:05 at 80 %; 11:35 now, on battery.
    record(ChargeEventKind::chargingStarted, 40);
    advance(65 * 60);
    record(ChargeEventKind::chargingStopped, 80);
    advance(30 * 60);
    ChargeHistorySheet sheet(std::make_unique<Model>(store));
    sheet.show();
    runPending();
    ASSERT_EQ(sheet.rowButtons().size(), 2U) << "on battery now, and the charge";
    const struct {
        QString name;
    } rows[] = {
        {QStringLiteral("On battery, now, 30 minutes, Since ") + time(11, 5) + QStringLiteral(", from 80%")},
        {QStringLiteral("Charging, 1 hour 5 minutes, ") + time(10, 0) + QStringLiteral(" to ") + time(11, 5)
            + QStringLiteral(", 40% to 80%")},
    };
    // The index i picks the button, its expected name and its session alike, so the three lists
    // must keep the same order, newest first.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(sheet.rowButtons()[i]);
        // Stops here if there is no interface or no actions, as both are dereferenced below.
        ASSERT_TRUE(heard && heard->actionInterface());
        EXPECT_EQ(heard->role(), QAccessible::Button);
        EXPECT_EQ(heard->text(QAccessible::Name).toStdString(), rows[i].name.toStdString());
        EXPECT_EQ(heard->childCount(), 0) << "its labels heard apart";
        EXPECT_TRUE(heard->state().expandable);
        EXPECT_TRUE(heard->state().collapsed);
        EXPECT_FALSE(heard->state().expanded);
        heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        runPending();
        EXPECT_EQ(sheet.model().expandedKey(), sheet.model().sessions()[i].key());
        // heard was fetched before the press, so this also relies on the row button living on
        // while its row opens and closes, rather than being built anew.
        EXPECT_TRUE(heard->state().expanded);
        EXPECT_FALSE(heard->state().collapsed);
        heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        runPending();
        // Each row must be closed again before the next turn, which expects its own row to start
        // collapsed.
        EXPECT_EQ(sheet.expandedRows(), 0) << "the action closes it again";
    }
    // Beside the rows, nothing in the list is a nameless frame.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || child->state().invisible)
                continue;
            // A plain frame reports the Border role. Hidden nodes are skipped above together with
            // what lies below them, as a reader does not meet them.
            EXPECT_FALSE(child->role() == QAccessible::Border && child->text(QAccessible::Name).isEmpty())
                << "a nameless frame in the sheet";
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&sheet));
}

TEST_F(ChargeHistoryTest, ReturnInTheSheetPressesDoneEvenOnARow)
{
    record(ChargeEventKind::chargingStarted, 40);
    advance(600);
    QDialog dialog;
    // The dialog is the parent and deletes the sheet, so the test must not.
    auto* sheet = new ChargeHistorySheet(std::make_unique<Model>(store), &dialog);
    int dismissed = 0;
    // The callback only counts and leaves the dialog open, so more keys can be tried on the same
    // sheet.
    sheet->dismiss = [&] { ++dismissed; };
    dialog.show();
    runPending();
    ASSERT_FALSE(sheet->rowButtons().empty());
    QPushButton* row = sheet->rowButtons().front();
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(sheet->expandedRows(), 0) << "Return is not the row's";
    // The fleet card's button is found by its accessible name, so a changed name ends the test at
    // the assertion below.
    QAbstractButton* setUp = nullptr;
    for (auto* b : sheet->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("Set up Voltaro Fleet"))
            setUp = b;
    ASSERT_TRUE(setUp);
    QTest::keyClick(setUp, Qt::Key_Return);
    EXPECT_EQ(dismissed, 2) << "nor the fleet card's";
    // Space still works as a click, so a row can be opened by keyboard although Return goes to
    // Done.
    QTest::keyClick(sheet->rowButtons().front(), Qt::Key_Space);
    EXPECT_EQ(sheet->expandedRows(), 1) << "Space opens the row";
}

TEST_F(ChargeHistoryTest, RowsKeepTheFocusAcrossRefreshesAndTheSheetIsAsTallAsItsContent)
{
    record(ChargeEventKind::chargingStopped, 30);
    advance(600);
    record(ChargeEventKind::chargingStarted, 40);
    advance(600);
    record(ChargeEventKind::chargingStopped, 80);
    QWidget window;
    window.resize(800, 1000);
    window.show();
    // Declared after its parent window so that it is destroyed first. In the other order the
    // window would try to delete a dialog that lives on the stack.
    QDialog dialog(&window);
    auto* layout = new QVBoxLayout(&dialog);
    // Without margins the dialog's size is the sheet's own, which the width and height checks
    // below rely on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new ChargeHistorySheet(std::make_unique<Model>(store), &dialog);
    layout->addWidget(sheet);
    dialog.show();
    runPending();
    ASSERT_EQ(sheet->rowButtons().size(), 3U);
    // The pointer is kept to compare later: the refreshes must reuse this very button, because a
    // rebuilt one would lose the focus.
    QPushButton* charge = sheet->rowButtons()[1];
    charge->setFocus();
    const int collapsed = dialog.height();
    EXPECT_GT(collapsed, 480) << "three rows and the fleet card are taller than the least height";
    EXPECT_EQ(dialog.width(), Model::kSheetWidth);

    // A new event and the minute's refresh: the same row, with the focus on it.
    record(ChargeEventKind::chargingStarted, 75);
    advance(60);
    ASSERT_EQ(sheet->rowButtons().size(), 4U);
    // The new charge pushed the row from place 1 to place 2, yet it is still the same widget.
    EXPECT_EQ(sheet->rowButtons()[2], charge);
    EXPECT_EQ(dialog.focusWidget(), charge);

    // Space opens it in place; the sheet grows by its measurements.
    QTest::keyClick(charge, Qt::Key_Space);
    runPending();
    EXPECT_EQ(sheet->expandedRows(), 1);
    EXPECT_EQ(dialog.focusWidget(), charge);
    const int expanded = dialog.height();
    EXPECT_GT(expanded, collapsed);

    // At most 90 % of the window it is shown over.
    window.resize(800, 500);
    // The new limit is checked after the next minute's refresh, not right after the resize.
    advance(60);
    // 90 % of 500 is 450, which also overrides the least height of 480.
    EXPECT_EQ(dialog.height(), 450);
}

TEST_F(ChargeHistoryTest, TheSheetAsksForItsContentHeightWithinTheWindowsLimits)
{
    // With no content height yet there is nothing to ask for, so the result is empty rather than a
    // height of 60.
    EXPECT_FALSE(Model::requestedHeight(60, 0));
    // 60 + 700 + 1 = 761: one more than the two parts together.
    EXPECT_EQ(Model::requestedHeight(60, 700), 761);
    // 90 % of 800 is 720, so 761 is cut down; the 300 on the next line is raised to the least
    // height of 480 instead.
    EXPECT_EQ(Model::sheetHeight(761, 800), 720);
    EXPECT_EQ(Model::sheetHeight(300, 800), 480);
    // With no window to measure against, 900 is still held to 720.
    EXPECT_EQ(Model::sheetHeight(900, std::nullopt), 720);
    // 90 % of 400 is 360. The window's limit is applied over the least height, so the result may
    // fall below 480.
    EXPECT_EQ(Model::sheetHeight(500, 400), 360) << "the 90 % limit wins";
}

} // namespace
} // namespace voltaro
