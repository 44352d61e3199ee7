/*
 * Translates between a mode and its text, with rawValue as the single source of the spellings.
 */
#include "common/passthrough_mode.h"

namespace voltaro::DataPassthrough {

QString rawValue(DataPassthroughMode mode)
{
    switch (mode) {
    case DataPassthroughMode::automatic:
        return QStringLiteral("auto");
    case DataPassthroughMode::alwaysOn:
        return QStringLiteral("alwaysOn");
    case DataPassthroughMode::off:
        return QStringLiteral("off");
    }
    // Reached only by a value outside the enumerators, such as one from a cast.
    return QStringLiteral("off");
}

std::optional<DataPassthroughMode> fromRawValue(const QString& text)
{
    // A mode left out of allCases would never be found here, even with a text in rawValue. "Auto"
    // matches nothing and gives nullopt.
    for (const auto mode : allCases)
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

} // namespace voltaro::DataPassthrough
