#pragma once

#include "platform/runtime/published.h"
#include "ui/logs/background.h"
#include "ui/logs/log_file_info.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace voltaro {

// The log files screen without its widgets: the file-logging switch, the list newest first with
// its count and total size, and deleting one file or all of them. The list is read on a worker
// thread; the screen state changes on the main queue only.
class LogFilesModel {
public:
    struct State {
        std::vector<LogFileInfo> logFiles;
        bool isLoading = true;
        bool isFileLoggingEnabled = true;
        bool operator==(const State& other) const = default;
    };
    enum class Content { loading, list, empty };

    // `listFiles` gives the log files' paths (the logger's list unless a test gives its own).
    explicit LogFilesModel(
        BackgroundRunner background = threadPoolRunner(), std::function<QStringList()> listFiles = {});
    ~LogFilesModel();
    LogFilesModel(const LogFilesModel&) = delete;
    LogFilesModel& operator=(const LogFilesModel&) = delete;

    Published<State> state {State {}};

    Content content() const;
    // Each time the screen comes on screen.
    void onAppear();
    void loadLogFiles();
    // Pull to refresh: the list stays; `done` runs when the new list is in.
    void refreshLogFiles(std::function<void()> done = {});
    void setFileLoggingEnabled(bool enabled);
    void deleteLogFile(const LogFileInfo& file);
    void deleteAllLogFiles();

    QString summaryTitle() const; // "3 Log Files", "1 Log File"
    QString totalSizeText() const; // "Total size: 14 KB"
    QString deleteAllMessage() const;
    static QString deleteOneMessage(const LogFileInfo& file);
    QString emptyTitle() const;
    QString emptyMessage() const;
    QString emptySymbol() const;

    // Builds the records in the logger's order and sorts them newest first, keeping equal dates in
    // that order; unreadable files are left out.
    static std::vector<LogFileInfo> buildList(const QStringList& paths, Date now);

private:
    void reload(bool markLoading, std::function<void()> done);
    void change(const std::function<void(State&)>& edit);

    BackgroundRunner background_;
    std::function<QStringList()> listFiles_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // One count for reloads and deletes, so that a list read before either is known as stale.
    std::uint64_t generation_ = 0;
    std::uint64_t latestReload_ = 0;
    std::uint64_t lastEdit_ = 0;
};

} // namespace voltaro
