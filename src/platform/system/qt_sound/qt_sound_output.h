#pragma once

#include "platform/system/sound_output.h"

#include <QObject>
#include <vector>

class QAudioSink;
class QBuffer;

namespace voltaro {

// Sound through Qt Multimedia: files and bundled sounds play with a media player; system sound
// ids play a generated tone on the default output device. Bundled sounds live under ":/sounds/".
class QtSoundOutput final : public SoundOutput {
public:
    QtSoundOutput();
    ~QtSoundOutput() override;

    std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url, QString* error) override;
    void playSystemSound(quint32 soundId) override;
    std::optional<QUrl> bundledResource(const QString& name, const QString& extension) override;

private:
    struct Tone {
        QAudioSink* sink;
        QBuffer* buffer;
    };
    void finished(QAudioSink* sink);

    QObject context_;
    std::vector<Tone> tones_;
};

} // namespace voltaro
