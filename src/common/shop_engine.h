#pragma once

#include "platform/runtime/app_context.h"
#include "platform/runtime/published.h"

namespace voltaro {

// The shop view's state.
class ShopEngine {
public:
    static ShopEngine& shared() { return AppContext::current().get<ShopEngine>(); }
    Published<bool> isLoading {false};
};

} // namespace voltaro
