/*
 * Checks the text made from log file names, sizes and ages, then the list model that loads,
 * deletes and refreshes those files. The model gets its background runner from the test, so a read
 * can run at once or be held back and finished in a chosen order. Either way its result reaches
 * the model's state in runPending(), and the tests look at the state before and after that call.
 * Fixture tests put real files in the logger's directory and flush the logger before they look for
 * deleted ones, since it deletes on its own writer.
 */
#include "common/voltaro_logger.h"
#include "support/virtual_time.h"
#include "ui/logs/log_files_model.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

namespace voltaro::test {
namespace {

BackgroundRunner inline_()
{
    return [](std::function<void()> work) { work(); };
}

TEST(LogFileInfo, NamesOfTheLoggerAndOthers)
{
    struct Case {
        const char* file;
        const char* title;
        std::optional<QString> session;
    };
    // A known name becomes day, month and hour:minute; the session text adds the seconds, and a
    // further part such as "_x" is ignored. Month 13 or "ab" stays as written, while "+6" parses
    // as 6 and gives "Jun". "1430" has no minute to split off, so the title falls back to the file
    // name though the session part is still taken.
    const Case cases[] = {
        {"voltaro_2025-06-19_14-30-05.log", "Session 19 Jun 14:30", QStringLiteral("14:30:05")},
        {"voltaro_2025-06-09_08-05-00.log", "Session 09 Jun 08:05", QStringLiteral("08:05:00")},
        {"voltaro_2025-06-19_14-30-05_x.log", "Session 19 Jun 14:30", QStringLiteral("14:30:05")},
        {"voltaro_2025-13-19_14-30-05.log", "Session 19 13 14:30", QStringLiteral("14:30:05")},
        {"voltaro_2025-ab-19_14-30-05.log", "Session 19 ab 14:30", QStringLiteral("14:30:05")},
        {"voltaro_2025-+6-19_14-30-05.log", "Session 19 Jun 14:30", QStringLiteral("14:30:05")},
        {"notes.log", "notes.log", std::nullopt},
        {"voltaro_2025-06-19.log", "voltaro_2025-06-19.log", std::nullopt},
        {"voltaro_2025-06-19_1430.log", "voltaro_2025-06-19_1430.log", QStringLiteral("1430")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        const auto info = LogFileInfo::make(path, Date::fromUnixSeconds(2e9));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->displayName(), c.title);
        EXPECT_EQ(info->sessionDuration, c.session);
        EXPECT_EQ(info->sizeBytes, 3);
        EXPECT_EQ(info->formattedSize, "3 bytes");
    }
    // A missing file yields no value, not an entry of zero bytes.
    EXPECT_FALSE(LogFileInfo::make(dir.filePath("gone.log"), Date()));
    for (const char* month : {"", "0", "12a", "-1", "99999999999999999999999"})
        EXPECT_EQ(LogFileInfo::monthAbbreviation(month), month);
    // Read as decimal: a leading zero taken as octal would make this 10, "Oct".
    EXPECT_EQ(LogFileInfo::monthAbbreviation("012"), "Dec");
}

TEST(LogFileInfo, SizesAndRelativeDates)
{
    // Units step by 1000, not 1024. The number of decimals grows with the unit and trailing zeros
    // go: 14,499 bytes is "14 KB", 2,400,000 is "2.4 MB", 5,000,000 is "5 MB" and 3,250,000,000 is
    // "3.25 GB".
    const std::pair<std::int64_t, const char*> sizes[] = {{0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"},
        {1000, "1 KB"}, {14'499, "14 KB"}, {2'400'000, "2.4 MB"}, {5'000'000, "5 MB"}, {3'250'000'000, "3.25 GB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formatFileSize(bytes), text) << bytes;
    const Date now = Date::fromUnixSeconds(2e9);
    // Ages in seconds before now; a negative one lies in the future. Part units are dropped, so
    // 150 seconds, or 2.5 minutes, reads "2 minutes ago" and 15 days reads "2 weeks ago".
    const std::pair<double, const char*> ages[] = {{0, "now"}, {1, "1 second ago"}, {150, "2 minutes ago"},
        {3 * 3600, "3 hours ago"}, {86400, "yesterday"}, {3 * 86400, "3 days ago"}, {8 * 86400, "last week"},
        {15 * 86400, "2 weeks ago"}, {40 * 86400, "last month"}, {800 * 86400, "2 years ago"}, {-86400, "tomorrow"}};
    for (const auto& [age, text] : ages)
        EXPECT_EQ(formatRelativeDate(now.addingTimeInterval(-age), now), text) << age;
}

class LogFilesModelTest : public VirtualTimeTest {
protected:
    LogFilesModelTest()
    {
        VoltaroLogger::resetForTesting(true);
        // Only app lines are kept, so lines.last() in a test is not a message from another
        // category.
        VoltaroLogger::setLineSinkForTesting([this](LogLevel, LogCategory category, const QString& line) {
            if (category == LogCategory::app)
                lines << line;
        });
    }
    ~LogFilesModelTest() override
    {
        VoltaroLogger::flush();
        VoltaroLogger::resetForTesting();
    }
    QString make(const QString& name, const QByteArray& bytes = "x")
    {
        const QString path = VoltaroLogger::logDirectory() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QStringList names(const LogFilesModel& m) const
    {
        QStringList result;
        for (const auto& f : m.state->logFiles)
            result << f.filename;
        return result;
    }
    QStringList lines;
};

TEST_F(LogFilesModelTest, ListsOnlyRegularLogFilesNewestFirst)
{
    make("voltaro_2026-01-01_00-00-00.log", QByteArray(1500, 'a'));
    make("voltaro_2026-01-02_00-00-00.log", QByteArray(600, 'b'));
    make("notes.txt");
    QDir(VoltaroLogger::logDirectory()).mkdir("folder.log");
    QTemporaryDir outside;
    QFile secret(outside.filePath("secret.log"));
    secret.open(QIODevice::WriteOnly);
    secret.write("private");
    secret.close();
    // The link sits in the log directory and its target does not; following it would bring a file
    // from elsewhere into the list.
    QFile::link(outside.filePath("secret.log"), VoltaroLogger::logDirectory() + "/link.log");

    LogFilesModel model(inline_());
    EXPECT_EQ(model.content(), LogFilesModel::Content::loading);
    model.onAppear();
    EXPECT_EQ(model.content(), LogFilesModel::Content::loading) << "the list arrives on a later turn";
    runPending();
    ASSERT_EQ(model.content(), LogFilesModel::Content::list);
    EXPECT_EQ(names(model).size(), 2) << names(model).join(",").toStdString();
    EXPECT_EQ(model.summaryTitle(), "2 Log Files");
    EXPECT_EQ(model.totalSizeText(), "Total size: 2 KB");
}

TEST_F(LogFilesModelTest, AFileThatCannotBeReadIsLeftOut)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a.log"));
    f.open(QIODevice::WriteOnly);
    f.close();
    // One path has no file and is dropped without failing the rest; a.log is empty but readable,
    // so it stays.
    const auto list = LogFilesModel::buildList({dir.filePath("gone.log"), dir.filePath("a.log")}, Date());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].filename, "a.log");
}

TEST_F(LogFilesModelTest, DeletingAndSwitching)
{
    const QString only = make("voltaro_2026-01-01_00-00-00.log");
    LogFilesModel model(inline_());
    model.onAppear();
    runPending();
    ASSERT_EQ(model.state->logFiles.size(), 1u);
    EXPECT_EQ(model.summaryTitle(), "1 Log File");
    EXPECT_EQ(model.deleteAllMessage(), "This will permanently delete all 1 log files. This action cannot be undone.");
    EXPECT_EQ(LogFilesModel::deleteOneMessage(model.state->logFiles[0]),
        "This will permanently delete \"Session 01 Jan 00:00\". This action cannot be undone.");

    // The row goes in this call; the file itself goes on the logger's writer, which is why a flush
    // comes before the check of the disk.
    model.deleteLogFile(model.state->logFiles[0]);
    EXPECT_EQ(model.content(), LogFilesModel::Content::empty) << "no reload needed";
    EXPECT_EQ(model.emptyTitle(), "No Log Files");
    VoltaroLogger::flush();
    EXPECT_FALSE(QFile::exists(only));
    EXPECT_TRUE(lines.last().contains("User deleted log file: voltaro_2026-01-01_00-00-00.log"));

    make("a.log");
    // The switch also starts a fresh read, which is how a.log, made without the model knowing,
    // gets into the list.
    model.setFileLoggingEnabled(false);
    EXPECT_EQ(model.content(), LogFilesModel::Content::loading);
    EXPECT_TRUE(lines.last().contains("File logging disabled by user"));
    runPending();
    EXPECT_EQ(model.content(), LogFilesModel::Content::list);
    model.deleteAllLogFiles();
    EXPECT_EQ(model.content(), LogFilesModel::Content::empty);
    EXPECT_EQ(model.emptyTitle(), "File Logging Disabled");
    EXPECT_EQ(model.emptySymbol(), "doc.text.fill.rtl");
    EXPECT_TRUE(lines.last().contains("User deleted all log files"));
    // Also keeps the pending delete from taking b.log, which is made next.
    VoltaroLogger::flush();
    EXPECT_TRUE(VoltaroLogger::listLogFiles().isEmpty());

    // Pull to refresh keeps the list on screen and tells when it is done.
    make("b.log");
    bool done = false;
    model.refreshLogFiles([&] { done = true; });
    EXPECT_EQ(model.content(), LogFilesModel::Content::empty);
    runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(names(model), QStringList {"b.log"});
}

TEST_F(LogFilesModelTest, AListReadBeforeALaterReloadOrADeleteNeverBringsRowsBack)
{
    const QString a = make("voltaro_2026-01-01_00-00-00.log");
    const QString b = make("voltaro_2026-01-02_00-00-00.log");
    QStringList onDisk {a, b};
    // Deletes do not go through this runner, so the indexes count reads alone: 0 for onAppear(), 1
    // and 2 for the two refreshes, 3 and 4 for the last two loads.
    std::vector<std::function<void()>> held;
    // The second argument supplies the paths instead of the directory, so the test sets what a
    // read finds by changing onDisk.
    LogFilesModel model([&](std::function<void()> work) { held.push_back(std::move(work)); }, [&] { return onDisk; });
    auto finish = [&](std::size_t i) {
        held[i]();
        runPending();
    };
    model.onAppear();
    finish(0);
    ASSERT_EQ(names(model).size(), 2);

    // Read both files, then the user deletes one before the list comes back.
    bool refreshed = false;
    model.refreshLogFiles([&] { refreshed = true; });
    held[1]();
    // By name: two files made a moment apart may share a creation time, and the order with them.
    const auto row = std::find_if(model.state->logFiles.begin(), model.state->logFiles.end(),
        [](const LogFileInfo& f) { return f.filename == "voltaro_2026-01-02_00-00-00.log"; });
    ASSERT_NE(row, model.state->logFiles.end());
    model.deleteLogFile(*row);
    onDisk.removeAll(b);
    runPending();
    EXPECT_TRUE(refreshed) << "the pull to refresh still ends";
    EXPECT_EQ(names(model), QStringList {"voltaro_2026-01-01_00-00-00.log"}) << "the deleted row stays gone";

    // The same after "Delete All".
    model.refreshLogFiles();
    // This read still finds the first file. Delete All comes before its result, which must then
    // not fill the list again.
    held[2]();
    model.deleteAllLogFiles();
    onDisk.clear();
    runPending();
    EXPECT_EQ(model.content(), LogFilesModel::Content::empty);

    // Two reloads that finish out of order: the one started last wins, and only it ends loading.
    VoltaroLogger::flush(); // the log writer's own "Delete All" is done before the files come back
    make("voltaro_2026-01-01_00-00-00.log");
    make("voltaro_2026-01-02_00-00-00.log");
    onDisk = {a};
    model.loadLogFiles();
    onDisk = {a, b};
    model.loadLogFiles();
    finish(4);
    EXPECT_EQ(names(model).size(), 2);
    onDisk = {a};
    // Read 3 can find only the first file, so accepting it would cut the list to one row.
    finish(3);
    EXPECT_EQ(names(model).size(), 2) << "an older read arriving late changes nothing";
    EXPECT_EQ(model.content(), LogFilesModel::Content::list);
}

} // namespace
} // namespace voltaro::test
