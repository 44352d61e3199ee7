#include "common/log_file_writer.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/runtime.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <source_location>
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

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

std::atomic<bool> g_routineShown {false};

// What the writer does as a matter of course (a file made, an old one reclaimed) interests only
// someone reading the detail: the terminal gets it with --verbose.
void routineDiagnostic(const QString& text)
{
    {
        auto& d = diagnosticSink();
        std::lock_guard lock(d.mutex);
        if (d.sink) {
            d.sink(text);
            return;
        }
    }
    if (g_routineShown.load(std::memory_order_relaxed))
        diagnostic(text);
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

// Why no line is written while stored files wait for room (bytesWaitingForSpace()).
const QString kYieldingToStoredFiles
    = QStringLiteral("held back while settings or charge history wait for room on the disk");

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
    setRoomMaker([this](const QString& path, std::int64_t bytes) { return makeRoomFor(path, bytes); });
}

LogFileWriter::~LogFileWriter()
{
    setRoomMaker({});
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
        queue_.push_back(Work {{}, {}, {}, std::move(work)});
    }
    wake_.notify_one();
}

void LogFileWriter::run()
{
    // Batches written since the last sync; bounds how long a steady stream of lines goes unsynced.
    int unsyncedBatches = 0;
    constexpr int kMaxUnsyncedBatches = 8;
    for (;;) {
        std::deque<Work> batch;
        std::int64_t dropped = 0;
        Date droppedAt;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) {
                if (stop_)
                    break;
                continue;
            }
            batch.swap(queue_);
            queuedLines_ = 0;
            waitingForTurnEnd_ = false;
            busy_ = true;
            dropped = std::exchange(droppedLines_, 0);
            droppedAt = droppedAt_;
        }
        verified_ = false;
        if (dropped > 0) {
            // The dropped lines were the oldest of this batch: the note stands where they were.
            const auto firstLines
                = std::find_if(batch.begin(), batch.end(), [](const Work& work) { return !work.operation; });
            noteDroppedLines(firstLines != batch.end() ? firstLines->folder : currentFolder(), dropped, droppedAt);
        }
        for (const Work& work : batch) {
            if (work.operation) {
                flushPending();
                work.operation();
                verified_ = false;
            } else {
                writeQueuedLines(work);
            }
        }
        flushPending();
        batch.clear();
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            more = !queue_.empty() && unsyncedBatches < kMaxUnsyncedBatches;
        }
        // Lines that came while this batch was written go out before the one sync.
        if (more) {
            ++unsyncedBatches;
            continue;
        }
        syncOpenFile();
        unsyncedBatches = 0;
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
    closeCurrentFile();
}

void LogFileWriter::drain()
{
    std::unique_lock lock(mutex_);
    waitingForTurnEnd_ = false;
    wake_.notify_one();
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

bool LogFileWriter::waitUntilIdleForTesting(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !busy_; });
}

LogFileWriter::Folder LogFileWriter::currentFolder()
{
    return {AppDirectories::stateDir() + QStringLiteral("/VoltaroLog"), AppDirectories::overrideRoot()};
}

QString LogFileWriter::ensure(const Folder& folder)
{
    // An override root that has gone away (a finished test) must not be brought back.
    if ((folder.overrideRoot.isEmpty() || QFileInfo::exists(folder.overrideRoot)) && !QFileInfo::exists(folder.path)
        && QDir().mkpath(folder.path))
        QFile::setPermissions(folder.path, kOwnerOnlyFolder);
    return folder.path;
}

namespace {
// Why no file can be made in the log folder, where the folder itself is the reason.
QString folderProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(path);
    return info.exists() ? QString() : QStringLiteral("%1 could not be made").arg(path);
}

// Makes the folder when missing and says why no file can be made there, if it cannot. What stood
// in the way may go between the making and the look (a folder being mended): a folder found
// missing at the look is made once more before it is said it could not be made.
QString madeFolderProblem(const LogFileWriter::Folder& folder)
{
    LogFileWriter::ensure(folder);
    QString problem = folderProblem(folder.path);
    if (!problem.isEmpty() && !QFileInfo::exists(folder.path)) {
        LogFileWriter::ensure(folder);
        problem = folderProblem(folder.path);
    }
    return problem;
}
} // namespace

void LogFileWriter::prepareFolder(const Folder& folder)
{
    if (!folder.overrideRoot.isEmpty() && !QFileInfo::exists(folder.overrideRoot))
        return; // a root that has gone away (a finished test)
    const QString problem = madeFolderProblem(folder);
    // The user's alone, as the other folders of the program are made at start.
    if (QFileInfo(folder.path).isDir())
        QFile::setPermissions(folder.path, kOwnerOnlyFolder);
    if (!problem.isEmpty())
        writeFailed(problem, 0);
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
    if (currentLogFile_.isEmpty() || target.path == currentFolderPath_)
        return;
    // A different state folder (another user data root) starts its own file.
    if (QFileInfo(currentLogFile_).absolutePath() != QDir(target.path).absolutePath()) {
        flushPending();
        forgetCurrentFile();
    }
}

void LogFileWriter::openCurrentFile()
{
    closeCurrentFile();
    currentSize_ = 0;
    if (currentLogFile_.isEmpty() || !QFileInfo::exists(currentLogFile_))
        return;
    // Read access too, for the check whether the file ends mid-line.
    fd_ = ::open(QFile::encodeName(currentLogFile_).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    struct stat info { };
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0)
        currentSize_ = info.st_size;
}

void LogFileWriter::verifyOpenFile()
{
    if (verified_)
        return;
    verified_ = true;
    if (fd_ >= 0) {
        struct stat atPath { };
        struct stat open { };
        if (::stat(QFile::encodeName(currentLogFile_).constData(), &atPath) == 0 && ::fstat(fd_, &open) == 0
            && atPath.st_ino == open.st_ino && atPath.st_dev == open.st_dev) {
            currentSize_ = open.st_size + pending_.size();
            return;
        }
    }
    flushPending();
    openCurrentFile();
}

void LogFileWriter::syncOpenFile()
{
    if (fd_ < 0 || !unsynced_)
        return;
    unsynced_ = false;
    // A simulation faster than real time leaves write-back to the kernel: its lines are written
    // all the same, and a killed run loses none of them.
    if (Runtime::currentIsFasterThanRealTime())
        return;
    if (::fdatasync(fd_) != 0)
        diagnostic(QStringLiteral("VoltaroLogger: Warning - failed to sync file to disk: ") + errnoText(errno));
}

void LogFileWriter::closeCurrentFile()
{
    if (fd_ < 0)
        return;
    syncOpenFile();
    // A close can report a write that the file system deferred (network file systems).
    if (::close(fd_) != 0) {
        mayEndMidLine_ = true;
        writeFailed(errnoText(errno), 0);
    }
    fd_ = -1;
}

void LogFileWriter::forgetCurrentFile()
{
    closeCurrentFile();
    pending_.clear();
    headerPending_.clear();
    currentHeader_.clear();
    setCurrentLogFile({});
    currentFolderPath_.clear();
    currentSize_ = 0;
}

namespace {
qsizetype countLines(QByteArrayView bytes)
{
    return std::count(bytes.begin(), bytes.end(), '\n');
}
} // namespace

void LogFileWriter::writeFailed(const QString& error, qsizetype lines)
{
    linesLost_ += lines;
    if (failure_ == error)
        return;
    failure_ = error;
    diagnostic(QStringLiteral("VoltaroLogger: Error writing to log file: ") + error);
}

void LogFileWriter::writeSucceeded()
{
    if (failure_.isEmpty())
        return;
    failure_.clear();
    diagnostic(QStringLiteral("VoltaroLogger: Writing to log file again: %1 (%2 line(s) could not be written)")
                   .arg(QFileInfo(currentLogFile_).fileName())
                   .arg(std::exchange(linesLost_, 0)));
}

void LogFileWriter::noteDroppedLines(const Folder& folder, std::int64_t dropped, Date when)
{
    const QString note = VoltaroLogger::formatLine(LogLevel::essential, LogCategory::app,
        QStringLiteral("%1 log line(s) dropped: the log file fell too far behind").arg(dropped),
        std::source_location::current(), when);
    Work work {note.toUtf8() + '\n', {}, folder, {}};
    work.marks.push_back(LineMark {work.lines.size(), when});
    writeQueuedLines(work);
}

void LogFileWriter::flushPending()
{
    if (pending_.isEmpty())
        return;
    QByteArray bytes = std::move(pending_);
    pending_ = QByteArray();
    // Stored files that found no room come first: room made now is theirs.
    if (bytesWaitingForSpace(currentLogFileFolder_) > 0) {
        writeFailed(kYieldingToStoredFiles, countLines(bytes));
        return;
    }
    if (fd_ < 0) {
        if (!QFileInfo::exists(currentLogFile_)) {
            mayEndMidLine_ = false;
            // A file that could not be made when it was started gets its header now, and so does
            // one that was lost while no file could be written.
            if (headerPending_.isEmpty() && !failure_.isEmpty())
                headerPending_ = currentHeader_;
            const bool starting = !headerPending_.isEmpty();
            // The folder may have been deleted with the file: every use of the folder creates it.
            const Folder fileFolder {QFileInfo(currentLogFile_).absolutePath(), pendingFolder_.overrideRoot};
            if (const QString problem = madeFolderProblem(fileFolder); !problem.isEmpty()) {
                writeFailed(problem, countLines(bytes));
                return;
            }
            QSaveFile file(currentLogFile_);
            if (!file.open(QIODevice::WriteOnly) || file.write(headerPending_) != headerPending_.size()
                || file.write(bytes) != bytes.size() || !file.commit()) {
                writeFailed(file.errorString(), countLines(bytes));
                return;
            }
            headerPending_.clear();
            if (starting)
                routineDiagnostic(
                    QStringLiteral("VoltaroLogger: Created new log file: ") + QFileInfo(currentLogFile_).fileName());
            writeSucceeded();
            openCurrentFile();
            return;
        }
        openCurrentFile();
        if (fd_ < 0) {
            writeFailed(errnoText(errno), countLines(bytes));
            return;
        }
    }
    // After a failed write the file may end in part of a line: the next one starts on its own.
    if (mayEndMidLine_ && endsMidLine(fd_))
        bytes.prepend('\n');
    // Plain system calls, so that every failure of the write is seen (a buffered write "succeeds"
    // into memory and fails later, unseen).
    qsizetype written = 0;
    int writeError = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeError = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    unsynced_ = unsynced_ || written > 0;
    mayEndMidLine_ = writeError != 0;
    if (writeError != 0) {
        writeFailed(errnoText(writeError), countLines(QByteArrayView(bytes).sliced(written)));
        struct stat info { };
        currentSize_ = ::fstat(fd_, &info) == 0 ? info.st_size : 0;
    } else {
        writeSucceeded();
    }
}

void LogFileWriter::createNewLogFile(const Folder& target, Date when)
{
    flushPending();
    closeCurrentFile();
    const QString folder = ensure(target);
    const QDateTime local = when.toQDateTime().toLocalTime();
    const QString stem = QStringLiteral("voltaro_") + local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // Names have one-second resolution; a second file of the same second gets a counter instead of
    // replacing the file just filled.
    QString name = stem + QStringLiteral(".log");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = stem + QStringLiteral("_%1.log").arg(n);
    const QString path = folder + QLatin1Char('/') + name;
    setCurrentLogFile(path);
    currentFolderPath_ = target.path;
    mayEndMidLine_ = false;

    const QByteArray header = (QStringLiteral("\n=== Voltaro Log Session Started: ")
        + local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" ===\n\n"))
                                  .toUtf8();
    headerPending_.clear();
    currentHeader_ = header;
    QString problem = madeFolderProblem(target);
    if (problem.isEmpty() && bytesWaitingForSpace(folder) > 0)
        problem = kYieldingToStoredFiles;
    if (problem.isEmpty()) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() || !file.commit())
            problem = file.errorString();
    }
    if (!problem.isEmpty()) {
        // The first lines that can be written make the file, header first.
        headerPending_ = header;
        writeFailed(problem, 0);
        return;
    }
    openCurrentFile();
    verified_ = true;
    routineDiagnostic(QStringLiteral("VoltaroLogger: Created new log file: ") + name);
}

void LogFileWriter::cleanupOldLogFiles(const Folder& folder)
{
    std::lock_guard lock(reclaimMutex_);
    std::vector<LogFileEntry> entries;
    for (const QString& path : listLogFiles(folder))
        entries.push_back({path, fileSize(path), path == currentLogFile_});
    for (const auto& entry : filesToReclaim(entries, VoltaroLogger::maxLogFileCount, VoltaroLogger::maxTotalLogBytes)) {
        QFile file(entry.url);
        if (file.remove())
            routineDiagnostic(QStringLiteral("VoltaroLogger: Reclaimed log file: ") + QFileInfo(entry.url).fileName());
        else
            diagnostic(QStringLiteral("VoltaroLogger: Error reclaiming log file: ") + file.errorString());
    }
}

void LogFileWriter::writeLine(const QString& line, Date when, bool atTurnEnd)
{
    writeLineUtf8(line.toUtf8(), when, atTurnEnd);
}

const LogFileWriter::Folder& LogFileWriter::currentFolderCached()
{
    // Per thread, so that no lock is needed. Under an override root (a simulation, a test) the
    // folder depends on the root alone; without one the environment decides, read every time.
    thread_local std::uint64_t generation = 0;
    thread_local Folder folder;
    const std::uint64_t now = AppDirectories::overrideRootGeneration();
    if (now == 0 || now != generation || folder.overrideRoot.isEmpty()) {
        folder = currentFolder();
        generation = now;
    }
    return folder;
}

namespace {
// Lines gathered in one piece of memory before a new one is started (queued) or they are written
// (on the writer's side).
constexpr qsizetype kRunBytes = 64 * 1024;
} // namespace

void LogFileWriter::writeLineUtf8(QByteArrayView line, Date when, bool atTurnEnd)
{
    const Folder& folder = currentFolderCached();
    bool wake = true;
    {
        std::unique_lock lock(mutex_);
        // A full queue means the disk has fallen far behind: the caller never waits for it, and
        // the oldest waiting line makes room for this one.
        if (queuedLines_ >= kMaxQueuedLines) {
            for (Work& oldest : queue_) {
                if (oldest.operation || oldest.firstMark == oldest.marks.size())
                    continue;
                ++oldest.firstMark;
                --queuedLines_;
                ++droppedLines_;
                droppedAt_ = when;
                break;
            }
            while (
                !queue_.empty() && !queue_.front().operation && queue_.front().firstMark == queue_.front().marks.size())
                queue_.pop_front();
        }
        // Appended to the run of lines at the end of the queue when it is for the same folder.
        // A run stays below the size at which the allocator maps memory of its own for it: growing
        // such a block copies it and touches fresh pages every time.
        if (queue_.empty() || queue_.back().operation || queue_.back().folder.path != folder.path
            || queue_.back().folder.overrideRoot != folder.overrideRoot
            || queue_.back().lines.size() + line.size() >= kRunBytes) {
            queue_.push_back(Work {{}, {}, folder, {}});
            queue_.back().lines.reserve(kRunBytes);
        }
        Work& run = queue_.back();
        run.lines.append(line).append('\n');
        run.marks.push_back(LineMark {run.lines.size(), when});
        ++queuedLines_;
        if (atTurnEnd && queuedLines_ < kMaxQueuedLines / 2) {
            const auto now = std::chrono::steady_clock::now();
            if (!waitingForTurnEnd_) {
                waitingForTurnEnd_ = true;
                waitingSince_ = now;
                wake = false;
            } else {
                wake = now - waitingSince_ >= kLongestWait;
            }
        }
        if (wake)
            waitingForTurnEnd_ = false;
        else
            return;
    }
    wake_.notify_one();
}

void LogFileWriter::endOfTurn()
{
    {
        std::lock_guard lock(mutex_);
        if (!waitingForTurnEnd_)
            return;
        waitingForTurnEnd_ = false;
    }
    wake_.notify_one();
}

void LogFileWriter::writeQueuedLines(const Work& lines)
{
    ensureFolderCurrent(lines.folder);
    if (lines.firstMark == lines.marks.size())
        return;
    qsizetype start = lines.firstMark == 0 ? 0 : lines.marks[lines.firstMark - 1].end;
    for (std::size_t i = lines.firstMark; i < lines.marks.size(); ++i) {
        const LineMark& mark = lines.marks[i];
        if (currentLogFile_.isEmpty()) {
            createNewLogFile(lines.folder, mark.when);
        } else {
            verifyOpenFile();
            if (currentSize_ >= VoltaroLogger::maxLogFileSize) {
                createNewLogFile(lines.folder, mark.when);
                cleanupOldLogFiles(lines.folder);
            }
        }
        const qsizetype length = mark.end - start;
        if (currentLogFile_.isEmpty()) {
            diagnostic(QStringLiteral("VoltaroLogger: Failed to create log file"));
        } else {
            if (pending_.size() + length > kRunBytes)
                flushPending();
            if (pending_.capacity() < kRunBytes)
                pending_.reserve(kRunBytes);
            pending_.append(lines.lines.constData() + start, length);
            pendingFolder_ = lines.folder;
            currentSize_ += length;
        }
        start = mark.end;
    }
}

void LogFileWriter::setCurrentLogFile(const QString& path)
{
    currentLogFile_ = path;
    currentLogFileFolder_ = QFileInfo(path).absolutePath();
    std::lock_guard lock(activeFileMutex_);
    activeFile_ = path;
}

std::int64_t LogFileWriter::makeRoomFor(const QString& path, std::int64_t bytes)
{
    const Folder folder = currentFolder();
    if (!QFileInfo(folder.path).isDir() || !onSameFileSystem(folder.path, QFileInfo(path).absolutePath()))
        return 0;
    std::lock_guard lock(reclaimMutex_);
    QString active;
    {
        std::lock_guard activeLock(activeFileMutex_);
        active = activeFile_;
    }
    // Oldest first; the file being written stays, and with it the lines of this run's last moments.
    const QStringList files = listLogFiles(folder);
    std::int64_t freed = 0;
    int removed = 0;
    for (auto it = files.crbegin(); it != files.crend() && freed < bytes; ++it) {
        if (QFileInfo(*it).absoluteFilePath() == QFileInfo(active).absoluteFilePath())
            continue;
        const std::int64_t size = fileSize(*it);
        if (!QFile::remove(*it))
            continue;
        freed += size;
        ++removed;
        routineDiagnostic(QStringLiteral("VoltaroLogger: Reclaimed log file: ") + QFileInfo(*it).fileName());
    }
    if (removed > 0 && !roomMadeSaid_.exchange(true))
        diagnostic(QStringLiteral("VoltaroLogger: The disk is full: older log files were removed to make room for the "
                                  "settings and charge history"));
    return freed;
}

void LogFileWriter::startSession()
{
    enqueue([this, when = Clock::now(), folder = currentFolder()] {
        ensureFolderCurrent(folder);
        prepareFolder(folder);
        if (currentLogFile_.isEmpty())
            createNewLogFile(folder, when);
        cleanupOldLogFiles(folder);
    });
}

void LogFileWriter::cleanup()
{
    enqueue([this, folder = currentFolder()] {
        ensureFolderCurrent(folder);
        prepareFolder(folder);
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
        std::unique_lock lock(reclaimMutex_);
        for (const QString& path : listLogFiles(folder)) {
            QFile file(path);
            if (!file.remove())
                diagnostic(QStringLiteral("VoltaroLogger: Error deleting log file ") + QFileInfo(path).fileName()
                    + QStringLiteral(": ") + file.errorString());
        }
        lock.unlock();
        // Lines logged after this go to a fresh file with its own header.
        forgetCurrentFile();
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
    forgetCurrentFile();
    mayEndMidLine_ = false;
    failure_.clear();
    linesLost_ = 0;
    droppedLines_ = 0;
}

void LogFileWriter::setRoutineDiagnosticsShown(bool shown)
{
    g_routineShown.store(shown, std::memory_order_relaxed);
}

void LogFileWriter::setDiagnosticSinkForTesting(std::function<void(const QString&)> sink)
{
    auto& d = diagnosticSink();
    std::lock_guard lock(d.mutex);
    d.sink = std::move(sink);
}

} // namespace voltaro
