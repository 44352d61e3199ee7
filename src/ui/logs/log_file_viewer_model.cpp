/*
 * Reads a log file on the background runner, applies the result on the main queue and decides when
 * to ask for a scroll to the end. Full loads and timer refreshes share one path: loadLogContent()
 * numbers the read, the worker fills an Outcome, and apply() weighs it against the numbers already
 * seen. Edits here go through change(), which compares the body before and after to choose the
 * scroll request, if any.
 */
#include "ui/logs/log_file_viewer_model.h"

#include "platform/runtime/console.h"
#include "platform/runtime/timer.h"

#include <QFile>
#include <QFileInfo>

namespace voltaro {

LogFileViewerModel::LogFileViewerModel(LogFileInfo logFile, BackgroundRunner background)
    : logFile_(std::move(logFile))
    , background_(std::move(background))
{
}

LogFileViewerModel::~LogFileViewerModel()
{
    *alive_ = false;
    // The timer's callback captures this with no liveness check, so the timer has to be stopped
    // here.
    if (refreshTimer_)
        refreshTimer_->invalidate();
    firstScroll_.cancel();
    followScroll_.cancel();
}

LogFileViewerModel::Body LogFileViewerModel::body() const
{
    // Loading wins over an error, and an error over text, whatever logContent still holds.
    if (state->isLoading)
        return Body::loading;
    if (state->errorMessage)
        return Body::error;
    return Body::text;
}

void LogFileViewerModel::change(const std::function<void(State&)>& edit)
{
    const Body before = body();
    const QString oldText = state->logContent;
    State next = state.get();
    edit(next);
    state.setIfChanged(std::move(next));
    // New text while the text shows follows the end, unless the user took over by dragging.
    if (body() == Body::text && before == Body::text && state->logContent != oldText && state->autoScrollToEnd
        && !state->logContent.isEmpty()) {
        std::weak_ptr<bool> alive = alive_;
        followScroll_ = MainQueue::after(followScrollDelay, [this, alive] {
            if (alive.lock())
                scrollToEndRequests = scrollToEndRequests.get() + 1;
        });
    }
    textAreaMaybeShown(before);
}

void LogFileViewerModel::textAreaMaybeShown(Body before)
{
    if (before == Body::text || body() != Body::text)
        return;
    // The text area came on screen: go to the end once it has laid its text out.
    std::weak_ptr<bool> alive = alive_;
    // The flag and the text are looked at when the delay ends, so a drag during the 0.8 s calls
    // off the jump.
    firstScroll_ = MainQueue::after(firstScrollDelay, [this, alive] {
        if (alive.lock() && state->autoScrollToEnd && !state->logContent.isEmpty())
            scrollToEndRequests = scrollToEndRequests.get() + 1;
    });
}

void LogFileViewerModel::onAppear()
{
    loadLogContent(false);
    // A second appearance without a disappearance in between must not leave two timers ticking.
    if (refreshTimer_)
        refreshTimer_->invalidate();
    refreshTimer_ = Timer::scheduled(refreshInterval, true, [this] { loadLogContent(true); });
}

void LogFileViewerModel::onDisappear()
{
    if (refreshTimer_) {
        refreshTimer_->invalidate();
        refreshTimer_.reset();
    }
}

QString LogFileViewerModel::decode(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

void LogFileViewerModel::loadLogContent(bool isRefresh)
{
    if (!isRefresh)
        change([](State& s) {
            s.isLoading = true;
            s.errorMessage.reset();
        });
    const std::uint64_t generation = nextGeneration_++;
    if (!isRefresh)
        latestFullLoad_ = generation;
    std::weak_ptr<bool> alive = alive_;
    // The worker uses no member: the path is copied, decode() is static, and this is merely
    // carried along to the main queue.
    background_([this, alive, generation, isRefresh, path = logFile_.url] {
        Outcome outcome {generation, isRefresh, std::nullopt};
        QFile file(path);
        // A file that cannot be opened leaves content unset, which apply() takes as a failure; an
        // empty file gives an empty string, which counts as a success.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const QString content = decode(bytes);
            const QFileInfo info(path);
            if (info.exists()) {
                consoleLine(QStringLiteral("LogViewer: File size: %1 bytes, Content length: %2 characters")
                                .arg(info.size())
                                .arg(content.size()));
                consoleLine(QStringLiteral("LogViewer: First 200 chars: ") + content.left(200));
                consoleLine(QStringLiteral("LogViewer: Last 200 chars: ") + content.right(200));
            }
            outcome.content = content;
        }
        MainQueue::post([this, alive, outcome] {
            if (alive.lock())
                apply(outcome);
        });
    });
}

void LogFileViewerModel::apply(const Outcome& outcome)
{
    // Reads can overlap when one takes longer than the refresh period: text older than what is
    // shown is dropped, so a slow read never replaces newer text.
    const bool stale = outcome.generation < appliedGeneration_;
    // With full loads 4 and 5 both running, 4 may bring its text but leaves the loading state to
    // 5.
    const bool endsFullLoad = !outcome.isRefresh && outcome.generation == latestFullLoad_;
    if (!outcome.content) {
        if (outcome.isRefresh || !endsFullLoad)
            return;
        change([](State& s) {
            s.errorMessage = QStringLiteral("Failed to load log file: Could not read file data");
            s.isLoading = false;
        });
        return;
    }
    // Say full load 1 is slow and refresh 2 has set appliedGeneration_ to 2. Load 1 is then stale
    // and its text is dropped, yet as the latest full load it still has to end the loading state.
    if (stale) {
        if (endsFullLoad)
            change([](State& s) { s.isLoading = false; });
        return;
    }
    appliedGeneration_ = outcome.generation;
    change([&](State& s) {
        s.logContent = *outcome.content;
        if (endsFullLoad)
            s.isLoading = false;
    });
}

void LogFileViewerModel::textDragged(double distance)
{
    // The distance is signed: 12 turns following off, 9 and -40 do not.
    if (distance >= dragThreshold && state->autoScrollToEnd)
        change([](State& s) { s.autoScrollToEnd = false; });
}

void LogFileViewerModel::enableAutoScroll()
{
    change([](State& s) { s.autoScrollToEnd = true; });
}

} // namespace voltaro
