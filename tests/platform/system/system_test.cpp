/*
 * Checks that a synthesized tone keeps its length through the WAV file built from it, and that
 * notification categories are held one per identifier.
 */
#include "platform/system/fake_local_notifications.h"
#include "platform/system/tone_synth.h"

#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

TEST(ToneSynth, WaveFilesReportTheirLength)
{
    // Each pair is a frequency and a length in seconds: half a second at 880, then a quarter at 0.
    const auto pcm = synthesizeTonePcm({{880, 0.5}, {0, 0.25}});
    // Each sample takes two bytes.
    EXPECT_EQ(pcm.size(), 2 * (kToneSampleRate / 2 + kToneSampleRate / 4 + 1)); // rounding of 0.25 s
    const auto length = wavDurationSeconds(makeWavFile(pcm));
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, 0.75, 0.001);
    // The RIFF and WAVE marks alone are not enough: without readable chunks there is no length,
    // rather than a length of zero.
    EXPECT_EQ(wavDurationSeconds(QByteArray("RIFF....WAVEjunk")), std::nullopt);
    EXPECT_EQ(wavDurationSeconds(QByteArray()), std::nullopt);
    // A truncated file counts only the samples it holds.
    EXPECT_NEAR(*wavDurationSeconds(makeWavFile(pcm).left(44 + 2 * kToneSampleRate / 10)), 0.1, 0.001);
}

TEST(LocalNotificationCategories, RegisteringMergesByIdentifier)
{
    test::FakeLocalNotifications center;
    center.setNotificationCategories(
        {{QStringLiteral("UPDATE"), {{QStringLiteral("INSTALL"), QStringLiteral("Install")}}}});
    center.registerCategory({QStringLiteral("ALARM"), {{QStringLiteral("STOP"), QStringLiteral("Stop")}}});
    // The same identifier again replaces the whole category, so the count stays at two.
    center.registerCategory({QStringLiteral("ALARM"), {{QStringLiteral("STOP"), QStringLiteral("Stop it")}}});
    ASSERT_EQ(center.notificationCategories().size(), 2u);
    EXPECT_EQ(center.notificationCategories()[0].identifier, QStringLiteral("UPDATE"));
    EXPECT_EQ(center.category(QStringLiteral("ALARM"))->actions.at(0).title, QStringLiteral("Stop it"));
}

} // namespace
