#include "platform/runtime/app_context.h"

namespace voltaro {

AppContext::~AppContext()
{
    // Newest first; anything created during teardown goes with the members.
    auto order = std::move(order_);
    entries_.clear();
    while (!order.empty())
        order.pop_back();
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
