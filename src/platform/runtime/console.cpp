#include "platform/runtime/console.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace voltaro {

namespace {
std::mutex g_mutex;
ConsoleSink g_sink;
bool g_shown = false;
} // namespace

void consoleLine(const QString& line)
{
    ConsoleSink sink;
    bool shown;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
        shown = g_shown;
    }
    if (sink) {
        sink(line);
        return;
    }
    if (!shown)
        return;
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool setConsoleLinesShown(bool shown)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_shown, shown);
}

ConsoleSink setConsoleSink(ConsoleSink sink)
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_sink, std::move(sink));
}

} // namespace voltaro
