#include "platform/power/simulated_power_source.h"
#include "platform/system/fake_local_notifications.h"
#include "platform/system/tone_synth.h"

#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

TEST(ToneSynth, WaveFilesReportTheirLength)
{
    const auto pcm = synthesizeTonePcm({{880, 0.5}, {0, 0.25}});
    EXPECT_EQ(pcm.size(), 2 * (kToneSampleRate / 2 + kToneSampleRate / 4 + 1)); // rounding of 0.25 s
    const auto length = wavDurationSeconds(makeWavFile(pcm));
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, 0.75, 0.001);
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
    center.registerCategory({QStringLiteral("ALARM"), {{QStringLiteral("STOP"), QStringLiteral("Stop it")}}});
    ASSERT_EQ(center.notificationCategories().size(), 2u);
    EXPECT_EQ(center.notificationCategories()[0].identifier, QStringLiteral("UPDATE"));
    EXPECT_EQ(center.category(QStringLiteral("ALARM"))->actions.at(0).title, QStringLiteral("Stop it"));
}

class SimulatedPowerSourceTest : public test::VirtualTimeTest { };

TEST_F(SimulatedPowerSourceTest, SettersShowInTheReadingsAndReportChanges)
{
    SimulatedPowerSource host;
    std::vector<PowerSourceChange> changes;
    auto subscription = host.observeChanges([&](PowerSourceChange c) { changes.push_back(c); });
    host.setBatteryMonitoringEnabled(true);

    host.setLevel(79);
    host.setExternalPower(true);
    host.setCharging(true);
    host.setAdapter(60, 20, std::nullopt);
    host.setPdContract(SimulatedPowerSource::PdContract {20000, 60000});
    EXPECT_EQ(changes, (std::vector {PowerSourceChange::batteryLevel, PowerSourceChange::batteryState}));

    const auto d = host.powerSourceList()->first().toMap();
    EXPECT_EQ(d.value(QStringLiteral("Current Capacity")).toLongLong(), 79);
    EXPECT_EQ(d.value(QStringLiteral("Power Source State")).toString(), QStringLiteral("AC Power"));
    EXPECT_EQ(d.value(QStringLiteral("Is Charging")), QVariant(true));
    const auto adapter = host.externalPowerAdapterDetails();
    EXPECT_EQ(adapter->value(QStringLiteral("Voltage")).toLongLong(), 20000);
    EXPECT_EQ(adapter->value(QStringLiteral("Watts")).toLongLong(), 60);
    EXPECT_FALSE(adapter->contains(QStringLiteral("Current")));
    EXPECT_EQ(host.powerInputPorts()->at(0).winningOptions, (std::vector<PowerInputPort::Option> {{20000, 60000}}));

    host.setLevel(std::nullopt);
    EXPECT_FALSE(host.powerSourceList()->first().toMap().contains(QStringLiteral("Current Capacity")));
    EXPECT_EQ(host.deviceBatteryLevel(), -1);
    host.setExternalPower(false);
    EXPECT_EQ(host.externalPowerAdapterDetails(), std::nullopt);
}

} // namespace
