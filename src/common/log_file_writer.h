#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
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
// queued, so lines land in call order and the current file needs no lock of its own.
class LogFileWriter {
public:
    static LogFileWriter& shared();
    ~LogFileWriter();

    void writeLine(const QString& line, Date when);
    void startSession();
    void cleanup();
    void deleteFile(const QString& path);
    void deleteAll();
    QString currentFile();
    void drain();
    void resetForTesting();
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
    LogFileWriter();
    void enqueue(std::function<void()> work);
    void run();

    // Worker-thread only.
    void createNewLogFile(const Folder& folder, Date when);
    void appendLine(const QString& text, const QString& path, const Folder& folder);
    void cleanupOldLogFiles(const Folder& folder);
    void ensureFolderCurrent(const Folder& folder);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stop_ = false;
    QString currentLogFile_;
    bool mayEndMidLine_ = false; // the last write to the current file failed
    std::thread thread_;
};

} // namespace voltaro
