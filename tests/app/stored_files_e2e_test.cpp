// What the built program leaves on disk: owner-only folders and files, also where an older version
// made them readable by others, and nothing left over from a write that was cut short.
#include "support/program_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace voltaro {
namespace {

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(StoredFilesEndToEndTest, EveryFolderAndFileIsTheUsersAlone)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString state = home.filePath(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/voltaro");
    const QString config = home.filePath(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/voltaro");
    const QString demo = state + QStringLiteral("/simulation");
    // An older version's folders, open to others, and the temporary files of writes killed midway.
    for (const QString& folder : {config, demo + QStringLiteral("/config"), demo + QStringLiteral("/state")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), 0755), 0);
    const QStringList leftovers = {demo + QStringLiteral("/config/defaults.json.Ab12Cd"),
        demo + QStringLiteral("/state/charge_history.json.x9Y8z7"), demo + QStringLiteral("/state/secrets.QwErTy"),
        demo + QStringLiteral("/state/charge_session.json.tmp-4242-17")}; // a run faster than real time
    for (const QString& path : leftovers) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"half\":");
    }
    // Not a temporary file of ours: stays.
    const QString mine = demo + QStringLiteral("/config/defaults.json.notes");
    {
        QFile file(mine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), home));
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("max"),
            QStringLiteral("--for"), QStringLiteral("30m")});
    ASSERT_TRUE(run.waitForFinished(120000)) << "the demo did not end";
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    for (const QString& path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(mine));
    EXPECT_EQ(modeOf(config), 0700u);
    EXPECT_EQ(modeOf(state), 0700u);
    int files = 0;
    QDirIterator walk(demo, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (path == mine)
            continue;
        const bool folder = QFileInfo(path).isDir();
        files += folder ? 0 : 1;
        EXPECT_EQ(modeOf(path), folder ? 0700u : 0600u) << path.toStdString();
    }
    EXPECT_GE(files, 3) << "settings, history and logs were written";
}

} // namespace
} // namespace voltaro
