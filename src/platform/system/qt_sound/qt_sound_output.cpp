#include "platform/system/qt_sound/qt_sound_output.h"

#include "platform/runtime/main_queue.h"
#include "platform/runtime/platform_log.h"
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
#include <gst/gst.h>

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
    ~QtAudioPlayer() override
    {
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        player_.stop();
    }

    void setVolume(float volume) override { output_.setVolume(std::clamp(volume, 0.0f, 1.0f)); }
    void setNumberOfLoops(int loops) override { player_.setLoops(loops < 0 ? QMediaPlayer::Infinite : loops + 1); }
    double duration() const override { return duration_; }

    void play(Outcome outcome) override
    {
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        outcome_ = std::move(outcome);
        // Errors arrive from the pipeline after play() returned. The position moving (or a sound
        // shorter than the first position report ending) is the sign that sound came out.
        QObject::connect(
            &player_, &QMediaPlayer::errorOccurred, &context_, [this](QMediaPlayer::Error, const QString& text) {
                report(false, text.isEmpty() ? QStringLiteral("The sound could not be played") : text);
            });
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &context_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::InvalidMedia)
                report(false, QStringLiteral("The sound could not be decoded"));
            else if (s == QMediaPlayer::EndOfMedia)
                report(true, {});
        });
        QObject::connect(&player_, &QMediaPlayer::positionChanged, &context_, [this](qint64 position) {
            if (position > 0)
                report(true, {});
        });
        player_.play();
    }

    void stop() override
    {
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        outcome_ = nullptr;
        token_ = std::make_shared<bool>(true); // an outcome already on its way is dropped
        player_.stop();
    }

private:
    // Called inside the player's signals: the caller gets the outcome on the next turn, where it
    // may release this player.
    void report(bool played, const QString& error)
    {
        if (!outcome_)
            return;
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        Outcome outcome = std::move(outcome_);
        outcome_ = nullptr;
        std::weak_ptr<bool> token = token_;
        MainQueue::post([token, outcome = std::move(outcome), played, error] {
            if (token.lock())
                outcome(played, error);
        });
    }

    std::unique_ptr<QFile> file_;
    QAudioOutput output_;
    QMediaPlayer player_;
    QObject context_;
    double duration_;
    Outcome outcome_;
    std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
};

// Qt picks GStreamer unless told otherwise.
bool usesGStreamer()
{
    const QString backend = qEnvironmentVariable("QT_MEDIA_BACKEND");
    return backend.isEmpty() || backend == QLatin1String("gstreamer");
}

} // namespace

const QStringList& QtSoundOutput::requiredGStreamerElements()
{
    // What Qt 6.4 builds its player and audio output from (a player built without them crashes),
    // and what it plays a file through (the decoder picks the format's own elements at run time).
    static const QStringList names = {QStringLiteral("input-selector"), QStringLiteral("queue"),
        QStringLiteral("videoconvert"), QStringLiteral("videoscale"), QStringLiteral("fakesink"),
        QStringLiteral("appsrc"), QStringLiteral("decodebin"), QStringLiteral("audioconvert"),
        QStringLiteral("audioresample"), QStringLiteral("volume"), QStringLiteral("autoaudiosink")};
    return names;
}

QStringList QtSoundOutput::missingGStreamerElements(const QStringList& names)
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error)
            g_error_free(error);
        return names;
    }
    QStringList missing;
    for (const QString& name : names) {
        GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData());
        if (factory)
            gst_object_unref(factory);
        else
            missing << name;
    }
    return missing;
}

std::optional<QString> QtSoundOutput::checkMediaFramework()
{
    if (!usesGStreamer())
        return std::nullopt;
    // The registry is read once per process; so is this.
    static const QStringList missing = missingGStreamerElements(requiredGStreamerElements());
    if (missing.isEmpty())
        return std::nullopt;
    return QStringLiteral("GStreamer elements missing (the GStreamer base and good plugins are not installed): ")
        + missing.join(QStringLiteral(", "));
}

std::optional<QString> QtSoundOutput::checkOutputDevice()
{
    if (QMediaDevices::defaultAudioOutput().isNull())
        return QStringLiteral("No audio output device (no sound server is running or there is no sound card)");
    return std::nullopt;
}

std::optional<QString> QtSoundOutput::checkPlayback()
{
    if (auto problem = checkMediaFramework())
        return problem;
    return checkOutputDevice();
}

QtSoundOutput::QtSoundOutput()
    : QtSoundOutput(&QtSoundOutput::checkPlayback)
{
}

QtSoundOutput::QtSoundOutput(PlaybackCheck check)
    : check_(std::move(check))
{
}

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
            *error = QStringLiteral("Unsupported sound location ") + url.toString();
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
    if (const auto problem = check_ ? check_() : std::nullopt) {
        if (error)
            *error = *problem;
        return nullptr;
    }
    return std::make_unique<QtAudioPlayer>(std::move(file), url, duration);
}

void QtSoundOutput::playSystemSound(quint32 soundId)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        // Said once, not at every repeat of an alarm; said again should the device come and go.
        if (!toneDeviceMissingReported_)
            platformLog(PlatformLogLevel::Warning, QStringLiteral("sound"),
                QStringLiteral("No audio output device: alarm tones are silent until one is there"));
        toneDeviceMissingReported_ = true;
        return;
    }
    toneDeviceMissingReported_ = false;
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
