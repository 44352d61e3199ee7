#include "platform/runtime/app_context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

namespace voltaro {

AppContext::~AppContext()
{
    // Newest first; anything created during teardown goes with the members.
    auto order = std::move(order_);
    stamp_ = nextStamp();
    entries_.clear();
    stamp_ = nextStamp();
    while (!order.empty())
        order.pop_back();
}

std::string AppContext::typeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

void AppContext::missingImplementation(const std::type_info& type)
{
    std::fprintf(stderr,
        "voltaro: wiring fault: nothing implements %s in this application context; the composition root (or the "
        "test) must register one\n",
        typeName(type).c_str());
    std::fflush(stderr);
    std::abort();
}

std::uint64_t AppContext::nextStamp()
{
    static std::atomic<std::uint64_t> last {0};
    return ++last;
}

AppContext*& AppContext::slot()
{
    static AppContext* current = nullptr;
    return current;
}

AppContext& AppContext::current()
{
    if (!slot()) {
        static AppContext processContext;
        slot() = &processContext;
    }
    return *slot();
}

ScopedAppContext::ScopedAppContext()
    : context_(std::make_unique<AppContext>())
    , previous_(AppContext::slot())
{
    AppContext::slot() = context_.get();
}

ScopedAppContext::~ScopedAppContext()
{
    // Shared instances may look up each other while they are destroyed.
    context_.reset();
    AppContext::slot() = previous_;
}

} // namespace voltaro
