/*
 * Folds a value that arrives already wrapped in std::any into the storage forms the strict getters
 * read, by probing for one exact held type after another.
 */
#include "platform/runtime/user_info.h"

namespace voltaro {

std::any UserInfo::normalize(const std::any& value)
{
    // The pointer form of any_cast gives null on a mismatch instead of throwing, and converts
    // nothing: a stored bool matches no branch and stays a bool.
    if (auto* v = std::any_cast<int>(&value))
        return static_cast<std::int64_t>(*v);
    if (auto* v = std::any_cast<unsigned>(&value))
        return static_cast<std::int64_t>(*v);
    if (auto* v = std::any_cast<long>(&value))
        return static_cast<std::int64_t>(*v);
    if (auto* v = std::any_cast<long long>(&value))
        return static_cast<std::int64_t>(*v);
    if (auto* v = std::any_cast<unsigned long>(&value))
        return static_cast<std::int64_t>(*v);
    if (auto* v = std::any_cast<short>(&value))
        return static_cast<std::int64_t>(*v);
    if (auto* v = std::any_cast<float>(&value))
        return static_cast<double>(*v);
    if (auto* v = std::any_cast<const char*>(&value))
        return QString::fromUtf8(*v);
    if (auto* v = std::any_cast<std::string>(&value))
        return QString::fromStdString(*v);
    return value;
}

} // namespace voltaro
