#include "common/log_file_writer.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/storage/app_directories.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {

namespace {

struct DiagnosticSink {
    std::mutex mutex;
    std::function<void(const QString&)> sink;
};

DiagnosticSink& diagnosticSink()
{
    static DiagnosticSink instance;
    return instance;
}

// The worker's own diagnostics go straight to stdout: console sinks belong to the main thread.
void diagnostic(const QString& text)
{
    {
        auto& d = diagnosticSink();
        std::lock_guard lock(d.mutex);
        if (d.sink) {
            d.sink(text);
            return;
        }
    }
    const QByteArray utf8 = text.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the file ends in the middle of a line (a write that failed part way).
bool endsMidLine(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return false;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

QDateTime creationDate(const QFileInfo& info)
{
    QDateTime born = info.birthTime();
    if (born.isValid())
        return born;
    // Some file systems keep no birth time; the last write is the next best order.
    QDateTime modified = info.lastModified();
    return modified.isValid() ? modified : QDateTime();
}

} // namespace

std::vector<LogFileEntry> filesToReclaim(
    const std::vector<LogFileEntry>& entries, int maxCount, std::int64_t maxTotalBytes)
{
    std::vector<LogFileEntry> reclaim;
    std::int64_t keptCount = 0;
    std::int64_t keptBytes = 0;
    for (const auto& entry : entries) {
        const bool fits = keptCount + 1 <= maxCount && keptBytes + entry.size <= maxTotalBytes;
        if (fits || entry.isActive) {
            keptCount += 1;
            keptBytes += entry.size;
        } else {
            reclaim.push_back(entry);
        }
    }
    return reclaim;
}

LogFileWriter& LogFileWriter::shared()
{
    static LogFileWriter instance;
    return instance;
}

LogFileWriter::LogFileWriter()
    : thread_([this] { run(); })
{
}

LogFileWriter::~LogFileWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void LogFileWriter::enqueue(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void LogFileWriter::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) {
                if (stop_)
                    return;
                continue;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        work();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void LogFileWriter::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

LogFileWriter::Folder LogFileWriter::currentFolder()
{
    return {AppDirectories::stateDir() + QStringLiteral("/VoltaroLog"), AppDirectories::overrideRoot()};
}

QString LogFileWriter::ensure(const Folder& folder)
{
    // An override root that has gone away (a finished test) must not be brought back.
    if (folder.overrideRoot.isEmpty() || QFileInfo::exists(folder.overrideRoot))
        QDir().mkpath(folder.path);
    return folder.path;
}

QString LogFileWriter::logDirectory()
{
    return ensure(currentFolder());
}

QStringList LogFileWriter::listLogFiles()
{
    return listLogFiles(currentFolder());
}

QStringList LogFileWriter::listLogFiles(const Folder& folder)
{
    QDir dir(ensure(folder));
    if (!dir.exists()) {
        diagnostic(QStringLiteral("VoltaroLogger: Error reading log files: the folder ") + dir.path()
            + QStringLiteral(" does not exist"));
        return {};
    }
    QFileInfoList infos
        = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    infos.erase(std::remove_if(
                    infos.begin(), infos.end(), [](const QFileInfo& i) { return i.suffix() != QLatin1String("log"); }),
        infos.end());
    std::vector<std::pair<QDateTime, QString>> dated;
    dated.reserve(static_cast<size_t>(infos.size()));
    for (const auto& info : infos)
        dated.emplace_back(creationDate(info), info.absoluteFilePath());
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        // An unreadable date counts as the distant past.
        if (!a.first.isValid())
            return false;
        if (!b.first.isValid())
            return true;
        return a.first > b.first;
    });
    QStringList result;
    for (const auto& [date, path] : dated)
        result << path;
    return result;
}

bool LogFileWriter::isLogFileInFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.isSymLink() || info.isHidden()
        || info.suffix() != QLatin1String("log"))
        return false;
    const QString folder = QFileInfo(logDirectory()).canonicalFilePath();
    return !folder.isEmpty() && info.canonicalPath() == folder;
}

std::int64_t LogFileWriter::fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

void LogFileWriter::ensureFolderCurrent(const Folder& target)
{
    if (currentLogFile_.isEmpty())
        return;
    // A different state folder (another user data root) starts its own file.
    if (QFileInfo(currentLogFile_).absolutePath() != QDir(target.path).absolutePath())
        currentLogFile_.clear();
}

void LogFileWriter::createNewLogFile(const Folder& target, Date when)
{
    const QString folder = ensure(target);
    const QDateTime local = when.toQDateTime().toLocalTime();
    const QString stem = QStringLiteral("voltaro_") + local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // Names have one-second resolution; a second file of the same second gets a counter instead of
    // replacing the file just filled.
    QString name = stem + QStringLiteral(".log");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = stem + QStringLiteral("_%1.log").arg(n);
    const QString path = folder + QLatin1Char('/') + name;
    currentLogFile_ = path;
    mayEndMidLine_ = false;

    const QString header = QStringLiteral("\n=== Voltaro Log Session Started: ")
        + local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" ===\n\n");
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(header.toUtf8());
        file.commit();
    }
    diagnostic(QStringLiteral("VoltaroLogger: Created new log file: ") + name);
}

void LogFileWriter::appendLine(const QString& text, const QString& path, const Folder& folder)
{
    QByteArray bytes = text.toUtf8();
    if (QFileInfo::exists(path)) {
        // Plain system calls, so that every failure of the write and of the close is seen (a
        // buffered write "succeeds" into memory and fails later, unseen). Read access for the end check.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            diagnostic(QStringLiteral("VoltaroLogger: Error writing to log file: ") + errnoText(errno));
            return;
        }
        // After a failed write the file may end in part of a line: the next one starts on its own.
        if (mayEndMidLine_ && endsMidLine(fd))
            bytes.prepend('\n');
        qsizetype written = 0;
        int writeError = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeError = n < 0 ? errno : EIO;
                break;
            }
            written += n;
        }
        if (writeError == 0 && ::fsync(fd) != 0)
            diagnostic(QStringLiteral("VoltaroLogger: Warning - failed to sync file to disk: ") + errnoText(errno));
        // A close can report a write that the file system deferred (network file systems).
        if (::close(fd) != 0 && writeError == 0)
            writeError = errno;
        mayEndMidLine_ = writeError != 0;
        if (writeError != 0)
            diagnostic(QStringLiteral("VoltaroLogger: Error writing to log file: ") + errnoText(writeError));
        return;
    }
    // The folder may have been deleted with the file: every use of the folder creates it.
    ensure(folder);
    mayEndMidLine_ = false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        diagnostic(QStringLiteral("VoltaroLogger: Error writing to log file: ") + file.errorString());
}

void LogFileWriter::cleanupOldLogFiles(const Folder& folder)
{
    std::vector<LogFileEntry> entries;
    for (const QString& path : listLogFiles(folder))
        entries.push_back({path, fileSize(path), path == currentLogFile_});
    for (const auto& entry : filesToReclaim(entries, VoltaroLogger::maxLogFileCount, VoltaroLogger::maxTotalLogBytes)) {
        QFile file(entry.url);
        if (file.remove())
            diagnostic(QStringLiteral("VoltaroLogger: Reclaimed log file: ") + QFileInfo(entry.url).fileName());
        else
            diagnostic(QStringLiteral("VoltaroLogger: Error reclaiming log file: ") + file.errorString());
    }
}

void LogFileWriter::writeLine(const QString& line, Date when)
{
    enqueue([this, text = line + QLatin1Char('\n'), when, folder = currentFolder()] {
        ensureFolderCurrent(folder);
        if (currentLogFile_.isEmpty()) {
            createNewLogFile(folder, when);
        } else if (fileSize(currentLogFile_) >= VoltaroLogger::maxLogFileSize) {
            createNewLogFile(folder, when);
            cleanupOldLogFiles(folder);
        }
        if (currentLogFile_.isEmpty()) {
            diagnostic(QStringLiteral("VoltaroLogger: Failed to create log file"));
            return;
        }
        appendLine(text, currentLogFile_, folder);
    });
}

void LogFileWriter::startSession()
{
    enqueue([this, when = Clock::now(), folder = currentFolder()] {
        ensureFolderCurrent(folder);
        if (currentLogFile_.isEmpty())
            createNewLogFile(folder, when);
        cleanupOldLogFiles(folder);
    });
}

void LogFileWriter::cleanup()
{
    enqueue([this, folder = currentFolder()] {
        ensureFolderCurrent(folder);
        cleanupOldLogFiles(folder);
    });
}

void LogFileWriter::deleteFile(const QString& path)
{
    const bool logging = VoltaroLogger::fileLoggingEnabled();
    enqueue([this, path, logging, when = Clock::now(), folder = currentFolder()] {
        const bool current = logging && !currentLogFile_.isEmpty()
            && QFileInfo(currentLogFile_).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
        QFile file(path);
        if (!file.remove()) {
            diagnostic(QStringLiteral("VoltaroLogger: Error deleting log file: ") + file.errorString());
            return;
        }
        diagnostic(QStringLiteral("VoltaroLogger: Deleted log file: ") + QFileInfo(path).fileName());
        // The session goes on in a new file at once, with its own header, rather than in a
        // headless file that reappears under the deleted name with the next line.
        if (current)
            createNewLogFile(folder, when);
    });
}

void LogFileWriter::deleteAll()
{
    enqueue([this, folder = currentFolder()] {
        for (const QString& path : listLogFiles(folder)) {
            QFile file(path);
            if (!file.remove())
                diagnostic(QStringLiteral("VoltaroLogger: Error deleting log file ") + QFileInfo(path).fileName()
                    + QStringLiteral(": ") + file.errorString());
        }
        // Lines logged after this go to a fresh file with its own header.
        currentLogFile_.clear();
        diagnostic(QStringLiteral("VoltaroLogger: Deleted all log files"));
    });
}

QString LogFileWriter::currentFile()
{
    drain();
    std::lock_guard lock(mutex_);
    return currentLogFile_;
}

void LogFileWriter::resetForTesting()
{
    drain();
    std::lock_guard lock(mutex_);
    currentLogFile_.clear();
    mayEndMidLine_ = false;
}

void LogFileWriter::setDiagnosticSinkForTesting(std::function<void(const QString&)> sink)
{
    auto& d = diagnosticSink();
    std::lock_guard lock(d.mutex);
    d.sink = std::move(sink);
}

} // namespace voltaro
