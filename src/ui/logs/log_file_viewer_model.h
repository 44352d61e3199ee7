#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/published.h"
#include "ui/logs/background.h"
#include "ui/logs/log_file_info.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// The log viewer without its widgets: the whole text of one log file, read again every 3 s while
// shown, the loading and error states, and when to follow the end of the text.
class LogFileViewerModel {
public:
    struct State {
        QString logContent;
        bool isLoading = true;
        std::optional<QString> errorMessage;
        bool autoScrollToEnd = true;
        bool operator==(const State&) const = default;
    };
    enum class Body { loading, error, text };

    static constexpr double refreshInterval = 3.0;
    static constexpr double firstScrollDelay = 0.8;
    static constexpr double followScrollDelay = 0.1;
    static constexpr double dragThreshold = 10.0;

    explicit LogFileViewerModel(LogFileInfo logFile, BackgroundRunner background = threadPoolRunner());
    ~LogFileViewerModel();
    LogFileViewerModel(const LogFileViewerModel&) = delete;
    LogFileViewerModel& operator=(const LogFileViewerModel&) = delete;

    const LogFileInfo& logFile() const { return logFile_; }
    Published<State> state {State {}};
    // Counts the requests to scroll the text to its end; the view scrolls on every change.
    Published<int> scrollToEndRequests {0};

    Body body() const;
    void onAppear();
    void onDisappear();
    // isRefresh: a timer tick (changes no state on failure); otherwise a full load with the
    // loading state, as the refresh button does.
    void loadLogContent(bool isRefresh);
    void textDragged(double distance);
    void enableAutoScroll();

    // The file's bytes as text; bytes that are not UTF-8 become replacement characters.
    static QString decode(const QByteArray& bytes);

private:
    struct Outcome {
        std::uint64_t generation;
        bool isRefresh;
        std::optional<QString> content; // none: the file could not be read
    };
    void apply(const Outcome& outcome);
    void change(const std::function<void(State&)>& edit);
    void textAreaMaybeShown(Body before);

    LogFileInfo logFile_;
    BackgroundRunner background_;
    std::shared_ptr<Timer> refreshTimer_;
    std::uint64_t nextGeneration_ = 1;
    std::uint64_t appliedGeneration_ = 0;
    std::uint64_t latestFullLoad_ = 0;
    WorkItem firstScroll_;
    WorkItem followScroll_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
