/*
 * Holds the process-wide runtime as an unowned pointer, with its speed flag copied into an atomic
 * so that other threads need not follow the pointer.
 */
#include "platform/runtime/runtime.h"

#include "platform/runtime/qt_runtime.h"

#include <atomic>
#include <memory>

namespace voltaro {

namespace {
Runtime* g_installed = nullptr;
std::atomic<bool> g_fasterThanRealTime {false};
} // namespace

Runtime& Runtime::current()
{
    if (g_installed)
        return *g_installed;
    static QtRuntime defaultRuntime;
    return defaultRuntime;
}

Runtime* Runtime::install(Runtime* runtime)
{
    Runtime* previous = g_installed;
    g_installed = runtime;
    // Null stores false, which matches the default runtime's speed of 1.
    g_fasterThanRealTime.store(runtime && runtime->fasterThanRealTime());
    return previous;
}

bool Runtime::currentIsFasterThanRealTime()
{
    return g_fasterThanRealTime.load(std::memory_order_relaxed);
}

} // namespace voltaro
