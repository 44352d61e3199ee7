#include "platform/runtime/notification_center.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>

namespace voltaro {

struct ObserverToken::Entry {
    QString name;
    NotificationCenter::Handler handler;
    NotificationCenter::Delivery delivery;
    bool removed = false;
    std::weak_ptr<void> registry;
};

struct NotificationCenter::Registry {
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

    void remove(const ObserverToken::Entry* entry)
    {
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [entry](const auto& e) { return e.get() == entry; }),
            entries.end());
    }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : entry_(std::move(other.entry_))
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::reset()
{
    if (!entry_)
        return;
    auto entry = std::move(entry_);
    entry->removed = true;
    if (auto registry = std::static_pointer_cast<NotificationCenter::Registry>(entry->registry.lock()))
        registry->remove(entry.get());
    // The handler may be running right now (an observer removing itself); the snapshot of the
    // running post keeps the entry, and with it the handler, alive until the post returns.
}

bool ObserverToken::isActive() const
{
    return entry_ && !entry_->removed;
}

NotificationCenter::NotificationCenter()
    : registry_(std::make_shared<Registry>())
{
}

NotificationCenter::~NotificationCenter()
{
    for (auto& entry : registry_->entries)
        entry->removed = true;
}

NotificationCenter& NotificationCenter::shared()
{
    return AppContext::current().get<NotificationCenter>();
}

ObserverToken NotificationCenter::addObserver(const QString& name, Handler handler, Delivery delivery)
{
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = name;
    entry->handler = std::move(handler);
    entry->delivery = delivery;
    entry->registry = std::static_pointer_cast<void>(registry_);
    registry_->entries.push_back(entry);
    return ObserverToken(entry);
}

void NotificationCenter::post(const QString& name, const UserInfo& userInfo, std::any object)
{
    post(Notification {name, std::move(object), userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    const auto snapshot = registry_->entries; // keeps every entry alive for this post
    for (const auto& entry : snapshot) {
        if (entry->removed || !(entry->name.isEmpty() || entry->name == notification.name))
            continue;
        if (entry->delivery == Delivery::Synchronous) {
            entry->handler(notification);
        } else {
            MainQueue::post([entry, notification]() {
                if (!entry->removed)
                    entry->handler(notification);
            });
        }
    }
}

std::size_t NotificationCenter::observerCount(const QString& name) const
{
    return static_cast<std::size_t>(std::count_if(
        registry_->entries.begin(), registry_->entries.end(), [&](const auto& e) { return e->name == name; }));
}

} // namespace voltaro
