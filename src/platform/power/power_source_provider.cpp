/*
 * Finds or creates the provider for the current context and fans battery changes out to listeners.
 * Cancelling a subscription, destroying the provider and a delivery in progress all meet in one
 * active flag per listener, which decides who may still be called. Changes raised while monitoring
 * is off are dropped, not queued.
 */
#include "platform/power/power_source_provider.h"

#include "platform/power/linux_power_source.h"
#include "platform/runtime/app_context.h"

#include <algorithm>

namespace voltaro {

PowerSourceProvider::PowerSourceProvider() = default;

PowerSourceProvider::~PowerSourceProvider()
{
    for (auto& listener : listeners_->entries)
        listener->active = false;
}

PowerSourceProvider& PowerSourceProvider::shared()
{
    auto& context = AppContext::current();
    if (auto* provider = context.find<PowerSourceProvider>())
        return *provider;
    // VOLTARO_SYSFS_ROOT lets an end-to-end run read a prepared tree in place of /sys.
    const QString root = qEnvironmentVariable("VOLTARO_SYSFS_ROOT");
    auto created = std::make_shared<LinuxPowerSource>(root.isEmpty() ? QStringLiteral("/sys") : root);
    PowerSourceProvider& ref = *created;
    context.set<PowerSourceProvider>(std::move(created));
    return ref;
}

void PowerSourceProvider::setBatteryMonitoringEnabled(bool enabled)
{
    // Set before the hook runs, so a change emitted from inside it passes the check in emitChange.
    monitoringEnabled_ = enabled;
    monitoringEnabledChanged(enabled);
}

Subscription PowerSourceProvider::observeChanges(ChangeHandler handler)
{
    auto listener = std::make_shared<Listener>();
    listener->handler = std::move(handler);
    listeners_->entries.push_back(listener);
    std::weak_ptr<Listeners> weakListeners = listeners_;
    std::weak_ptr<Listener> weakListener = listener;
    // Weak pointers let a subscription outlive the provider without keeping its listeners alive.
    return Subscription([weakListeners, weakListener]() {
        auto entry = weakListener.lock();
        if (!entry)
            return;
        entry->active = false;
        if (auto all = weakListeners.lock())
            std::erase(all->entries, entry);
    });
}

void PowerSourceProvider::emitChange(PowerSourceChange change)
{
    if (!monitoringEnabled_)
        return;
    // Handlers may subscribe or cancel during the loop, so it walks a copy; one cancelled midway
    // is skipped by its flag.
    const auto snapshot = listeners_->entries;
    for (const auto& listener : snapshot)
        if (listener->active)
            listener->handler(change);
}

} // namespace voltaro
