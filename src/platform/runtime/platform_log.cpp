#include "platform/runtime/platform_log.h"

#include <cstdio>
#include <mutex>

namespace voltaro {

namespace {
std::mutex g_mutex;
PlatformLogSink g_sink;
} // namespace

void platformLog(PlatformLogLevel level, const QString& category, const QString& message)
{
    PlatformLogSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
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

PlatformLogSink setPlatformLogSink(PlatformLogSink sink)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_sink, std::move(sink));
}

} // namespace voltaro
