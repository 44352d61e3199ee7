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
    const char* tag = level == PlatformLogLevel::Error ? "error"
        : level == PlatformLogLevel::Warning           ? "warning"
                                                       : "info";
    std::fprintf(stderr, "voltaro [%s] %s: %s\n", tag, category.toUtf8().constData(), message.toUtf8().constData());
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
