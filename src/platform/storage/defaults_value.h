/*
 * Holds one setting as exactly one of eight kinds, taking plain C++ values in by implicit
 * conversion and handing them back through typed pointers; arrays and dictionaries nest further
 * values.
 */
#pragma once

#include "platform/runtime/date.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace voltaro {

// One value of the user-defaults store: the property-list kinds.
class DefaultsValue {
public:
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<QString, DefaultsValue>;
    using Storage = std::variant<bool, std::int64_t, double, QString, QByteArray, Date, Array, Dictionary>;

    // There is no empty state: a default-made value equals DefaultsValue(false).
    DefaultsValue()
        : value_(false)
    {
    }
    DefaultsValue(bool v)
        : value_(v)
    {
    } // NOLINT
    DefaultsValue(int v)
        : value_(static_cast<std::int64_t>(v))
    {
    } // NOLINT
    DefaultsValue(long v)
        : value_(static_cast<std::int64_t>(v))
    {
    } // NOLINT
    DefaultsValue(long long v)
        : value_(static_cast<std::int64_t>(v))
    {
    } // NOLINT
    DefaultsValue(double v)
        : value_(v)
    {
    } // NOLINT
    DefaultsValue(QString v)
        : value_(std::move(v))
    {
    } // NOLINT
    // Without this overload a string literal would convert to bool, which C++ prefers to a
    // conversion through QString, and "abc" would be stored as true.
    DefaultsValue(const char* v)
        : value_(QString::fromUtf8(v))
    {
    } // NOLINT
    DefaultsValue(QByteArray v)
        : value_(std::move(v))
    {
    } // NOLINT
    DefaultsValue(Date v)
        : value_(v)
    {
    } // NOLINT
    DefaultsValue(Array v)
        : value_(std::move(v))
    {
    } // NOLINT
    DefaultsValue(Dictionary v)
        : value_(std::move(v))
    {
    } // NOLINT

    const Storage& storage() const { return value_; }

    // Matches the held kind without converting: after DefaultsValue(3), as<std::int64_t>() points
    // to 3 and as<double>() is null. The pointer leads into this value.
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

    bool operator==(const DefaultsValue& other) const = default;

private:
    Storage value_;
};

} // namespace voltaro
