#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/system/sound_output.h"

#include <QSet>
#include <map>
#include <memory>
#include <vector>

namespace voltaro::test {

// A sound output that plays nothing and records what was asked of it. Files listed in
// `playableUrls` load with the given length; every other URL fails to load. A player reports that
// it played on the next main-queue turn, unless its URL is in `failingUrls`, whose error it reports
// instead (a file that loads but cannot be decoded, a sound server that went away).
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
        Player(std::shared_ptr<PlayerLog> log, double duration, std::optional<QString> failure)
            : log_(std::move(log))
            , duration_(duration)
            , failure_(std::move(failure))
        {
        }
        ~Player() override { log_->alive = false; }
        void setVolume(float volume) override { log_->volume = volume; }
        void setNumberOfLoops(int loops) override { log_->loops = loops; }
        double duration() const override { return duration_; }
        void play(Outcome outcome) override
        {
            log_->played = true;
            std::weak_ptr<bool> token = token_;
            MainQueue::post([token, outcome = std::move(outcome), failure = failure_] {
                if (token.lock())
                    outcome(!failure, failure.value_or(QString()));
            });
        }
        void stop() override
        {
            log_->stopped = true;
            token_ = std::make_shared<bool>(true);
        }

    private:
        std::shared_ptr<PlayerLog> log_;
        double duration_;
        std::optional<QString> failure_;
        std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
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
        const auto failing = failingUrls.find(url.toString());
        return std::make_unique<Player>(
            log, it->second, failing == failingUrls.end() ? std::nullopt : std::optional<QString>(failing->second));
    }
    void playSystemSound(quint32 soundId) override { systemSounds.push_back(soundId); }
    std::optional<QUrl> bundledResource(const QString& name, const QString& extension) override
    {
        const QString file = name + QLatin1Char('.') + extension;
        if (!bundled.contains(file))
            return std::nullopt;
        return QUrl(QStringLiteral("qrc:/sounds/") + file);
    }
    std::optional<QString> outputProblem() override { return missingOutput; }
    // Set: no output device ("no sound server").
    std::optional<QString> missingOutput;

    std::map<QString, double> playableUrls; // URL text -> sound length in seconds
    std::map<QString, QString> failingUrls; // URL text -> the error its player reports after play()
    QSet<QString> bundled; // "bell.wav", ...
    std::vector<QUrl> loadAttempts;
    std::vector<std::shared_ptr<PlayerLog>> players;
    std::vector<quint32> systemSounds;
};

} // namespace voltaro::test
