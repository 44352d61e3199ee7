// The built program on a disk that is full: every stored file that cannot be written is said once
// while it keeps failing and once when it is written again, and a run that ends with data it could
// not write says which files. The disk is a small tmpfs of its own, so the test needs root (or
// another right to mount); where mounting is refused it is skipped. Then the whole application in
// virtual time on a disk held nearly full by a limit on what its folders may take: the settings and
// the charge history come before the log files.
#include "common/log_file_writer.h"
#include "common/manual_charge_limit.h"
#include "common/settings_store.h"
#include "history/charge_event_store.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/user_defaults.h"
#include "sim/simulated_dongle.h"
#include "support/app_world.h"
#include "support/program_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/mount.h>

namespace voltaro {
namespace {

// A tmpfs mounted on the demo's folders, filled up to the last byte by a file of its own.
class FullDisk {
public:
    explicit FullDisk(const QString& where)
        : where_(where)
    {
        QDir().mkpath(where);
        if (::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
            problem_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~FullDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(where_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const QString& problem() const { return problem_; }
    // Takes every free byte.
    void fill()
    {
        QFile filler(filler_());
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
    }
    void makeRoom() { QFile::remove(filler_()); }

private:
    QString filler_() const { return where_ + QStringLiteral("/filler"); }
    QString where_;
    bool mounted_ = false;
    QString problem_;
};

struct Demo {
    QTemporaryDir home;
    QString root() const
    {
        return home.filePath(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/voltaro/simulation");
    }
    QString defaults() const { return root() + QStringLiteral("/config/defaults.json"); }
};

QStringList demoArguments(const QString& speed, const QString& duration)
{
    return {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), speed,
        QStringLiteral("--for"), duration};
}

int countOf(const QString& text, const QString& part)
{
    return static_cast<int>(text.count(part));
}

TEST(FullDiskEndToEndTest, WritesThatFailAreSaidOnceAndTheEndSaysWhatWasNotWritten)
{
    Demo demo;
    FullDisk disk(demo.root());
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.problem().toStdString() << ")";
    // A first run leaves the stored files a user has.
    {
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), demo.home));
        run.start(QStringLiteral(VOLTARO_EXECUTABLE), demoArguments(QStringLiteral("max"), QStringLiteral("2h")));
        ASSERT_TRUE(run.waitForFinished(120000));
        ASSERT_EQ(run.exitCode(), 0);
    }
    ASSERT_TRUE(QFile::exists(demo.defaults()));
    disk.fill();

    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), demo.home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE), demoArguments(QStringLiteral("max"), QStringLiteral("6h")));
    ASSERT_TRUE(run.waitForFinished(180000));
    const QString output = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.right(3000).toStdString();
    const QString failed = QStringLiteral("Could not write %1 (").arg(demo.defaults());
    EXPECT_EQ(countOf(output, failed), 1) << output.right(3000).toStdString();
    const qsizetype end = output.indexOf(QStringLiteral("The run ends with what it last had for "));
    ASSERT_GE(end, 0) << output.right(3000).toStdString();
    EXPECT_TRUE(output.mid(end, output.indexOf(QLatin1Char('\n'), end) - end).contains(demo.defaults()));
}

// A run in real time writes every file at once, and each store tries its own again on its own
// timer: a disk that stays full to the end costs the charge events of the run, and the end says
// so, once, with every file it names.
TEST(FullDiskEndToEndTest, ARunInRealTimeThatEndsOnAFullDiskSaysWhatWasNotWritten)
{
    Demo demo;
    FullDisk disk(demo.root());
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.problem().toStdString() << ")";
    disk.fill();
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), demo.home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Just below the limit: the charge stops and starts again within the run, new events each time.
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        demoArguments(QStringLiteral("100"), QStringLiteral("25m"))
            << QStringLiteral("--sim-level") << QStringLiteral("78"));
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.right(3000).toStdString();
    const QString history = demo.root() + QStringLiteral("/state/charge_history.json");
    ASSERT_TRUE(output.contains(QStringLiteral("Charging stopped at 80%"))) << output.right(3000).toStdString();
    EXPECT_EQ(countOf(output, QStringLiteral("Could not write %1 (").arg(history)), 1)
        << output.right(3000).toStdString();
    const QString ends = QStringLiteral("The run ends with what it last had for ");
    ASSERT_EQ(countOf(output, ends), 1) << output.right(3000).toStdString();
    const qsizetype end = output.indexOf(ends);
    const QString line = output.mid(end, output.indexOf(QLatin1Char('\n'), end) - end);
    EXPECT_TRUE(line.contains(history)) << line.toStdString();
    EXPECT_TRUE(line.contains(demo.defaults())) << line.toStdString();
}

// In real time (sped up as far as a real-time run goes), so that room can be made while it runs.
// The charge event that waited for room is stored then, and that is news, not an error.
TEST(FullDiskEndToEndTest, AFileWrittenAgainIsSaidOnce)
{
    Demo demo;
    FullDisk disk(demo.root());
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.problem().toStdString() << ")";
    disk.fill();
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), demo.home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE), demoArguments(QStringLiteral("100"), QStringLiteral("3h")));
    QString output;
    const QString failed = QStringLiteral("Could not write %1 (").arg(demo.defaults());
    ASSERT_TRUE(test::readUntil(run, output, failed, 60)) << output.right(3000).toStdString();
    ASSERT_TRUE(test::readUntil(run, output, QStringLiteral("Charge history: the new event could not be stored"), 60))
        << output.right(3000).toStdString();
    disk.makeRoom();
    const QString again = QStringLiteral("Wrote %1 again").arg(demo.defaults());
    EXPECT_TRUE(test::readUntil(run, output, again, 60)) << output.right(3000).toStdString();
    const QString stored = QStringLiteral("Charge history: the new event is stored now");
    EXPECT_TRUE(test::readUntil(run, output, stored, 60)) << output.right(3000).toStdString();
    run.kill();
    run.waitForFinished();
    output += QString::fromUtf8(run.readAll());
    EXPECT_EQ(countOf(output, failed), 1) << output.right(3000).toStdString();
    EXPECT_EQ(countOf(output, again), 1);
    EXPECT_TRUE(QFile::exists(demo.defaults()));
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.contains(stored)) {
            EXPECT_FALSE(line.contains(QStringLiteral("ERROR"))) << line.toStdString();
        }
}

// The application's folders on a disk with `room` bytes left, as the storage sees it: its writes find
// no room past that. The log files take their share of it (they count, as on any disk) but are not
// held to it, so a log that grows takes the room the stored files would have had.
class NearlyFullDiskTest : public test::AppWorldTest {
protected:
    NearlyFullDiskTest()
        : AppWorldTest(Logs::capturedAndWritten)
    {
        LogFileWriter::setDiagnosticSinkForTesting([this](const QString& line) {
            std::lock_guard lock(mutex);
            diagnostics << line;
        });
    }
    ~NearlyFullDiskTest() override
    {
        quit();
        setSpaceLimitForTesting({}, std::nullopt);
        sayWhatIsLeftUnwritten(); // the end of the run: nothing left waiting for the next test
        LogFileWriter::setDiagnosticSinkForTesting(nullptr);
    }

    static std::int64_t bytesUnder(const QString& folder)
    {
        LogFileWriter::shared().drain();
        std::int64_t bytes = 0;
        QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            walk.next();
            bytes += walk.fileInfo().size();
        }
        return bytes;
    }
    static QString root() { return AppDirectories::overrideRoot(); }
    static std::int64_t logBytes() { return bytesUnder(LogFileWriter::logDirectory()); }
    // No room for any write, whatever its size; `room` more than the folders take now.
    void fillDisk() { setSpaceLimitForTesting(root(), bytesUnder(root()) - 16 * 1024); }
    void leaveRoom(std::int64_t room) { setSpaceLimitForTesting(root(), bytesUnder(root()) + room); }
    // What a busy run logs: `bytes` of lines.
    static void logLines(std::int64_t bytes)
    {
        const QString line(200, QLatin1Char('x'));
        for (std::int64_t n = 0; n < bytes; n += line.size())
            VoltaroLogger::important(line, LogCategory::general);
        LogFileWriter::shared().drain();
    }
    int said(const QString& text)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(diagnostics.filter(text).size());
    }

    // The application under control, charging toward its limit of 80 %.
    void startCharging()
    {
        graph();
        VoltaroLogger::startFileLoggingSession();
        startApplication({.startLevel = 72, .chargeLimit = 80});
        ASSERT_TRUE(advanceUntil(600, [this] { return controlling(); })) << "never controlled";
        advance(60);
        events = AppContext::current().require<ChargeEventStore>().recordedEvents().size();
    }

    static bool storedLimitIs75()
    {
        const auto stored = UserDefaults(UserDefaults::standard().filePath()).dataForKey(QStringLiteral("settings"));
        return stored && stored->contains("\"chargeLimit\":75");
    }

    std::mutex mutex;
    QStringList diagnostics;
    std::size_t events = 0;
};

// Room made on a full disk (a file deleted) that the settings and the charge history need, but not
// also the log lines of the meantime: from the first write that finds no room, the log files stop
// growing, and at the exit both are written.
TEST_F(NearlyFullDiskTest, RoomMadeWhileTheyWaitGoesToTheSettingsAndTheHistory)
{
    startCharging();
    ASSERT_EQ(LogFileWriter::listLogFiles().size(), 1u) << "no older log file to make room";
    fillDisk();
    setManualChargeLimit(SettingsStore::shared().currentDeviceIndex(), 75);
    ASSERT_TRUE(advanceUntil(3600, [this] { return !rig->dongle().outputOn(); })) << "no cut at the limit";
    advance(60);
    ASSERT_GT(AppContext::current().require<ChargeEventStore>().recordedEvents().size(), events);
    ASSERT_TRUE(log.contains(QStringLiteral("Could not write %1").arg(AppDirectories::configDir())));

    const std::int64_t logsWhileWaiting = logBytes();
    logLines(256 * 1024);
    EXPECT_EQ(logBytes(), logsWhileWaiting) << "the log files grew while the settings and history waited";
    // Room for them, not for them and the lines logged before the exit as well.
    leaveRoom(64 * 1024);
    logLines(256 * 1024);
    quit();
    // The process's end: the settings store's last write, as its own end makes it.
    UserDefaults::standard().synchronize();
    EXPECT_TRUE(storedLimitIs75());
    EXPECT_EQ(said(QStringLiteral("Error writing to log file: held back while settings or charge history wait for "
                                  "room on the disk")),
        1);

    graph(); // the next start, on the files the exit left
    EXPECT_GT(AppContext::current().require<ChargeEventStore>().recordedEvents().size(), events);
}

// A disk the log files have filled: a write that finds no room gets the room of the older log files
// at once, and is written; the file being written stays.
TEST_F(NearlyFullDiskTest, OlderLogFilesMakeRoomForAWriteThatFindsNone)
{
    const QString older = LogFileWriter::logDirectory() + QStringLiteral("/voltaro_2020-01-01_00-00-00.log");
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(512 * 1024, 'x'));
    }
    startCharging();
    const QString active = LogFileWriter::shared().currentFile();
    ASSERT_NE(active, older);
    fillDisk();
    setManualChargeLimit(SettingsStore::shared().currentDeviceIndex(), 75);
    advance(5);
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_TRUE(QFile::exists(active));
    EXPECT_FALSE(log.contains(QStringLiteral("Could not write"))) << "written on the try after the room was made";
    EXPECT_EQ(said(QStringLiteral("older log files were removed to make room for the settings and charge history")), 1);
    EXPECT_TRUE(storedLimitIs75());
}

} // namespace
} // namespace voltaro
