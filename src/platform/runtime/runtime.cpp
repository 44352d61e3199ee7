#include "platform/runtime/runtime.h"

#include "platform/runtime/qt_runtime.h"

#include <memory>

namespace voltaro {

namespace {
Runtime* g_installed = nullptr;
}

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
    return previous;
}

} // namespace voltaro
