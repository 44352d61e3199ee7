#include "platform/system/tone_synth.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace voltaro {

QByteArray synthesizeTonePcm(const std::vector<ToneNote>& notes, int sampleRate, double amplitude)
{
    QByteArray pcm;
    const double fade = 0.01; // seconds
    for (const auto& note : notes) {
        const int samples = std::max(0, static_cast<int>(std::lround(note.seconds * sampleRate)));
        const int fadeSamples = std::max(1, static_cast<int>(fade * sampleRate));
        for (int i = 0; i < samples; ++i) {
            double value = 0;
            if (note.frequency > 0) {
                const double envelope = std::min(
                    {1.0, static_cast<double>(i) / fadeSamples, static_cast<double>(samples - 1 - i) / fadeSamples});
                value = amplitude * std::max(0.0, envelope)
                    * std::sin(2 * std::numbers::pi * note.frequency * i / sampleRate);
            }
            const auto sample = static_cast<qint16>(std::lround(value * 32767));
            char bytes[2];
            qToLittleEndian(sample, bytes);
            pcm.append(bytes, 2);
        }
    }
    return pcm;
}

QByteArray makeWavFile(const QByteArray& pcm, int sampleRate)
{
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    const quint16 channels = 1;
    const quint16 bits = 16;
    wav.append("RIFF", 4);
    u32(static_cast<quint32>(36 + pcm.size()));
    wav.append("WAVE", 4);
    wav.append("fmt ", 4);
    u32(16);
    u16(1); // PCM
    u16(channels);
    u32(static_cast<quint32>(sampleRate));
    u32(static_cast<quint32>(sampleRate * channels * bits / 8));
    u16(static_cast<quint16>(channels * bits / 8));
    u16(bits);
    wav.append("data", 4);
    u32(static_cast<quint32>(pcm.size()));
    wav.append(pcm);
    return wav;
}

std::optional<double> wavDurationSeconds(const QByteArray& wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<quint32> byteRate;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const auto size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        const qsizetype body = offset + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size())
            byteRate = qFromLittleEndian<quint32>(wav.constData() + body + 8);
        if (id == "data") {
            if (!byteRate || *byteRate == 0)
                return std::nullopt;
            const qsizetype available = std::min<qsizetype>(size, wav.size() - body);
            return static_cast<double>(available) / *byteRate;
        }
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<ToneNote> systemSoundTone(quint32 soundId)
{
    switch (soundId) {
    case 1001: // a softer two-note chime
        return {{660, 0.12}, {0, 0.03}, {880, 0.2}};
    case 1003:
        return {{784, 0.1}, {0, 0.05}, {1047, 0.15}};
    case 1005: // alarm: two quick high beeps
        return {{1200, 0.12}, {0, 0.06}, {1200, 0.12}};
    default: // 1000 and anything else: one bell-like tone
        return {{880, 0.3}};
    }
}

} // namespace voltaro
