/*
 * Tests file logging on real files in the folder that VoltaroLogger names. A logged line is queued
 * first and LogFileWriter writes it out later, so a test flushes, or waits until the writer is
 * idle, before it looks for the line in a file. Trouble is provoked with the system's own means,
 * such as a FIFO, /dev/full, a file size limit or folder permissions. The logger is shared by the
 * whole process, so the fixtures reset it around each test.
 */
#include "common/log_file_writer.h"
#include "common/voltaro_logger.h"

#include "common/log_capture.h"
#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {
namespace {

class LogFilesTest : public test::VirtualTimeTest {
protected:
    QString folder() { return VoltaroLogger::logDirectory(); }

    // A file that cannot be opened reads as an empty string, so a check that some text is absent
    // proves nothing unless the file is also known to exist.
    static QString readAll(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // `size` is the total the file ends up with, not an amount added, and must not be below its
    // present size. A failed ASSERT here leaves only this helper; the test itself goes on.
    static void padTo(const QString& path, qint64 size)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(QByteArray(size - file.size(), 'x'));
    }
    // Makes `count` log files of `size` bytes, oldest first (file i+1 is newer than file i).
    QStringList makeFiles(int count, qint64 size)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            // The index is the seconds part of the name, padded to two digits: 7 gives
            // voltaro_2026-01-01_00-00-07.log.
            const QString path
                = folder() + QStringLiteral("/voltaro_2026-01-01_00-00-%1.log").arg(i, 2, 10, QLatin1Char('0'));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(size, 'x'));
            file.close();
            paths << path;
        }
        return paths;
    }

    test::LogCapture log_ {true};
};

TEST_F(LogFilesTest, SessionStartsAFileWithItsHeader)
{
    VoltaroLogger::startFileLoggingSession();
    const QString path = VoltaroLogger::currentLogFilePath();
    EXPECT_EQ(QFileInfo(path).fileName(), "voltaro_2026-03-10_10-00-00.log");
    EXPECT_EQ(readAll(path), "\n=== Voltaro Log Session Started: 2026-03-10 10:00:00 ===\n\n");
    VoltaroLogger::important("hello", LogCategory::app);
    VoltaroLogger::flush();
    EXPECT_TRUE(readAll(path).endsWith(" - hello\n"));
}

TEST_F(LogFilesTest, FullFileRotatesWithoutReplacingAFileOfTheSameSecond)
{
    VoltaroLogger::startFileLoggingSession();
    const QString first = VoltaroLogger::currentLogFilePath();
    // One byte short of the limit, the file still takes a whole line and so ends above it. What
    // counts is the size before a line is written, without the line's own length; the line after
    // that finds the limit reached and moves on.
    padTo(first, VoltaroLogger::maxLogFileSize - 1);
    VoltaroLogger::essential("still fits", LogCategory::app);
    EXPECT_EQ(VoltaroLogger::currentLogFilePath(), first);

    const qint64 filled = QFileInfo(first).size();
    VoltaroLogger::essential("starts the next file", LogCategory::app);
    const QString second = VoltaroLogger::currentLogFilePath();
    EXPECT_NE(second, first);
    EXPECT_EQ(QFileInfo(first).size(), filled); // the full file is kept as it was
    EXPECT_TRUE(readAll(first).contains("still fits"));
    EXPECT_TRUE(readAll(second).startsWith("\n=== Voltaro Log Session Started: "));
    EXPECT_TRUE(readAll(second).endsWith(" - starts the next file\n"));
    // The clock has not moved, so both files carry the same second and the later one gets the
    // suffix _2.
    EXPECT_EQ(QFileInfo(second).fileName(), "voltaro_2026-03-10_10-00-00_2.log");
}

// A disk that stops taking lines (a stalled disk, a hung network home: here the log file is a
// FIFO nobody reads): a log call never waits for it. Once the queue is full the oldest waiting
// lines make room for the newest, and the file says how many were dropped.
TEST_F(LogFilesTest, AStalledDiskNeverHoldsUpACallerAndTheFileSaysWhatWasDropped)
{
    VoltaroLogger::startFileLoggingSession();
    const QString path = VoltaroLogger::currentLogFilePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opened before the first line is logged, because opening a FIFO for writing blocks, or fails
    // with ENXIO, while nobody has it open for reading. O_NONBLOCK lets this open return without a
    // writer. Nothing is read until the wait for the burst is over, so the pipe fills and writes
    // stall.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    // Over three times what the queue holds, so it overflows although the pipe takes some lines
    // first. With a bound of 1000 the burst would be 3007 lines.
    const int count = static_cast<int>(LogFileWriter::kMaxQueuedLines) * 3 + 7;
    // On a thread of its own, so that a call that waits shows as a timeout and does not hang the
    // test.
    auto burst = std::async(std::launch::async, [count] {
        for (int i = 0; i < count; ++i)
            VoltaroLogger::important(QStringLiteral("burst %1").arg(i), LogCategory::app);
    });
    // Kept for later and not asserted here: the future of std::async waits for its thread when
    // destroyed, so leaving now with a stuck burst would hang, as nobody would read the pipe.
    const bool returned = burst.wait_for(std::chrono::seconds(20)) == std::future_status::ready;

    // The disk comes back: everything still queued reaches the file.
    QByteArray written;
    char buffer[65536];
    // Ends after 20 rounds in a row with nothing to read and an idle writer. Any data sets the
    // count back to zero, and a round in which the writer is still busy does not count.
    for (int idle = 0; idle < 20;) {
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            written.append(buffer, n);
            idle = 0;
        } else if (LogFileWriter::shared().waitUntilIdleForTesting(std::chrono::milliseconds(50))) {
            ++idle;
        }
    }
    ASSERT_TRUE(returned) << "a log call waited for the disk";
    burst.get();
    ::close(reader);
    QFile::remove(path);

    const QStringList lines = QString::fromUtf8(written).split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression droppedNote(QStringLiteral(" - (\\d+) log line\\(s\\) dropped: "));
    int dropped = 0;
    int notes = 0;
    for (const QString& line : lines) {
        if (const auto match = droppedNote.match(line); match.hasMatch()) {
            dropped += match.captured(1).toInt();
            ++notes;
        }
    }
    const QStringList kept = lines.filter(" - burst ");
    EXPECT_GT(dropped, 0);
    EXPECT_GE(notes, 1);
    EXPECT_EQ(kept.size() + dropped, count) << "every line is either in the file or counted";
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(kept.last().endsWith(QStringLiteral(" - burst %1").arg(count - 1))) << "the newest line is kept";
    // In order, whatever was dropped in between.
    int previous = -1;
    for (const QString& line : kept) {
        const int number = line.section(QStringLiteral(" - burst "), 1).toInt();
        // Gaps are fine, repeats and swaps are not: 5, 6, 40 passes, while 6, 6 or 40, 6 fails.
        ASSERT_GT(number, previous) << line.toStdString();
        previous = number;
    }
}

// The lines of one turn of the main event loop wake the writer together when the turn ends; no
// drain is needed for them to reach the file.
TEST_F(LogFilesTest, LinesOfAnEventLoopTurnReachTheFileWhenTheTurnEnds)
{
    VoltaroLogger::startFileLoggingSession();
    const QString path = VoltaroLogger::currentLogFilePath();
    for (int i = 0; i < 3; ++i)
        VoltaroLogger::important(QStringLiteral("turn %1").arg(i), LogCategory::app);
    // The loop ends its turn before it would wait; the zero timer lets it return at once.
    QTimer::singleShot(0, [] {});
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // This only waits. A flush here would push the lines out itself and hide a missing wake-up at
    // the end of the turn.
    ASSERT_TRUE(LogFileWriter::shared().waitUntilIdleForTesting(std::chrono::seconds(10)));
    EXPECT_EQ(readAll(path).split('\n').filter(" - turn ").size(), 3);
}

// Lines that only the file takes (no test sink, no console, no journal) are made in UTF-8 on their
// own path and queued in runs: each must read exactly as the formatted line, in order, across
// runs, with a rotation at the same line as before.
class FileOnlyLinesTest : public test::VirtualTimeTest {
protected:
    // No LogCapture in this fixture: its sinks would take the lines too, and they would no longer
    // go the file-only way.
    FileOnlyLinesTest() { VoltaroLogger::resetForTesting(true); }
    ~FileOnlyLinesTest() override { VoltaroLogger::resetForTesting(); }

    static QString readAll(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};

TEST_F(FileOnlyLinesTest, ReadExactlyAsTheFormattedLinesInOrderAcrossRunsAndFiles)
{
    VoltaroLogger::startFileLoggingSession();
    const QString first = VoltaroLogger::currentLogFilePath();
    {
        // Nearly full, so that the lines below start the next file part way.
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        // Brings the file to exactly 300 KiB below the limit, the final newline included. That
        // newline makes the padding a line of its own, which the filter below skips by its leading
        // xxx.
        file.write(QByteArray(VoltaroLogger::maxLogFileSize - 300 * 1024 - file.size() - 1, 'x') + '\n');
    }
    const auto where = std::source_location::current();
    // The messages strain the conversion in different ways, with multi-byte and control
    // characters, great length, or a level the file does not take. formatLine gives the expected
    // text, so none is spelled out. A message with a newline in it must still make one line, or
    // the counts compared below would differ.
    const struct {
        LogLevel level;
        LogCategory category;
        QString message;
    } cases[] = {
        {LogLevel::essential, LogCategory::ble, QStringLiteral("AT: AT+STAT")},
        {LogLevel::important, LogCategory::control, QStringLiteral("🔋 Größe 5 V → 20 V")},
        {LogLevel::essential, LogCategory::app, QStringLiteral("tab\there\nnew line\x01 and \x7f")},
        {LogLevel::essential, LogCategory::ble, QStringLiteral("AT: AT+PINC123456")},
        {LogLevel::important, LogCategory::liveActivity, QStringLiteral("é") + QString(70000, QLatin1Char('x'))},
        {LogLevel::debug, LogCategory::app, QStringLiteral("not for the file")},
    };
    QStringList expected;
    for (int round = 0; round < 400; ++round) {
        for (const auto& c : cases) {
            // The long message runs in rounds 0, 50 and so on to 350, eight times, about 560,000
            // characters. Only 300 KiB, 307,200 bytes, are left in the first file, so a second
            // must start.
            if (c.message.size() > 1000 && round % 50 != 0)
                continue;
            const QString message = c.message + QStringLiteral(" #%1").arg(round);
            VoltaroLogger::log(c.level, c.category, message, where);
            if (c.level <= LogLevel::important)
                expected << VoltaroLogger::formatLine(c.level, c.category, message, where);
        }
        // Comes after the round's expected lines are formatted, so both texts belong to the same
        // moment. 400 rounds of 0.2 s move the clock on by 80 s.
        advance(0.2);
    }
    VoltaroLogger::flush();
    // Files are listed newest first; within each, lines are in order.
    QStringList ordered;
    const QStringList files = VoltaroLogger::listLogFiles();
    for (auto it = files.crbegin(); it != files.crend(); ++it)
        for (const QString& line : readAll(*it).split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral("=== ")) && !line.startsWith(QStringLiteral("xxx")))
                ordered << line;
    ASSERT_EQ(files.size(), 2) << "the lines fill the first file and start a second";
    EXPECT_EQ(files.last(), first);
    ASSERT_EQ(ordered.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ(ordered[i], expected[i]) << "line " << i;
    // Each file but the newest was closed at the first line that no longer fit.
    for (qsizetype i = 1; i < files.size(); ++i)
        EXPECT_GE(QFileInfo(files[i]).size(), VoltaroLogger::maxLogFileSize);
}

// The file writer's own problems, which it otherwise prints on stdout.
class DiagnosticCapture {
public:
    DiagnosticCapture()
    {
        // The sink captures this, so the destructor has to take it out again. The lock allows for
        // reports that come from another thread.
        LogFileWriter::setDiagnosticSinkForTesting([this](const QString& line) {
            std::lock_guard lock(mutex_);
            lines_ << line;
        });
    }
    ~DiagnosticCapture() { LogFileWriter::setDiagnosticSinkForTesting(nullptr); }
    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int count(const QString& text) const { return static_cast<int>(lines().filter(text).size()); }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

TEST_F(LogFilesTest, WriteErrorsAreReportedAndTheNextLineStartsOnItsOwn)
{
    DiagnosticCapture diagnostics;
    VoltaroLogger::startFileLoggingSession();
    const QString path = VoltaroLogger::currentLogFilePath();
    VoltaroLogger::important("first", LogCategory::app);
    VoltaroLogger::flush();
    const QString kept = readAll(path);

    // A disk that refuses every write: the write into memory succeeds, writing it out does not.
    ASSERT_TRUE(QFile::rename(path, path + ".kept"));
    // Every write to /dev/full fails with ENOSPC, the error expected below. The link stands under
    // the log file's path, so the writer must go by the path and not by the file it wrote to
    // before.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    VoltaroLogger::important("lost to a full disk", LogCategory::app);
    VoltaroLogger::flush();
    EXPECT_EQ(diagnostics.count("VoltaroLogger: Error writing to log file: No space left on device"), 1)
        << diagnostics.lines().join('\n').toStdString();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + ".kept", path));

    // A disk that fills up in the middle of a line: the line is torn, reported, and the next line
    // does not continue it.
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Twenty more bytes fit, fewer than the line has, so its start is written and the rest fails
    // with EFBIG. Only the soft limit is lowered, which lets the test raise it again afterwards.
    small.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + 20);
    // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it leaves a
    // plain write error. It is ignored before the limit is set and restored only after the limit
    // is lifted.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    VoltaroLogger::important("a line that does not fit on the disk", LogCategory::app);
    VoltaroLogger::flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(diagnostics.count("VoltaroLogger: Error writing to log file: File too large"), 1)
        << diagnostics.lines().join('\n').toStdString();

    VoltaroLogger::important("next", LogCategory::app);
    VoltaroLogger::flush();
    const QStringList lines = readAll(path).split('\n');
    // The file ends with a newline, so the last piece of the split is empty: size - 2 is the line
    // "next" and size - 3 the torn one.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(logLevelMarker(LogLevel::important) + " ["))
        << lines[lines.size() - 2].toStdString();
    // Glued together, the two lines would still start with a marker and end in the right text;
    // only the second marker gives them away.
    EXPECT_EQ(lines[lines.size() - 2].count(logLevelMarker(LogLevel::important)), 1)
        << "not glued to the torn line: " << lines[lines.size() - 2].toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(" - next"));
    EXPECT_FALSE(lines[lines.size() - 3].endsWith(" - a line that does not fit on the disk")) << "torn";
    EXPECT_TRUE(readAll(path).startsWith(kept));
    EXPECT_EQ(lines.filter(" - first").size(), 1);
}

// A log folder that stops taking files: said once when it starts, whatever the number of lines,
// and once when lines reach a file again; that file starts with the session's header.
TEST_F(LogFilesTest, AFolderThatCannotBeWrittenIsReportedOnceUntilItCanBe)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> breakFolder;
        std::function<void(const QString&)> mendFolder;
    };
    const Case cases[] = {
        {"a file in its place",
            [](const QString& folder) {
                ASSERT_TRUE(QDir(folder).removeRecursively());
                QFile file(folder);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            [](const QString& folder) { ASSERT_TRUE(QFile::remove(folder)); }},
        {"no permission",
            [](const QString& folder) {
                // The files go first, since a folder of mode 0 can no longer be listed or changed.
                for (const QString& name : QDir(folder).entryList(QDir::Files))
                    ASSERT_TRUE(QFile::remove(folder + '/' + name));
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
            },
            [](const QString& folder) { ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() == 0 && std::string(c.name) == "no permission")
            continue; // the superuser writes anyway
        VoltaroLogger::resetForTesting(true);
        DiagnosticCapture diagnostics;
        const QString logFolder = folder();
        VoltaroLogger::startFileLoggingSession();
        VoltaroLogger::flush();
        c.breakFolder(logFolder);
        for (int i = 0; i < 30; ++i) {
            VoltaroLogger::important(QStringLiteral("lost %1").arg(i), LogCategory::app);
            // A flush after each line makes 30 separate attempts to write; a single failed batch
            // would not show that the report comes only once.
            VoltaroLogger::flush();
        }
        EXPECT_EQ(diagnostics.count("VoltaroLogger: Error writing to log file: "), 1)
            << diagnostics.lines().join('\n').toStdString();

        c.mendFolder(logFolder);
        VoltaroLogger::important("back", LogCategory::app);
        VoltaroLogger::flush();
        EXPECT_EQ(diagnostics.count("VoltaroLogger: Error writing to log file: "), 1);
        EXPECT_EQ(diagnostics.count("VoltaroLogger: Writing to log file again: "), 1)
            << diagnostics.lines().join('\n').toStdString();
        EXPECT_EQ(diagnostics.count("(30 line(s) could not be written)"), 1)
            << diagnostics.lines().join('\n').toStdString();
        const QString path = VoltaroLogger::currentLogFilePath();
        EXPECT_TRUE(readAll(path).startsWith("\n=== Voltaro Log Session Started: ")) << readAll(path).toStdString();
        EXPECT_TRUE(readAll(path).endsWith(" - back\n"));
    }
}

TEST_F(LogFilesTest, ADeletedLogFolderIsCreatedAgainByTheNextLine)
{
    DiagnosticCapture diagnostics;
    VoltaroLogger::important("before", LogCategory::app);
    const QString path = VoltaroLogger::currentLogFilePath();
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    VoltaroLogger::important("after", LogCategory::app);
    VoltaroLogger::flush();
    EXPECT_TRUE(readAll(path).endsWith(" - after\n")) << "the same file, without a header";
    EXPECT_FALSE(readAll(path).contains("Session Started"));
    EXPECT_EQ(diagnostics.count("Error writing"), 0) << diagnostics.lines().join('\n').toStdString();
}

TEST(LogRetention, KeepsNewestWithinCountAndBytesAndAlwaysTheActiveFile)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> sizes; // newest first
        int activeIndex; // -1: none
        std::vector<int> reclaimed;
    };
    std::vector<std::int64_t> sixty(60, 100000);
    // Sixty files of 100,000 bytes make 6,000,000, within the byte bound, so only the count of 50
    // decides: indexes 50 to 59 go.
    std::vector<int> oldestTen;
    for (int i = 50; i < 60; ++i)
        oldestTen.push_back(i);
    // Going from newest to oldest, a file that does not fit is passed over and its bytes do not
    // count. Five files of 2,000,000 make 10,000,000; a sixth would make 12,000,000 and goes;
    // 400,000 more make 10,400,000 and stay. The active file stays whatever its size or place: at
    // 20,000,000 bytes it uses up the bound, so the 100 byte file goes, and as number 51 it pushes
    // out no other.
    const Case cases[] = {
        {"sixty small files", sixty, -1, oldestTen},
        {"a large file goes, an older small one stays", {2000000, 2000000, 2000000, 2000000, 2000000, 2000000, 400000},
            -1, {5}},
        {"active file larger than the byte bound", {20000000, 100}, 0, {1}},
        {"active file as the 51st", std::vector<std::int64_t>(51, 10), 50, {}},
    };
    for (const auto& c : cases) {
        std::vector<LogFileEntry> entries;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            entries.push_back({QString::number(i), c.sizes[i], static_cast<int>(i) == c.activeIndex});
        std::vector<int> reclaimed;
        for (const auto& e : filesToReclaim(entries, VoltaroLogger::maxLogFileCount, VoltaroLogger::maxTotalLogBytes))
            reclaimed.push_back(e.url.toInt());
        EXPECT_EQ(reclaimed, c.reclaimed) << c.name;
    }
}

TEST_F(LogFilesTest, RetentionOnDiskRemovesTheOldestAndIgnoresOtherFiles)
{
    // With logging off, the session start still applies retention but opens no file of its own,
    // which would take one of the 50 places. Sixty files therefore leave ten to remove, paths[0]
    // to paths[9].
    VoltaroLogger::setFileLoggingEnabled(false);
    const QStringList paths = makeFiles(60, 100000);
    QFile(folder() + "/notes.txt").open(QIODevice::WriteOnly);
    // Has the .log ending but a leading dot, and must be neither removed nor counted among the 50
    // listed.
    QFile(folder() + "/.hidden.log").open(QIODevice::WriteOnly);

    VoltaroLogger::startFileLoggingSession();
    VoltaroLogger::flush();

    EXPECT_TRUE(VoltaroLogger::currentLogFilePath().isEmpty()); // logging off: no file started
    const QStringList listed = VoltaroLogger::listLogFiles();
    ASSERT_EQ(listed.size(), 50);
    EXPECT_EQ(listed.first(), QFileInfo(paths.last()).absoluteFilePath());
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(QFileInfo::exists(paths[i])) << i;
    EXPECT_TRUE(QFileInfo::exists(folder() + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/.hidden.log"));
}

TEST_F(LogFilesTest, DeleteRefusesAnythingButALogFileOfTheFolder)
{
    const QString outside = tempPath() + "/precious.log";
    QFile(outside).open(QIODevice::WriteOnly);
    const QString notLog = folder() + "/notes.txt";
    QFile(notLog).open(QIODevice::WriteOnly);
    // Begins with the folder's path and still leads out of it, so comparing the start of the text
    // would not be enough.
    const QString sneaky = folder() + "/../../precious.log";
    // Lies in the folder and ends in .log, but points to a file elsewhere.
    const QString link = folder() + "/link.log";
    ASSERT_TRUE(QFile::link(outside, link));

    for (const QString& path : {outside, notLog, sneaky, link, folder()}) {
        // Cleared for each path, so a refusal logged for an earlier one cannot pass for this one.
        log_.clear();
        VoltaroLogger::deleteLogFile(path);
        VoltaroLogger::flush();
        EXPECT_TRUE(log_.contains("ERROR: Refused to delete a file outside the log folder: ")) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(notLog));

    const QStringList logs = makeFiles(1, 10);
    VoltaroLogger::deleteLogFile(logs[0]);
    VoltaroLogger::flush();
    EXPECT_FALSE(QFileInfo::exists(logs[0]));
}

TEST_F(LogFilesTest, DeleteAllKeepsLoggingInAFreshFile)
{
    makeFiles(3, 10);
    VoltaroLogger::important("before", LogCategory::app);
    VoltaroLogger::deleteAllLogFiles();
    VoltaroLogger::important("after", LogCategory::app);
    VoltaroLogger::flush();

    // The clock stands still, so the fresh file may get the name of a deleted one; the content has
    // to tell them apart.
    const QStringList listed = VoltaroLogger::listLogFiles();
    ASSERT_EQ(listed.size(), 1);
    const QString content = readAll(listed[0]);
    EXPECT_TRUE(content.startsWith("\n=== Voltaro Log Session Started: "));
    EXPECT_TRUE(content.contains(" - after"));
    EXPECT_FALSE(content.contains(" - before"));
}

TEST_F(LogFilesTest, DeletingTheFileBeingWrittenStartsANewOneAtOnce)
{
    VoltaroLogger::startFileLoggingSession();
    VoltaroLogger::important("before", LogCategory::app);
    const QString current = VoltaroLogger::currentLogFilePath();
    // Five seconds on, the new file's name differs from the old one's in its time part, so the two
    // paths can be compared.
    advance(5);
    VoltaroLogger::deleteLogFile(current);
    VoltaroLogger::flush();
    const QStringList listed = VoltaroLogger::listLogFiles();
    ASSERT_EQ(listed.size(), 1) << "the session has a file again before its next line";
    EXPECT_NE(listed[0], current);
    EXPECT_EQ(VoltaroLogger::currentLogFilePath(), listed[0]);
    VoltaroLogger::important("after", LogCategory::app);
    VoltaroLogger::flush();
    const QString content = readAll(listed[0]);
    EXPECT_TRUE(content.startsWith("\n=== Voltaro Log Session Started: "));
    EXPECT_TRUE(content.contains(" - after"));
    // The old file must not come back with the line logged after the deletion.
    EXPECT_FALSE(QFileInfo::exists(current));
}

} // namespace
} // namespace voltaro
