#pragma once

#include "platform/runtime/user_info.h"

#include <QString>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace voltaro {

struct Notification {
    QString name;
    std::any object; // the sender, when the poster names one
    UserInfo userInfo;
};

class NotificationCenter;

// Registration of one observer; unregisters when destroyed or reset. Move-only.
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();
    bool isActive() const;

private:
    friend class NotificationCenter;
    struct Entry;
    explicit ObserverToken(std::shared_ptr<Entry> entry)
        : entry_(std::move(entry))
    {
    }
    std::shared_ptr<Entry> entry_;
};

// The in-process event bus. Delivery follows registration order. A post works on a snapshot of the
// observers: observers added during a post see the next post, and an observer removed during a post
// (its token reset or destroyed, even by another observer) is not called again.
class NotificationCenter {
public:
    enum class Delivery {
        Synchronous, // called inside post()
        Queued, // called on a later turn of the main queue, unless removed by then
    };
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The instance of the current AppContext.
    static NotificationCenter& shared();

    // Observes `name` (an empty name observes every notification).
    [[nodiscard]] ObserverToken addObserver(
        const QString& name, Handler handler, Delivery delivery = Delivery::Synchronous);
    void post(const QString& name, const UserInfo& userInfo = {}, std::any object = {});
    // The same for a payload the caller no longer needs: it is handed over, not copied.
    void post(const QString& name, UserInfo&& userInfo, std::any object = {});
    void post(const Notification& notification);

    std::size_t observerCount(const QString& name) const;
    // Whether a post of `name` would reach anyone (observers of every name included).
    bool hasObservers(const QString& name) const;

private:
    friend class ObserverToken;
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

} // namespace voltaro
