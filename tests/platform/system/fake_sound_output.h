#pragma once

#include "platform/system/sound_output.h"

#include <QSet>
#include <memory>
#include <vector>

namespace voltaro::test {

// A sound output that plays nothing and records what was asked of it. Files listed in
// `playableUrls` load with the given length; every other URL fails to load.
class FakeSoundOutput final : public SoundOutput {
public:
    struct PlayerLog {
        QUrl url;
        float volume = -1;
        int loops = 0;
        bool played = false;
        bool stopped = false;
        bool alive = true;
    };

    class Player final : public AudioPlayer {
    public:
        Player(std::shared_ptr<PlayerLog> log, double duration)
            : log_(std::move(log))
            , duration_(duration)
        {
        }
        ~Player() override { log_->alive = false; }
        void setVolume(float volume) override { log_->volume = volume; }
        void setNumberOfLoops(int loops) override { log_->loops = loops; }
        double duration() const override { return duration_; }
        bool play() override
        {
            log_->played = true;
            playing_ = true;
            return true;
        }
        void stop() override
        {
            log_->stopped = true;
            playing_ = false;
        }
        bool isPlaying() const override { return playing_; }

    private:
        std::shared_ptr<PlayerLog> log_;
        double duration_;
        bool playing_ = false;
    };

    std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url, QString* error) override
    {
        loadAttempts.push_back(url);
        auto it = playableUrls.find(url.toString());
        if (it == playableUrls.end()) {
            if (error)
                *error = QStringLiteral("cannot open %1").arg(url.toString());
            return nullptr;
        }
        auto log = std::make_shared<PlayerLog>();
        log->url = url;
        players.push_back(log);
        return std::make_unique<Player>(log, it->second);
    }
    void playSystemSound(quint32 soundId) override { systemSounds.push_back(soundId); }
    std::optional<QUrl> bundledResource(const QString& name, const QString& extension) override
    {
        const QString file = name + QLatin1Char('.') + extension;
        if (!bundled.contains(file))
            return std::nullopt;
        return QUrl(QStringLiteral("qrc:/sounds/") + file);
    }

    std::map<QString, double> playableUrls; // URL text -> sound length in seconds
    QSet<QString> bundled; // "bell.wav", ...
    std::vector<QUrl> loadAttempts;
    std::vector<std::shared_ptr<PlayerLog>> players;
    std::vector<quint32> systemSounds;
};

} // namespace voltaro::test
