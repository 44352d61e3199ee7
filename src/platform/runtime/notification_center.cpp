#include "platform/runtime/notification_center.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"

#include <QHash>
#include <algorithm>
#include <iterator>

namespace voltaro {

struct ObserverToken::Entry {
    QString name;
    std::uint64_t sequence = 0; // registration order
    NotificationCenter::Handler handler;
    NotificationCenter::Delivery delivery;
    bool removed = false;
    std::weak_ptr<void> registry;
};

// Observers are kept per name, so that a post visits only its own; those of every name (an empty
// name) are kept apart and merged in by registration order.
struct NotificationCenter::Registry {
    using List = std::vector<std::shared_ptr<ObserverToken::Entry>>;
    QHash<QString, List> byName;
    List everyName;
    std::uint64_t sequence = 0;

    List& listFor(const QString& name) { return name.isEmpty() ? everyName : byName[name]; }

    void remove(const ObserverToken::Entry* entry)
    {
        List* list = nullptr;
        if (entry->name.isEmpty()) {
            list = &everyName;
        } else {
            auto it = byName.find(entry->name);
            if (it == byName.end())
                return;
            list = &*it;
        }
        list->erase(std::remove_if(list->begin(), list->end(), [entry](const auto& e) { return e.get() == entry; }),
            list->end());
        if (list->empty() && !entry->name.isEmpty())
            byName.remove(entry->name);
    }

    void forEachEntry(const std::function<void(ObserverToken::Entry&)>& fn)
    {
        for (auto& list : byName)
            for (auto& e : list)
                fn(*e);
        for (auto& e : everyName)
            fn(*e);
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
    registry_->forEachEntry([](ObserverToken::Entry& entry) { entry.removed = true; });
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
    entry->sequence = ++registry_->sequence;
    registry_->listFor(name).push_back(entry);
    return ObserverToken(entry);
}

void NotificationCenter::post(const QString& name, const UserInfo& userInfo, std::any object)
{
    post(Notification {name, std::move(object), userInfo});
}

void NotificationCenter::post(const QString& name, UserInfo&& userInfo, std::any object)
{
    post(Notification {name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification)
{
    // A copy of the observers of this name keeps every entry alive for this post.
    Registry::List snapshot;
    if (!notification.name.isEmpty()) {
        auto it = registry_->byName.constFind(notification.name);
        if (it != registry_->byName.cend())
            snapshot = *it;
    }
    if (!registry_->everyName.empty()) {
        Registry::List merged;
        merged.reserve(snapshot.size() + registry_->everyName.size());
        std::merge(snapshot.begin(), snapshot.end(), registry_->everyName.begin(), registry_->everyName.end(),
            std::back_inserter(merged), [](const auto& a, const auto& b) { return a->sequence < b->sequence; });
        snapshot = std::move(merged);
    }
    for (const auto& entry : snapshot) {
        if (entry->removed)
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

bool NotificationCenter::hasObservers(const QString& name) const
{
    return !registry_->everyName.empty() || (!name.isEmpty() && registry_->byName.contains(name));
}

std::size_t NotificationCenter::observerCount(const QString& name) const
{
    if (name.isEmpty())
        return registry_->everyName.size();
    auto it = registry_->byName.constFind(name);
    return it == registry_->byName.cend() ? 0 : it->size();
}

} // namespace voltaro
