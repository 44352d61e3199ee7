// The sound code's side of the table in sound_module.h.
#include "app/sound_module.h"

#include "platform/system/qt_sound/qt_sound_output.h"

namespace voltaro {

namespace {

std::shared_ptr<SoundOutput> createSoundOutput()
{
    return std::make_shared<QtSoundOutput>();
}

const SoundEntryPoints kEntryPoints {kSoundEntryPointsVersion, &createSoundOutput};

} // namespace

} // namespace voltaro

extern "C" const voltaro::SoundEntryPoints* voltaro_sound_entry_points()
{
    return &voltaro::kEntryPoints;
}
