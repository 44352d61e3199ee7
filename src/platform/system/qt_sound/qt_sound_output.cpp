#include "platform/system/qt_sound/qt_sound_output.h"

#include "platform/system/tone_synth.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <algorithm>

namespace voltaro {

namespace {

class QtAudioPlayer final : public AudioPlayer {
public:
    QtAudioPlayer(std::unique_ptr<QFile> file, const QUrl& url, double duration)
        : file_(std::move(file))
        , duration_(duration)
    {
        player_.setAudioOutput(&output_);
        player_.setSourceDevice(file_.get(), url);
    }
    ~QtAudioPlayer() override { player_.stop(); }

    void setVolume(float volume) override { output_.setVolume(std::clamp(volume, 0.0f, 1.0f)); }
    void setNumberOfLoops(int loops) override { player_.setLoops(loops < 0 ? QMediaPlayer::Infinite : loops + 1); }
    double duration() const override { return duration_; }
    bool play() override
    {
        player_.play();
        return player_.error() == QMediaPlayer::NoError;
    }
    void stop() override { player_.stop(); }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }

private:
    std::unique_ptr<QFile> file_;
    QAudioOutput output_;
    QMediaPlayer player_;
    double duration_;
};

} // namespace

QtSoundOutput::QtSoundOutput() = default;

QtSoundOutput::~QtSoundOutput()
{
    for (auto& tone : tones_) {
        tone.sink->stop();
        delete tone.sink;
        delete tone.buffer;
    }
}

std::unique_ptr<AudioPlayer> QtSoundOutput::makePlayer(const QUrl& url, QString* error)
{
    QString path;
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + url.path();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("Unsupported sound location %1").arg(url.toString());
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The sound file %1 could not be opened").arg(url.toString());
        return nullptr;
    }
    // The length of a WAVE file is known from its header; other formats report none up front.
    double duration = 0;
    if (path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) {
        const auto length = wavDurationSeconds(file->readAll());
        file->seek(0);
        if (!length) {
            if (error)
                *error = QStringLiteral("The sound file %1 is not a readable WAVE file").arg(url.toString());
            return nullptr;
        }
        duration = *length;
    }
    return std::make_unique<QtAudioPlayer>(std::move(file), url, duration);
}

void QtSoundOutput::playSystemSound(quint32 soundId)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(kToneSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    auto* buffer = new QBuffer;
    buffer->setData(synthesizeTonePcm(systemSoundTone(soundId)));
    buffer->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(device, format);
    QObject::connect(sink, &QAudioSink::stateChanged, &context_, [this, sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            finished(sink);
    });
    tones_.push_back({sink, buffer});
    sink->start(buffer);
}

void QtSoundOutput::finished(QAudioSink* sink)
{
    auto it = std::find_if(tones_.begin(), tones_.end(), [sink](const Tone& t) { return t.sink == sink; });
    if (it == tones_.end())
        return;
    Tone tone = *it;
    tones_.erase(it);
    QObject::disconnect(tone.sink, nullptr, &context_, nullptr);
    tone.sink->stop();
    tone.sink->deleteLater();
    tone.buffer->deleteLater();
}

std::optional<QUrl> QtSoundOutput::bundledResource(const QString& name, const QString& extension)
{
    const QString path = QStringLiteral("/sounds/%1.%2").arg(name, extension);
    if (!QFile::exists(QLatin1Char(':') + path))
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    url.setPath(path);
    return url;
}

} // namespace voltaro
