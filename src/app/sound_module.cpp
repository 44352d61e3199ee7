#include "app/sound_module.h"

#include "app/private_module.h"

namespace voltaro::SoundModule {

namespace {

const SoundEntryPoints* g_entryPoints = nullptr;

} // namespace

void provide(const SoundEntryPoints* entryPoints)
{
    g_entryPoints = entryPoints;
}

const SoundEntryPoints* load(QString& error)
{
    if (g_entryPoints)
        return g_entryPoints;
    using Entry = const SoundEntryPoints* (*)();
    auto entry = reinterpret_cast<Entry>(resolvePrivateModule(kFileName, kEntrySymbol, error));
    if (!entry) {
        error = QStringLiteral("cannot load the sound module ") + error;
        return nullptr;
    }
    const SoundEntryPoints* points = entry();
    if (!points || points->version != kSoundEntryPointsVersion) {
        error = QStringLiteral("cannot load the sound module %1: it was built for another version of Voltaro")
                    .arg(QLatin1String(kFileName));
        return nullptr;
    }
    g_entryPoints = points;
    return points;
}

} // namespace voltaro::SoundModule
