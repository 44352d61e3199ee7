#pragma once

#include "platform/system/sound_output.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QAudioSink;
class QBuffer;

namespace voltaro {

// Sound through Qt Multimedia: files and bundled sounds play with a media player; system sound
// ids play a generated tone on the default output device. Bundled sounds live under ":/sounds/".
//
// A media player is made only when the machine can play files: Qt's GStreamer player crashes while
// it is being built when GStreamer's base elements are missing, and without an output device it
// plays into nothing and still reports success. Where the check fails, loading fails with the
// reason, so callers fall back to the tone (which needs only an output device) or to silence.
class QtSoundOutput final : public SoundOutput {
public:
    // Why files cannot be played here, or nothing when they can.
    using PlaybackCheck = std::function<std::optional<QString>()>;

    QtSoundOutput();
    explicit QtSoundOutput(PlaybackCheck check);
    ~QtSoundOutput() override;

    std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url, QString* error) override;
    void playSystemSound(quint32 soundId) override;
    std::optional<QUrl> bundledResource(const QString& name, const QString& extension) override;
    // The tone needs only an output device; files need the media framework as well.
    std::optional<QString> outputProblem() override { return checkOutputDevice(); }

    // The check made before every player: the media framework's elements, then an output device.
    static std::optional<QString> checkPlayback();
    static std::optional<QString> checkMediaFramework();
    static std::optional<QString> checkOutputDevice();
    // The GStreamer elements that Qt's player is built from and plays a file through.
    static const QStringList& requiredGStreamerElements();
    // Those of `names` that GStreamer cannot make on this machine (all of them when GStreamer
    // itself cannot start).
    static QStringList missingGStreamerElements(const QStringList& names);

private:
    struct Tone {
        QAudioSink* sink;
        QBuffer* buffer;
    };
    void finished(QAudioSink* sink);

    PlaybackCheck check_;
    bool toneDeviceMissingReported_ = false;
    QObject context_;
    std::vector<Tone> tones_;
};

} // namespace voltaro
