// `voltaro --simulate` as a whole, run as fast as possible for a short while.
#include "app/simulation_runner.h"
#include "common/log_capture.h"
#include "common/log_file_writer.h"
#include "platform/storage/app_directories.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace voltaro {
namespace {

// Runs two simulated minutes inside the test process with a data root that does not exist yet,
// then reads the log back from disk. Meanwhile the log writer's own diagnostics are collected, and
// any except the file-created notice fails the test.
TEST(SimulationRunnerTest, AFreshRunLogsToItsOwnFolderFromTheFirstLine)
{
    test::LogCapture log(true);
    std::mutex mutex;
    QStringList problems;
    LogFileWriter::setDiagnosticSinkForTesting([&](const QString& line) {
        std::lock_guard lock(mutex);
        if (!line.startsWith(QLatin1String("VoltaroLogger: Created new log file")))
            problems << line;
    });
    QTemporaryDir dir;
    const QString previousRoot = AppDirectories::overrideRoot();

    QString error;
    auto options = SimulationRunner::parse({"--speed", "max", "--for", "2m"}, error);
    ASSERT_TRUE(options) << error.toStdString();
    options->dataRoot = dir.path() + QStringLiteral("/not-there-yet");
    EXPECT_EQ(SimulationRunner::run(*options), 0);
    // Lines still waiting in the logger must be in the file before it is read below.
    VoltaroLogger::flush();
    AppDirectories::setOverrideRoot(previousRoot);
    // The sink refers to locals of this test, so it goes before the assertions below, which can
    // return early.
    LogFileWriter::setDiagnosticSinkForTesting(nullptr);

    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    const QStringList files = QDir(options->dataRoot + QStringLiteral("/state/VoltaroLog"))
                                  .entryList({QStringLiteral("*.log")}, QDir::Files);
    // Stops here on an empty folder, which keeps files[0] valid.
    ASSERT_EQ(files.size(), 1);
    QFile file(options->dataRoot + QStringLiteral("/state/VoltaroLog/") + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Matching from byte zero shows that no line came before the session header.
    EXPECT_TRUE(content.startsWith("\n=== Voltaro Log Session Started: "));
    EXPECT_GT(content.count('\n'), 10);
}

} // namespace
} // namespace voltaro
