#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace voltaro {

// One log file as retention sees it.
struct LogFileEntry {
    QString url;
    std::int64_t size = 0;
    bool isActive = false;
};

// Walks `entries` newest first and returns those to remove so that at most `maxCount` files and
// `maxTotalBytes` bytes stay. The active file always stays and counts toward both bounds.
std::vector<LogFileEntry> filesToReclaim(
    const std::vector<LogFileEntry>& entries, int maxCount, std::int64_t maxTotalBytes);

// The file side of the logger: a worker thread that runs every file operation in the order it was
// queued, so lines land in call order and the current file needs no lock of its own. The worker
// takes whatever has queued up as one batch: the current file stays open, its size is kept in
// memory, and the batch's lines go out in as few writes as possible with one sync at the end, so
// every line is on disk before the writer goes idle. Lines of the main thread wake the worker once
// per event-loop turn, so a burst of lines costs one wake-up and one sync. No caller ever waits
// for the disk: the queue is bounded, and when the disk falls that far behind (a stalled disk, a
// hung network home) the oldest waiting lines make room for the newest, and the file says how many
// were dropped. A file that cannot be written is reported once when that starts and once when
// lines reach the file again, not for every line. The user's stored files come first: while one
// waits for room on the disk (bytesWaitingForSpace()) no line is written, and the older log files
// make room for one that finds none.
class LogFileWriter {
public:
    static LogFileWriter& shared();
    ~LogFileWriter();

    // With `atTurnEnd` the worker is not woken for the line at once: the lines of one turn of the
    // main thread's event loop go to it together when the turn ends (`endOfTurn`), or when the
    // first of them has waited `kLongestWait`, whichever comes first.
    void writeLine(const QString& line, Date when, bool atTurnEnd = false);
    // The same for a line already in UTF-8, without its line break.
    void writeLineUtf8(QByteArrayView line, Date when, bool atTurnEnd = false);
    void endOfTurn();
    void startSession();
    void cleanup();
    void deleteFile(const QString& path);
    void deleteAll();
    QString currentFile();
    void drain();
    // Waits, without waking the worker, until it has nothing left to do; false after `limit`.
    bool waitUntilIdleForTesting(std::chrono::milliseconds limit);
    void resetForTesting();
    // Lines that may wait for the worker; beyond that the oldest waiting line is dropped.
    static constexpr std::size_t kMaxQueuedLines = 4096;
    // How long a line may wait for the end of its turn before the worker is woken anyway.
    static constexpr std::chrono::milliseconds kLongestWait {25};

    // Whether the writer's routine lines (a file made or reclaimed) reach stdout; its problems always do.
    static void setRoutineDiagnosticsShown(bool shown);
    // Where the writer's own problems go instead of stdout; null restores stdout.
    static void setDiagnosticSinkForTesting(std::function<void(const QString&)> sink);

    // Where the log files of the current user-data root go. Work queued for the worker carries the
    // folder of the moment it was queued, so a late line never lands in another root.
    struct Folder {
        QString path;
        QString overrideRoot;
    };
    static Folder currentFolder();
    // Creates the folder when missing, unless its override root has gone away.
    static QString ensure(const Folder& folder);

    static QString logDirectory();
    static QStringList listLogFiles();
    static QStringList listLogFiles(const Folder& folder);
    // A regular, visible ".log" file directly inside the log folder.
    static bool isLogFileInFolder(const QString& path);
    static std::int64_t fileSize(const QString& path);

private:
    // Where each line of a run ends in its bytes, and when it was logged (a new file is named
    // after its first line).
    struct LineMark {
        qsizetype end;
        Date when;
    };
    // A run of lines for one folder, in UTF-8 with their line breaks, or (with `operation` set)
    // any other file operation. Lines logged one after another go into one run, so a line costs
    // an append, not an entry of its own.
    struct Work {
        QByteArray lines;
        std::vector<LineMark> marks;
        Folder folder;
        std::function<void()> operation;
        std::size_t firstMark = 0; // lines before it were dropped to make room
    };
    // The current folder, made again only when the user-data root changed.
    static const Folder& currentFolderCached();

    LogFileWriter();
    void enqueue(std::function<void()> work);
    void run();

    // Worker-thread only.
    void writeQueuedLines(const Work& lines);
    void createNewLogFile(const Folder& folder, Date when);
    void cleanupOldLogFiles(const Folder& folder);
    void ensureFolderCurrent(const Folder& folder);
    // At the start of a session: makes the folder (or restricts it to its owner), and says at
    // once when no file can be made there.
    void prepareFolder(const Folder& folder);
    // Checks once per batch (and after other operations) that the open file is still the one at
    // the current path: a file removed behind the writer's back is made anew, as before.
    void verifyOpenFile();
    void openCurrentFile();
    // Writes the lines gathered for the current file.
    void flushPending();
    // A write that failed with `error`, costing `lines` lines: said when the failure starts (or
    // its reason changes), not again while it lasts.
    void writeFailed(const QString& error, qsizetype lines);
    // Lines reached the file: says so once when they had not.
    void writeSucceeded();
    // A line of the file's own that says how many lines were dropped to make room.
    void noteDroppedLines(const Folder& folder, std::int64_t dropped, Date when);
    void syncOpenFile();
    void closeCurrentFile();
    void forgetCurrentFile();
    void setCurrentLogFile(const QString& path);
    // On the thread of a stored file's write that found no room: removes older log files of the
    // current folder, oldest first and never the one being written, until `bytes` are freed, where
    // `path` is on their file system. The bytes freed.
    std::int64_t makeRoomFor(const QString& path, std::int64_t bytes);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Work> queue_;
    std::size_t queuedLines_ = 0;
    bool waitingForTurnEnd_ = false; // lines are queued that the worker was not woken for
    std::chrono::steady_clock::time_point waitingSince_;
    bool busy_ = false;
    bool stop_ = false;
    QString currentLogFile_;
    QString currentLogFileFolder_; // its absolute folder, asked for at every flush
    QString currentFolderPath_; // the folder path the current file was made for
    int fd_ = -1; // the current file, open for appending
    std::int64_t currentSize_ = 0; // on disk plus pending
    QByteArray pending_; // lines for the current file not written yet
    Folder pendingFolder_;
    bool verified_ = false;
    bool unsynced_ = false;
    bool mayEndMidLine_ = false; // the last write to the current file failed
    QByteArray currentHeader_; // the current file's header
    QByteArray headerPending_; // the current file's header, when the file could not be made yet
    QString failure_; // why writes fail, while they do
    std::int64_t linesLost_ = 0; // since writes began to fail
    std::int64_t droppedLines_ = 0; // to make room, since the worker last took the queue
    Date droppedAt_; // when the last of them was logged
    // Held while log files are removed, by the worker or by makeRoomFor().
    std::mutex reclaimMutex_;
    std::mutex activeFileMutex_;
    QString activeFile_; // currentLogFile_, for other threads
    std::atomic<bool> roomMadeSaid_ {false}; // said once per process
    std::thread thread_;
};

} // namespace voltaro
