// A month of mornings through the built program, as a user runs it: `voltaro --simulate --headless
// --speed max` with a daily schedule (base 50 %, top-up 90 %) stored in its settings the way the
// schedule editor leaves them. Every morning the top-up starts once, reaches 90 % once and holds it
// until the schedule's time: no cut below the target, no fall back to the base limit, and the
// learned start offset stays where the first arrivals put it.
//
// The simulated clock starts at the wall time of the run, so the schedule's time is set half a day
// after it: every morning, the first one too, then has a whole night before it, whenever the test
// runs. (A top-up that could only start late, because the program started after its start time,
// rightly teaches the offset to start earlier.)
//
// The optimised program runs it (a month under the sanitizers takes too long): CTest passes its
// path in VOLTARO_MORNINGS_PROGRAM; without it the test is skipped.
#include "support/program_run.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace voltaro {
namespace {

constexpr int kDays = 35;
constexpr int kBase = 50;
constexpr int kTopup = 90;
constexpr int kAllowedDrop = 3; // the demo dongle's record
// The system reports whole percents: the engine sees 90 % from 89.5 % on.
constexpr double kAtTarget = kTopup - 0.5;
constexpr qint64 kReferenceDate = 978307200; // stored dates count from 2001-01-01 UTC

struct StatusLine {
    qint64 at; // Unix seconds
    double level;
};

struct HistoryEvent {
    qint64 at;
    bool stopped;
    int level;
    int target;
};

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Sets a schedule at hour:minute on every day of the first settings record, in both keys that hold it.
bool storeDailySchedule(const QString& defaultsPath, QTime at)
{
    QJsonObject defaults = readJson(defaultsPath);
    QJsonObject entry {{"content", ""}, {"hour", at.hour()}, {"minute", at.minute()}, {"baseLevel", kBase},
        {"topupLevel", kTopup}, {"active", true}, {"overnightChargingEnabled", false}, {"forcePDMode1", false},
        {"onlyOneTime", false}};
    QJsonArray week;
    for (int day = 0; day < 7; ++day)
        week.append(QJsonArray {entry});
    int changed = 0;
    for (const char* key : {"VoltaroSettings", "settings"}) {
        QJsonObject value = defaults.value(QLatin1String(key)).toObject();
        QJsonArray records
            = QJsonDocument::fromJson(QByteArray::fromBase64(value.value("v").toString().toLatin1())).array();
        if (records.isEmpty())
            continue;
        QJsonObject first = records[0].toObject();
        first["weekScheduleArray"] = week;
        records[0] = first;
        value["v"] = QString::fromLatin1(QJsonDocument(records).toJson(QJsonDocument::Compact).toBase64());
        defaults[QLatin1String(key)] = value;
        ++changed;
    }
    QFile file(defaultsPath);
    return changed == 2 && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(defaults).toJson()) > 0;
}

TEST(SchedulerMonthOfMornings, TopUpReachesItsLevelOnceAndHoldsItUntilTheTime)
{
    const QString program = qEnvironmentVariable("VOLTARO_MORNINGS_PROGRAM");
    if (program.isEmpty())
        GTEST_SKIP() << "VOLTARO_MORNINGS_PROGRAM names no optimised voltaro";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    auto environment = test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    const QString root = home.filePath(QStringLiteral("XDG_STATE_HOME/voltaro/simulation"));

    // The first start binds the demo dongle and stores its settings; then the user sets the schedule.
    {
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(program, {"--simulate", "--headless", "--speed", "max", "--for", "5m"});
        ASSERT_TRUE(first.waitForFinished(120000));
        ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    }
    const QDateTime firstMorning = QDateTime::currentDateTimeUtc().addSecs(12 * 3600 + 60).toTimeZone(QTimeZone::utc());
    const QTime morning(firstMorning.time().hour(), firstMorning.time().minute());
    ASSERT_TRUE(storeDailySchedule(root + QStringLiteral("/config/defaults.json"), morning));

    QProcess run;
    run.setProcessEnvironment(environment);
    const qint64 launched = QDateTime::currentSecsSinceEpoch();
    run.start(program, {"--simulate", "--headless", "--speed", "max", "--for", QStringLiteral("%1d").arg(kDays)});
    ASSERT_TRUE(run.waitForFinished(1200000)) << "the month did not end";
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // The simulated clock starts at the wall time of the run's start, a second or two after launch.
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    static const QRegularExpression statusShape(QStringLiteral(R"(^\[(\d+):(\d\d):\d\d\] battery\s+([\d.]+)%)"));
    std::vector<StatusLine> status;
    for (const QString& line : lines)
        if (const auto m = statusShape.match(line); m.hasMatch())
            status.push_back({launched + (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60,
                m.captured(3).toDouble()});
    ASSERT_GT(status.size(), 100u);
    // The status line shows the level the schedule holds, and that a schedule sets it.
    const QString said = lines.join('\n');
    EXPECT_TRUE(said.contains(QStringLiteral("| limit %1% (schedule) |").arg(kTopup))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("| limit %1% (schedule) |").arg(kBase))) << said.toStdString();

    std::vector<HistoryEvent> history;
    for (const auto& item : readJson(root + QStringLiteral("/state/charge_history.json"))["chargeEventLog"].toArray()) {
        QJsonObject event = item.toObject();
        if (event.contains("event"))
            event = event["event"].toObject();
        history.push_back({kReferenceDate + static_cast<qint64>(event["date"].toDouble()),
            event["kind"].toString() == QLatin1String("chargingStopped"), event["batteryLevel"].toInt(),
            event["target"].toInt()});
    }
    ASSERT_FALSE(history.empty());
    const qint64 oldestEvent
        = std::min_element(history.begin(), history.end(), [](auto& a, auto& b) { return a.at < b.at; })->at;

    // Each schedule time with a whole morning behind it (the night's base, the top-up) inside the
    // run; the history's figures where it still holds the morning (it keeps the newest events only).
    const QDate firstDay = firstMorning.date();
    int mornings = 0;
    int morningsInHistory = 0;
    for (int d = 0; d <= kDays; ++d) {
        const qint64 due = QDateTime(firstDay.addDays(d), morning, QTimeZone::utc()).toSecsSinceEpoch();
        const qint64 from = due - 4 * 3600;
        if (from < launched + 3600 || due + 600 > status.back().at)
            continue;
        ++mornings;
        const QString day = QDateTime(firstDay.addDays(d), morning, QTimeZone::utc()).toString(Qt::ISODate);
        SCOPED_TRACE(day.toStdString());

        // Cuts above the base before the schedule's time: only the one at the target, under the top-up's limit.
        if (from >= oldestEvent) {
            ++morningsInHistory;
            int cutsAboveBase = 0;
            for (const HistoryEvent& e : history) {
                if (e.at < from || e.at >= due || !e.stopped || e.level <= kBase + 2)
                    continue;
                ++cutsAboveBase;
                EXPECT_GE(e.level, kTopup) << "cut below the target";
                EXPECT_EQ(e.target, kTopup) << "cut at " << e.level << "% under the limit " << e.target << "%";
            }
            EXPECT_LE(cutsAboveBase, 1);
        }

        // Arrivals at the target before the schedule's time (the level as the status lines show it).
        int arrivals = 0;
        std::optional<qint64> firstArrival;
        double previous = 0;
        double atDue = 0;
        for (const StatusLine& s : status) {
            if (s.at > due)
                break;
            if (s.at >= from && previous < kAtTarget && s.level >= kAtTarget) {
                ++arrivals;
                if (!firstArrival)
                    firstArrival = s.at;
            }
            previous = s.level;
            atDue = s.level;
        }
        EXPECT_TRUE(firstArrival) << "not topped up by the schedule's time";
        // From the second morning on (the first one starts from an estimated charge rate and may
        // arrive early, then hold the target) it arrives once, within the quarter hour before the
        // time, where an arrival teaches the offset nothing. Every morning holds the target within
        // the allowed drop until the time.
        if (mornings > 1) {
            EXPECT_EQ(arrivals, 1);
            if (firstArrival) {
                EXPECT_GE(*firstArrival, due - 15 * 60);
            }
        }
        EXPECT_GE(atDue, kTopup - kAllowedDrop) << "the target was not held until the schedule's time";
    }
    EXPECT_GE(mornings, 30);
    EXPECT_GE(morningsInHistory, 20);

    // The learned start offset: early arrivals on the first mornings (the charge rate is still being
    // learned) may move it down; on-time mornings never push it up.
    const int offset
        = readJson(root + QStringLiteral("/config/defaults.json"))["ChargingScheduler.adaptiveStartOffsetSeconds"]
              .toObject()["v"]
              .toInt();
    EXPECT_LE(offset, 0);
    EXPECT_GE(offset, -900);
}

} // namespace
} // namespace voltaro
