#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// A loaded sound that can be played with a volume and a number of repeats.
class AudioPlayer {
public:
    // How a play() turned out: `played` once sound is actually coming out, otherwise the reason it
    // could not be played (an undecodable file, a sound server that went away).
    using Outcome = std::function<void(bool played, const QString& error)>;

    virtual ~AudioPlayer() = default;
    virtual void setVolume(float volume) = 0; // 0...1
    virtual void setNumberOfLoops(int loops) = 0; // plays after the first one; -1 repeats until stopped
    virtual double duration() const = 0; // seconds; 0 when the length is not known
    // Starts playing. Decoding and output run after this returns, so `outcome` is called later, on
    // the main queue, at most once, and never after the player is destroyed or stopped.
    virtual void play(Outcome outcome) = 0;
    virtual void stop() = 0;
};

// Where sounds come from and go to. Shared instance per AppContext, made by the factory the
// executable registered; without one (tests, a build without sound) nothing loads and system
// sounds are silent.
class SoundOutput {
public:
    using Factory = std::function<std::shared_ptr<SoundOutput>()>;

    virtual ~SoundOutput() = default;

    static SoundOutput& shared();
    // The output that shared() creates for a context that has none yet; null restores silence.
    static void registerFactory(Factory factory);

    // Loads a sound file (a file: or qrc: URL); null with `error` set when it cannot be loaded.
    virtual std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url, QString* error) = 0;
    // Plays the short sound of a system sound id once, without waiting.
    virtual void playSystemSound(quint32 soundId) = 0;
    // A sound bundled with the application, when it exists.
    virtual std::optional<QUrl> bundledResource(const QString& name, const QString& extension) = 0;
    // Why no sound at all can come out here (no output device), or nothing when one can.
    virtual std::optional<QString> outputProblem() = 0;
};

// The output of a build without sound.
class SilentSoundOutput final : public SoundOutput {
public:
    std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url, QString* error) override;
    void playSystemSound(quint32) override { }
    std::optional<QUrl> bundledResource(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> outputProblem() override { return QStringLiteral("this build has no sound output"); }
};

} // namespace voltaro
