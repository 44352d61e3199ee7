// The alarm sounds the application ships, as the sound output finds them.
#include "battery/sound_notification_manager.h"
#include "platform/system/qt_sound/qt_sound_output.h"
#include "platform/system/tone_synth.h"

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

TEST(BundledSounds, APlayerKnowsTheLengthOfAWaveSound)
{
    QtSoundOutput output;
    QString error;
    auto player = output.makePlayer(*output.bundledResource(QStringLiteral("chime"), QStringLiteral("wav")), &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_NEAR(player->duration(), 1.0, 0.01);
    player->setVolume(0.5f);
    player->setNumberOfLoops(2);
}

} // namespace
