#pragma once

#include "platform/runtime/date.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cmath>
#include <concepts>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Strict JSON coding of records. Keys are field names; absent optionals are omitted on encode and a
// null reads as absent on decode; a missing required key or a value of the wrong type fails the
// decode with the path of the offending field; dates are seconds since 2001-01-01 UTC; UUIDs are
// upper case without braces; non-finite numbers are refused on encode.
//
// A record type T takes part by providing
//     nlohmann::json toJson() const;               (usually built with json::Writer)
//     static T fromJson(const nlohmann::json& j);  (usually read with json::Reader)
// Vectors, optionals and string-keyed maps of supported types are handled here.

namespace voltaro::json {

using Json = nlohmann::json;

// Deeper documents are refused before they are parsed: every walk over a document (decoding,
// copying, writing) recurses once per level, and no record of ours nests more than a few levels.
inline constexpr int kMaxNestingDepth = 128;

class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, const std::string& what);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    // Adds an outer key or index in front of the path.
    DecodeError prefixed(const std::string& outer) const;

private:
    std::string path_;
    std::string reason_;
};

class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
concept JsonRecord = requires(const T& t, const Json& j)
{
    {
        t.toJson()
        } -> std::convertible_to<Json>;
    {
        T::fromJson(j)
        } -> std::same_as<T>;
};

template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};
template <class T> struct IsVector : std::false_type {
};
template <class T> struct IsVector<std::vector<T>> : std::true_type {
};
template <class T> struct IsStringMap : std::false_type {
};
template <class T> struct IsStringMap<std::map<QString, T>> : std::true_type {
};

QString uuidString(const QUuid& uuid); // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
std::optional<QUuid> parseUuid(const QString& text);

double requireFinite(double value); // throws EncodeError

// Encodes one value. Doubles must be finite.
template <class T> Json encode(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return requireFinite(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, QString>) {
        return value.toStdString();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, Date>) {
        return requireFinite(value.timeIntervalSinceReferenceDate());
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return uuidString(value).toStdString();
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return value.toBase64().toStdString(); // Data codes as base64
    } else if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (IsOptional<T>::value) {
        return value ? encode(*value) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& item : value)
            array.push_back(encode(item));
        return array;
    } else if constexpr (IsStringMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, item] : value)
            object[key.toStdString()] = encode(item);
        return object;
    } else if constexpr (std::is_enum_v<T>) {
        return toJsonValue(value); // found by ADL next to the enum
    } else {
        static_assert(JsonRecord<T>, "type has no JSON coding");
        return value.toJson();
    }
}

const char* typeName(const Json& j);

// Decodes one value strictly; errors carry the path below this value.
template <class T> T decode(const Json& j)
{
    auto fail = [&](const char* expected) -> DecodeError {
        return DecodeError("", std::string("expected ") + expected + ", found " + typeName(j));
    };
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean())
            throw fail("a boolean");
        return j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (j.is_number_integer()) {
            if (j.is_number_unsigned()) {
                const auto v = j.get<std::uint64_t>();
                if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    throw DecodeError("", "integer out of range");
                return static_cast<T>(v);
            }
            const auto v = j.get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())
                || (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                throw DecodeError("", "integer out of range");
            return static_cast<T>(v);
        }
        if (j.is_number_float()) { // 3.0 is an integer, 3.5 is not
            const double d = j.get<double>();
            // The range is checked before the cast (casting an out-of-range double is undefined);
            // 2^digits is the first value above T's maximum and is exact as a double.
            const double low = static_cast<double>(std::numeric_limits<T>::min());
            const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
            if (d >= low && d < end && std::trunc(d) == d)
                return static_cast<T>(d);
            throw DecodeError("", "number is not an integer in range");
        }
        throw fail("an integer");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number())
            throw fail("a number");
        return static_cast<T>(j.get<double>());
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!j.is_string())
            throw fail("a string");
        return QString::fromStdString(j.get<std::string>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string())
            throw fail("a string");
        return j.get<std::string>();
    } else if constexpr (std::is_same_v<T, Date>) {
        if (!j.is_number())
            throw fail("a date (seconds since 2001)");
        return Date::fromReferenceSeconds(j.get<double>());
    } else if constexpr (std::is_same_v<T, QUuid>) {
        if (!j.is_string())
            throw fail("a UUID string");
        auto uuid = parseUuid(QString::fromStdString(j.get<std::string>()));
        if (!uuid)
            throw DecodeError("", "invalid UUID string");
        return *uuid;
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        if (!j.is_string())
            throw fail("base64 data");
        auto result = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(j.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            throw DecodeError("", "invalid base64 data");
        return *result;
    } else if constexpr (std::is_same_v<T, Json>) {
        return j;
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null())
            return std::nullopt;
        return decode<typename T::value_type>(j);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array())
            throw fail("an array");
        T result;
        result.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                result.push_back(decode<typename T::value_type>(j[i]));
            } catch (const DecodeError& e) {
                throw e.prefixed("[" + std::to_string(i) + "]");
            }
        }
        return result;
    } else if constexpr (IsStringMap<T>::value) {
        if (!j.is_object())
            throw fail("an object");
        T result;
        for (const auto& [key, item] : j.items()) {
            try {
                result.emplace(QString::fromStdString(key), decode<typename T::mapped_type>(item));
            } catch (const DecodeError& e) {
                throw e.prefixed(key);
            }
        }
        return result;
    } else if constexpr (std::is_enum_v<T>) {
        T value {};
        fromJsonValue(j, value); // found by ADL next to the enum; throws DecodeError
        return value;
    } else {
        static_assert(JsonRecord<T>, "type has no JSON coding");
        if (!j.is_object())
            throw fail("an object");
        return T::fromJson(j);
    }
}

// Reads the fields of one JSON object.
class Reader {
public:
    explicit Reader(const Json& object);

    template <class T> T required(const char* key) const
    {
        auto it = object_.find(key);
        if (it == object_.end())
            throw DecodeError(key, "missing required key");
        if (it->is_null() && !IsOptional<T>::value)
            throw DecodeError(key, "null for a required value");
        return at<T>(key, *it);
    }

    template <class T> std::optional<T> optional(const char* key) const
    {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null())
            return std::nullopt;
        return at<T>(key, *it);
    }

    // An optional field with a default for absent or null values; a wrong type still fails.
    template <class T> T value(const char* key, T fallback) const
    {
        auto v = optional<T>(key);
        return v ? std::move(*v) : std::move(fallback);
    }

    bool has(const char* key) const { return object_.contains(key) && !object_.at(key).is_null(); }
    const Json& object() const { return object_; }

private:
    template <class T> T at(const char* key, const Json& j) const
    {
        try {
            return decode<T>(j);
        } catch (const DecodeError& e) {
            throw e.prefixed(key);
        }
    }
    const Json& object_;
};

// Builds one JSON object.
class Writer {
public:
    template <class T> Writer& put(const char* key, const T& value)
    {
        try {
            object_[key] = encode(value);
        } catch (const EncodeError& e) {
            throw EncodeError(std::string(key) + ": " + e.what());
        }
        return *this;
    }
    // Omitted when absent.
    template <class T> Writer& putOptional(const char* key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    Json take() { return std::move(object_); }
    operator Json() const { return object_; } // NOLINT(google-explicit-constructor)

private:
    Json object_ = Json::object();
};

// Whole-document helpers. parse() throws DecodeError, and nothing else, for malformed text, a
// number beyond a double or nesting deeper than kMaxNestingDepth.
Json parse(const QByteArray& text);
QByteArray serialize(const Json& j, bool pretty = false);

template <class T> T decodeDocument(const QByteArray& text)
{
    return decode<T>(parse(text));
}

template <class T> QByteArray encodeDocument(const T& value, bool pretty = false)
{
    return serialize(encode(value), pretty);
}

} // namespace voltaro::json
