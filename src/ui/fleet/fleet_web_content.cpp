/*
 * Holds the one registered web view factory and makes views through it.
 */
#include "ui/fleet/fleet_web_content.h"

namespace voltaro {

namespace {

FleetWebViews::Factory& factory()
{
    // Built on first use, so registration works even from a static initializer in another file.
    static FleetWebViews::Factory f;
    return f;
}

} // namespace

void FleetWebViews::registerFactory(Factory f)
{
    factory() = std::move(f);
}

FleetWebContent* FleetWebViews::create(QWidget* parent, Unavailable* unavailable)
{
    if (!factory()) {
        if (unavailable)
            *unavailable = {QStringLiteral("this build has no web view"), true};
        return nullptr;
    }
    return factory()(parent, unavailable);
}

} // namespace voltaro
