// The alarm sounds the application ships, as the sound output finds them.
#include "battery/sound_notification_manager.h"
#include "platform/system/qt_sound/qt_sound_output.h"
#include "platform/system/tone_synth.h"

#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

TEST(BundledSounds, EveryRingtoneHasAPlayableWaveResource)
{
    QtSoundOutput output;
    for (const char* ringtone : {"Default", "bell", "chime", "alarm", "notification", "beep", "ding"}) {
        const QString name = SoundNotificationManager::bundledSoundName(QString::fromLatin1(ringtone));
        const auto url = output.bundledResource(name, QStringLiteral("wav"));
        ASSERT_TRUE(url) << ringtone;
        EXPECT_EQ(url->toString(), QStringLiteral("qrc:/sounds/%1.wav").arg(name));
        QFile file(QLatin1Char(':') + url->path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto length = wavDurationSeconds(file.readAll());
        ASSERT_TRUE(length) << ringtone;
        EXPECT_GT(*length, 0.2);
        EXPECT_LT(*length, 3.0);
    }
    EXPECT_EQ(output.bundledResource(QStringLiteral("bell"), QStringLiteral("mp3")), std::nullopt);
}

TEST(BundledSounds, MissingFilesFailToLoadWithAReason)
{
    QtSoundOutput output;
    QString error;
    EXPECT_EQ(output.makePlayer(QUrl(QStringLiteral("file:///nonexistent/beep.oga")), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_EQ(output.makePlayer(QUrl(QStringLiteral("https://example.invalid/bell.wav")), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace

namespace {

// Real players need GStreamer's elements but not an output device: without one, the media
// framework plays into a sink that discards the sound, which is all these tests need.
QtSoundOutput playerOutput()
{
    return QtSoundOutput(&QtSoundOutput::checkMediaFramework);
}

TEST(BundledSounds, APlayerKnowsTheLengthOfAWaveSound)
{
    QtSoundOutput output = playerOutput();
    QString error;
    auto player = output.makePlayer(*output.bundledResource(QStringLiteral("chime"), QStringLiteral("wav")), &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_NEAR(player->duration(), 1.0, 0.01);
    player->setVolume(0.5f);
    player->setNumberOfLoops(2);
}

class QtPlayerTest : public test::VirtualTimeTest {
protected:
    // Decoding runs in the media framework's own threads: wait for the outcome, bounded, while
    // running the main queue.
    std::optional<std::pair<bool, QString>> playAndWait(AudioPlayer& player)
    {
        std::optional<std::pair<bool, QString>> outcome;
        player.play([&](bool played, const QString& error) { outcome = std::pair(played, error); });
        QElapsedTimer timer;
        timer.start();
        while (!outcome && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            runPending();
        }
        return outcome;
    }
};

TEST_F(QtPlayerTest, PlayersReportWhetherSoundCameOut)
{
    QtSoundOutput output = playerOutput();
    QString error;

    // Loads (nothing checks a non-WAVE file up front), then fails in the decoder.
    const QString broken = tempPath() + QStringLiteral("/broken.oga");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    file.close();
    auto player = output.makePlayer(QUrl::fromLocalFile(broken), &error);
    ASSERT_TRUE(player) << error.toStdString();
    player->setVolume(0);
    const auto failed = playAndWait(*player);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->first);
    EXPECT_FALSE(failed->second.isEmpty());

    auto chime = output.makePlayer(*output.bundledResource(QStringLiteral("chime"), QStringLiteral("wav")), &error);
    ASSERT_TRUE(chime) << error.toStdString();
    chime->setVolume(0);
    const auto played = playAndWait(*chime);
    ASSERT_TRUE(played);
    EXPECT_TRUE(played->first) << played->second.toStdString();
}

} // namespace
