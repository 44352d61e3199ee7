#pragma once

#include "app/private_module.h"

#include <QString>
#include <memory>

namespace voltaro {

class SoundOutput;

// What the sound code (Qt Multimedia, GStreamer and the bundled sounds) offers the rest of the
// program. The `voltaro` executable keeps it in a module of its own, loaded on the first sound, so
// that a run that plays none never maps the media libraries; the test programs link it in.
struct SoundEntryPoints {
    // The layout of this table; a module built for another one is refused.
    int version;
    std::shared_ptr<SoundOutput> (*createSoundOutput)();
};

inline constexpr int kSoundEntryPointsVersion = 1;

// The sound code, loaded on the first sound (see PrivateModule).
inline PrivateModule<SoundEntryPoints> soundModule {
    "voltaro-sound.so", "voltaro_sound_entry_points", kSoundEntryPointsVersion, "sound"};

} // namespace voltaro

// The module's entry point: its table, never null.
extern "C" const voltaro::SoundEntryPoints* voltaro_sound_entry_points();
