#include "fuzz_support.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_log.h"
#include "platform/storage/app_directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace voltaro::fuzz {

void setUpProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setenv("LC_ALL", "C", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setlocale(LC_ALL, "C");
    // Every input makes its folders and files and the stores commit them to disk: in memory where
    // the machine has it, so that a run spends its time in the readers, not waiting on the disk.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        static QTemporaryDir memory(QStringLiteral("/dev/shm/voltaro-fuzz-XXXXXX")); // gone at exit
        if (memory.isValid())
            setenv("TMPDIR", QFile::encodeName(memory.path()).constData(), 1);
    }
    static int argc = 1;
    static char name[] = "voltaro-fuzz";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv); // lives as long as the process
    (void)app;
    std::setlocale(LC_ALL, "C");
    // Lines are built (their code runs) but go nowhere: no files, no journal, no terminal.
    VoltaroLogger::resetForTesting(false);
    setConsoleSink([](const QString&) {});
    setConsoleLinesShown(false);
    setPlatformLogSink([](PlatformLogLevel, const QString&, const QString&) {});
}

World::Installed::Installed(VirtualRuntime& runtime, const QString& root)
{
    setUpProcess();
    previous = Runtime::install(&runtime);
    AppDirectories::setOverrideRoot(root);
}

World::Installed::~Installed()
{
    AppDirectories::setOverrideRoot({});
    Runtime::install(previous);
}

World::World()
    : installed_(runtime_, dir_.path())
{
}

World::~World()
{
    // What the input left queued runs before the context and its shared instances go.
    runtime_.runPending();
}

QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QList<QByteArray> split(const QByteArray& input, char separator)
{
    return input.split(separator);
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(contents) == contents.size();
}

} // namespace voltaro::fuzz
