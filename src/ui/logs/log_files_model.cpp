/*
 * Keeps the list of log files in step with the logger: reads it on the background runner,
 * publishes it on the main queue, and edits it at once when files are deleted. Reads go through
 * reload(), and state edits after construction go through change(). Reloads and deletes draw
 * numbers from the same counter, so a finished read can tell whether a later reload or delete has
 * overtaken it. The title, size and empty-page texts are worked out from the current state when
 * asked for.
 */
#include "ui/logs/log_files_model.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>

namespace voltaro {

LogFilesModel::LogFilesModel(BackgroundRunner background, std::function<QStringList()> listFiles)
    : background_(std::move(background))
    , listFiles_(listFiles ? std::move(listFiles) : [] { return VoltaroLogger::listLogFiles(); })
{
    // isLoading keeps its default of true, so content() says loading until a first reload has
    // ended.
    State s;
    s.isFileLoggingEnabled = VoltaroLogger::fileLoggingEnabled();
    state = s;
}

LogFilesModel::~LogFilesModel()
{
    *alive_ = false;
}

void LogFilesModel::change(const std::function<void(State&)>& edit)
{
    State next = state.get();
    edit(next);
    state.setIfChanged(std::move(next));
}

LogFilesModel::Content LogFilesModel::content() const
{
    // Loading hides a list that the state still holds; refreshLogFiles() avoids this by not
    // setting the flag.
    if (state->isLoading)
        return Content::loading;
    return state->logFiles.empty() ? Content::empty : Content::list;
}

// Works from its arguments alone, as reload() runs it on the worker.
std::vector<LogFileInfo> LogFilesModel::buildList(const QStringList& paths, Date now)
{
    std::vector<LogFileInfo> list;
    for (const QString& path : paths)
        if (auto info = LogFileInfo::make(path, now))
            list.push_back(std::move(*info));
    std::stable_sort(list.begin(), list.end(),
        [](const LogFileInfo& a, const LogFileInfo& b) { return a.creationDate > b.creationDate; });
    return list;
}

void LogFilesModel::onAppear()
{
    change([](State& s) {
        s.isFileLoggingEnabled = VoltaroLogger::fileLoggingEnabled();
        s.isLoading = true;
    });
    loadLogFiles();
}

void LogFilesModel::loadLogFiles()
{
    reload(true, {});
}

void LogFilesModel::refreshLogFiles(std::function<void()> done)
{
    reload(false, std::move(done));
}

void LogFilesModel::reload(bool markLoading, std::function<void()> done)
{
    if (markLoading)
        change([](State& s) { s.isLoading = true; });
    const std::uint64_t generation = ++generation_;
    latestReload_ = generation;
    std::weak_ptr<bool> alive = alive_;
    background_([this, alive, generation, done = std::move(done), list = listFiles_]() mutable {
        auto files = std::make_shared<std::vector<LogFileInfo>>(buildList(list(), Clock::now()));
        MainQueue::post([this, alive, generation, files, done = std::move(done)] {
            if (!alive.lock())
                return;
            // Newest read wins: a list read before a later reload or before a delete would bring
            // back what is gone. The last reload still ends the loading state.
            const bool latest = generation == latestReload_;
            // Take reload 1 followed by a delete numbered 2: 1 is still latestReload_, so loading
            // ends, but 1 > 2 is false and the edited list stays. With reloads 1 and 2, the result
            // of 1 changes nothing.
            const bool current = latest && generation > lastEdit_;
            if (latest)
                change([&](State& s) {
                    if (current)
                        s.logFiles = std::move(*files);
                    s.isLoading = false;
                });
            // Runs for an overtaken reload too, so its caller is not left waiting; it is skipped
            // when the model is gone.
            if (done)
                done();
        });
    });
}

void LogFilesModel::setFileLoggingEnabled(bool enabled)
{
    // The logger is switched first, so the reload below lists the files as they are after the
    // switch.
    VoltaroLogger::setFileLoggingEnabled(enabled);
    change([enabled](State& s) { s.isFileLoggingEnabled = enabled; });
    VoltaroLogger::essential(
        enabled ? QStringLiteral("File logging enabled by user") : QStringLiteral("File logging disabled by user"),
        LogCategory::app);
    loadLogFiles();
}

void LogFilesModel::deleteLogFile(const LogFileInfo& chosen)
{
    const LogFileInfo file = chosen; // the caller's record may be the list's own, removed below
    VoltaroLogger::deleteLogFile(file.url);
    // Taking a number marks reads already under way as older than this delete. latestReload_ stays
    // as it is, so such a read can still end the loading state.
    lastEdit_ = ++generation_;
    change([&](State& s) {
        auto it
            = std::find_if(s.logFiles.begin(), s.logFiles.end(), [&](const LogFileInfo& f) { return f.id == file.id; });
        if (it != s.logFiles.end())
            s.logFiles.erase(it);
    });
    VoltaroLogger::essential(QStringLiteral("User deleted log file: ") + file.filename, LogCategory::app);
}

void LogFilesModel::deleteAllLogFiles()
{
    VoltaroLogger::deleteAllLogFiles();
    lastEdit_ = ++generation_;
    change([](State& s) { s.logFiles.clear(); });
    VoltaroLogger::essential(QStringLiteral("User deleted all log files"), LogCategory::app);
}

QString LogFilesModel::summaryTitle() const
{
    // A count of 1 alone takes the singular; 0 gives "0 Log Files".
    const auto count = state->logFiles.size();
    return QStringLiteral("%1 Log %2").arg(count).arg(count == 1 ? QStringLiteral("File") : QStringLiteral("Files"));
}

QString LogFilesModel::totalSizeText() const
{
    std::int64_t total = 0;
    for (const auto& f : state->logFiles)
        total += f.sizeBytes;
    return QStringLiteral("Total size: ") + formatFileSize(total);
}

QString LogFilesModel::deleteAllMessage() const
{
    return QStringLiteral("This will permanently delete all %1 log files. This action cannot be undone.")
        .arg(state->logFiles.size());
}

QString LogFilesModel::deleteOneMessage(const LogFileInfo& file)
{
    return QStringLiteral("This will permanently delete \"%1\". This action cannot be undone.").arg(file.displayName());
}

QString LogFilesModel::emptyTitle() const
{
    // The title, the message and the symbol follow the same flag and have to change together, or
    // the empty page would contradict itself.
    return state->isFileLoggingEnabled ? QStringLiteral("No Log Files") : QStringLiteral("File Logging Disabled");
}

QString LogFilesModel::emptyMessage() const
{
    return state->isFileLoggingEnabled
        ? QStringLiteral("Log files will appear here after connecting to Voltaro devices. Each connection creates a "
                         "new log file.")
        : QStringLiteral("File logging is currently disabled. Enable it above to start saving debug information to "
                         "files for troubleshooting.");
}

QString LogFilesModel::emptySymbol() const
{
    return state->isFileLoggingEnabled ? QStringLiteral("doc.text") : QStringLiteral("doc.text.fill.rtl");
}

} // namespace voltaro
