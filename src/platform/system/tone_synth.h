#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

namespace voltaro {

// Sounds made from sine tones: the application's bundled alarm sounds are built from these at
// build time, and system sound ids play them when no sound file can be played.
struct ToneNote {
    double frequency = 0; // Hz; 0 is a rest
    double seconds = 0;
};

constexpr int kToneSampleRate = 22050;

// 16-bit signed little-endian mono PCM; each note fades in and out to avoid clicks.
QByteArray synthesizeTonePcm(
    const std::vector<ToneNote>& notes, int sampleRate = kToneSampleRate, double amplitude = 0.5);
// A RIFF/WAVE file around 16-bit mono PCM.
QByteArray makeWavFile(const QByteArray& pcm, int sampleRate = kToneSampleRate);
// The playing time of a PCM WAVE file; none when the bytes are not one.
std::optional<double> wavDurationSeconds(const QByteArray& wav);
// The tone that stands in for a system sound id (each id its own short pattern).
std::vector<ToneNote> systemSoundTone(quint32 soundId);

} // namespace voltaro
