#pragma once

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

namespace SoundModule {

inline constexpr const char* kFileName = "voltaro-sound.so";
inline constexpr const char* kEntrySymbol = "voltaro_sound_entry_points";

// Loads the module once (see resolvePrivateModule), or hands out the linked-in table. Null on
// failure, with `error` naming the path and the loader's reason.
const SoundEntryPoints* load(QString& error);

// For programs that link the sound code in.
void provide(const SoundEntryPoints* entryPoints);

} // namespace SoundModule

} // namespace voltaro

// The module's entry point: its table, never null.
extern "C" const voltaro::SoundEntryPoints* voltaro_sound_entry_points();
