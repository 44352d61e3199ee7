/*
 * Keeps the pointer to the sound table that provide sets and load hands to loadModuleTable.
 */
#include "app/sound_module.h"

#include "app/private_module.h"

namespace voltaro::SoundModule {

namespace {

const SoundEntryPoints* g_entryPoints = nullptr;

} // namespace

void provide(const SoundEntryPoints* entryPoints)
{
    // Only the pointer is kept, so the table must outlive its use.
    g_entryPoints = entryPoints;
}

const SoundEntryPoints* load(QString& error)
{
    return loadModuleTable(g_entryPoints, kFileName, kEntrySymbol, kSoundEntryPointsVersion, "sound", error);
}

} // namespace voltaro::SoundModule
