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
std::atomic<ConsoleFilter> g_filter {nullptr}; // constant-initialised: set from static initialisers
} // namespace

bool consoleLinesWanted()
{
    return g_wanted.load(std::memory_order_relaxed);
}

void consoleLine(const QString& rawLine)
{
    const ConsoleFilter filter = g_filter.load(std::memory_order_acquire);
    const QString line = filter ? filter(rawLine) : rawLine;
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

ConsoleFilter setConsoleFilter(ConsoleFilter filter)
{
    return g_filter.exchange(filter, std::memory_order_acq_rel);
}

ConsoleSink setConsoleSink(ConsoleSink sink)
{
    std::lock_guard lock(g_mutex);
    ConsoleSink previous = std::exchange(g_sink, std::move(sink));
    g_wanted.store(g_shown || g_sink != nullptr, std::memory_order_relaxed);
    return previous;
}

} // namespace voltaro
