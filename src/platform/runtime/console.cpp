#include "platform/runtime/console.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace voltaro {

namespace {
std::mutex g_mutex;
ConsoleSink g_sink;
bool g_shown = false;
std::atomic<bool> g_wanted {false}; // a sink or stdout takes lines; read without the lock
} // namespace

bool consoleLinesWanted()
{
    return g_wanted.load(std::memory_order_relaxed);
}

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
    const bool previous = std::exchange(g_shown, shown);
    g_wanted.store(g_shown || g_sink != nullptr, std::memory_order_relaxed);
    return previous;
}

ConsoleSink setConsoleSink(ConsoleSink sink)
{
    std::lock_guard lock(g_mutex);
    ConsoleSink previous = std::exchange(g_sink, std::move(sink));
    g_wanted.store(g_shown || g_sink != nullptr, std::memory_order_relaxed);
    return previous;
}

} // namespace voltaro
