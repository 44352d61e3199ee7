#include "engine/passthrough_source.h"

#include "platform/runtime/app_context.h"
#include "platform/storage/user_defaults.h"

namespace voltaro {

namespace {
const QString kModeKey = QStringLiteral("dataPassthroughMode");
}

PassthroughSource::Mode PassthroughSource::mode()
{
    const std::optional<QString> stored = UserDefaults::standard().stringForKey(kModeKey);
    return stored ? modeFromName(*stored).value_or(Mode::off) : Mode::off;
}

void PassthroughSource::setMode(Mode mode)
{
    UserDefaults::standard().set(kModeKey, modeName(mode));
}

bool PassthroughSource::isCarPlayHostConnected()
{
    return false;
}

QString PassthroughSource::modeName(Mode mode)
{
    switch (mode) {
    case Mode::automatic:
        return QStringLiteral("auto");
    case Mode::alwaysOn:
        return QStringLiteral("alwaysOn");
    case Mode::off:
        return QStringLiteral("off");
    }
    return QStringLiteral("off");
}

std::optional<PassthroughSource::Mode> PassthroughSource::modeFromName(const QString& name)
{
    for (const Mode mode : {Mode::automatic, Mode::alwaysOn, Mode::off}) {
        if (modeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

PassthroughSource& PassthroughSource::current()
{
    if (auto* installed = AppContext::current().find<PassthroughSource>())
        return *installed;
    static PassthroughSource defaults;
    return defaults;
}

} // namespace voltaro
