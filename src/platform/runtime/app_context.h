#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace voltaro {

// Holds the process-wide shared instances (`X::shared()`). Each is created on first use, or
// installed beforehand (tests install fakes). Instances are destroyed in reverse order of creation
// when the context goes away. Tests make a fresh context with ScopedAppContext.
class AppContext {
public:
    AppContext() = default;
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    static AppContext& current();

    // The instance registered for T, created with `std::make_shared<T>()` on first use.
    template <class T> T& get()
    {
        if (auto* found = find<T>())
            return *found;
        auto created = std::make_shared<T>();
        T& ref = *created;
        set<T>(std::move(created));
        return ref;
    }

    // The implementation registered for T. Nothing registered is a wiring fault: it names T and
    // ends the process rather than let a feature silently do nothing.
    template <class T> T& require()
    {
        if (auto* found = find<T>())
            return *found;
        missingImplementation(typeid(T));
    }

    // The instance registered for T, or null.
    template <class T> T* find()
    {
        // The shared instances are looked up on every message of the dongle: each thread remembers
        // its last answer per type for as long as the registrations stay as they were.
        struct Remembered {
            std::uint64_t stamp = 0;
            T* found = nullptr;
        };
        thread_local Remembered remembered;
        if (remembered.stamp == stamp_)
            return remembered.found;
        auto it = entries_.find(typeKey<T>());
        T* found = it == entries_.end() ? nullptr : static_cast<T*>(it->second.get());
        remembered = {stamp_, found};
        return found;
    }

    template <class T> std::shared_ptr<T> getShared()
    {
        get<T>();
        return std::static_pointer_cast<T>(entries_.at(typeKey<T>()));
    }

    // Registers `instance` for T (an interface or a concrete type), replacing any earlier one.
    template <class T> void set(std::shared_ptr<T> instance)
    {
        const void* key = typeKey<T>();
        stamp_ = nextStamp(); // before as well: the instance replaced may look others up as it goes
        entries_[key] = std::static_pointer_cast<void>(instance);
        stamp_ = nextStamp();
        order_.push_back(std::static_pointer_cast<void>(std::move(instance)));
    }

    template <class T> void reset()
    {
        stamp_ = nextStamp();
        entries_.erase(typeKey<T>());
        stamp_ = nextStamp();
    }

    // Unregisters the instance for T and hands it over, so that its owner decides when it goes
    // (the composition root tears its graph down in reverse order this way). Null when none.
    template <class T> std::shared_ptr<T> take()
    {
        auto it = entries_.find(typeKey<T>());
        if (it == entries_.end())
            return nullptr;
        std::shared_ptr<void> instance = std::move(it->second);
        entries_.erase(it);
        stamp_ = nextStamp();
        auto held = std::find(order_.rbegin(), order_.rend(), instance);
        if (held != order_.rend())
            order_.erase(std::next(held).base());
        return std::static_pointer_cast<T>(std::move(instance));
    }

    // "voltaro::X" for the type of X.
    static std::string typeName(const std::type_info& type);

private:
    friend class ScopedAppContext;
    // One address per type: lookups compare and hash a pointer instead of a type's name.
    template <class T> static const void* typeKey()
    {
        if constexpr (!std::is_same_v<T, std::remove_cv_t<T>>) {
            return typeKey<std::remove_cv_t<T>>();
        } else {
            static const char tag = 0;
            return &tag;
        }
    }

    static AppContext*& slot();
    // Never the same twice in a process, whatever the context: a remembered lookup of a context
    // that changed, or of another context at the same address, never matches.
    static std::uint64_t nextStamp();
    [[noreturn]] static void missingImplementation(const std::type_info& type);

    std::unordered_map<const void*, std::shared_ptr<void>> entries_;
    std::vector<std::shared_ptr<void>> order_; // creation order, for orderly teardown
    std::uint64_t stamp_ = nextStamp(); // changes with every registration and removal
};

// Makes a fresh AppContext current for its lifetime and restores the previous one after.
class ScopedAppContext {
public:
    ScopedAppContext();
    ~ScopedAppContext();
    ScopedAppContext(const ScopedAppContext&) = delete;
    ScopedAppContext& operator=(const ScopedAppContext&) = delete;
    AppContext& context() { return *context_; }

private:
    std::unique_ptr<AppContext> context_;
    AppContext* previous_;
};

} // namespace voltaro
