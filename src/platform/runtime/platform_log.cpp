#include "platform/runtime/platform_log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace voltaro {

namespace {
std::mutex g_mutex;
PlatformLogSink g_sink;
std::vector<PlatformLogLine> g_early;
} // namespace

void platformLog(PlatformLogLevel level, const QString& category, const QString& message)
{
    PlatformLogSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
        if (!sink && g_early.size() < static_cast<std::size_t>(kMaxEarlyPlatformLines))
            g_early.push_back({level, category, message});
    }
    if (sink) {
        sink(level, category, message);
        return;
    }
    // Before the log opens, a problem reads on the terminal as the run's later notices do, at the
    // run's start; what is only information waits for the log files (takeEarlyPlatformLog).
    if (level == PlatformLogLevel::Info)
        return;
    const char* kind = level == PlatformLogLevel::Error ? "ERROR" : "WARNING";
    std::fprintf(stderr, "[00:00:00] %s (%s): %s\n", kind, category.toUtf8().constData(), message.toUtf8().constData());
}

std::vector<PlatformLogLine> takeEarlyPlatformLog()
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_early, {});
}

PlatformLogSink setPlatformLogSink(PlatformLogSink sink)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_sink, std::move(sink));
}

} // namespace voltaro
