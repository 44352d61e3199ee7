#pragma once

#include <QString>
#include <any>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace voltaro {

// The keyed payload of a notification. Getters are strict: a value reads only as the type it was
// stored with, so an integer is never a bool and a bool never an integer. To keep that usable,
// integers of any width are stored as int64_t and read back as any integer type that holds them,
// floating-point values as double, and character strings as QString.
class UserInfo {
public:
    UserInfo() = default;
    UserInfo(std::initializer_list<std::pair<const QString, std::any>> values)
    {
        for (const auto& [key, value] : values)
            values_[key] = normalize(value);
    }

    template <class T> void set(const QString& key, T value) { values_[key] = store(std::move(value)); }

    template <class T> std::optional<T> get(const QString& key) const
    {
        auto it = values_.find(key);
        if (it == values_.end())
            return std::nullopt;
        if constexpr (std::is_same_v<T, bool>) {
            if (auto* v = std::any_cast<bool>(&it->second))
                return *v;
            return std::nullopt;
        } else if constexpr (std::is_integral_v<T>) {
            auto* v = std::any_cast<std::int64_t>(&it->second);
            if (!v || *v < static_cast<std::int64_t>(std::numeric_limits<T>::min())
                || (*v > 0
                    && static_cast<std::uint64_t>(*v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                return std::nullopt;
            return static_cast<T>(*v);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (auto* v = std::any_cast<double>(&it->second))
                return static_cast<T>(*v);
            return std::nullopt;
        } else {
            if (auto* v = std::any_cast<T>(&it->second))
                return *v;
            return std::nullopt;
        }
    }

    bool contains(const QString& key) const { return values_.count(key) != 0; }
    void remove(const QString& key) { values_.erase(key); }
    bool isEmpty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }
    const std::map<QString, std::any>& values() const { return values_; }

private:
    template <class T> static std::any store(T value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return value;
        else if constexpr (std::is_integral_v<T>)
            return static_cast<std::int64_t>(value);
        else if constexpr (std::is_floating_point_v<T>)
            return static_cast<double>(value);
        else if constexpr (std::is_convertible_v<T, const char*>)
            return QString::fromUtf8(value);
        else if constexpr (std::is_same_v<T, std::string>)
            return QString::fromStdString(value);
        else if constexpr (std::is_same_v<T, std::any>)
            return normalize(value);
        else
            return std::any(std::move(value));
    }

    static std::any normalize(const std::any& value);

    std::map<QString, std::any> values_;
};

} // namespace voltaro
