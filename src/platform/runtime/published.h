#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace voltaro {

// Registration of one Published subscriber; ends when destroyed or reset. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    {
    }
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept
        : cancel_(std::exchange(other.cancel_, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset()
    {
        if (auto cancel = std::exchange(cancel_, nullptr))
            cancel();
    }

private:
    std::function<void()> cancel_;
};

// An observable value. Every assignment notifies the subscribers, equal values too; subscribe()
// calls the new subscriber with the current value at once. Subscribers added or removed during a
// notification take effect from the next one.
template <class T> class Published {
public:
    using Handler = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial)
        : value_(std::move(initial))
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    ~Published()
    {
        for (auto& s : state_->subscribers)
            s->active = false;
    }

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    operator const T&() const { return value_; } // NOLINT(google-explicit-constructor)

    void set(T value)
    {
        value_ = std::move(value);
        notify();
    }
    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }
    // Assigns only when the value differs, for the fields that compare before publishing.
    bool setIfChanged(T value)
    {
        if (value_ == value)
            return false;
        set(std::move(value));
        return true;
    }

    [[nodiscard]] Subscription subscribe(Handler handler)
    {
        auto sub = std::make_shared<Subscriber>();
        sub->handler = std::move(handler);
        state_->subscribers.push_back(sub);
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Subscriber> weakSub = sub;
        sub->handler(value_);
        return Subscription([weakState, weakSub]() {
            auto s = weakSub.lock();
            if (!s)
                return;
            s->active = false;
            if (auto state = weakState.lock())
                std::erase(state->subscribers, s);
        });
    }

private:
    struct Subscriber {
        Handler handler;
        bool active = true;
    };
    struct State {
        std::vector<std::shared_ptr<Subscriber>> subscribers;
    };

    void notify()
    {
        const auto snapshot = state_->subscribers;
        const T current = value_; // a subscriber may assign again
        for (const auto& s : snapshot)
            if (s->active)
                s->handler(current);
    }

    T value_ {};
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace voltaro
