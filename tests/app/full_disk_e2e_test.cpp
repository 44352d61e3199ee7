// The built program on a disk that is full: every stored file that cannot be written is said once
// while it keeps failing and once when it is written again, and a run that ends with data it could
// not write says which files. The disk is a small tmpfs of its own, so the test needs root (or
// another right to mount); where mounting is refused it is skipped.
#include "support/program_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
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

} // namespace
} // namespace voltaro
