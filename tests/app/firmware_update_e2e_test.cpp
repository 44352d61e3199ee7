// A firmware update end to end against the simulated dongle, in virtual time: the hand-over takes
// the dongle from the running engine, the update procedure puts a 128 KiB image into it over the
// firmware engine's own Bluetooth central, the dongle comes back with the new version, and the
// engine controls the battery again.
#include "app/scheduler_host_services.h"
#include "common/firmware_update_state.h"
#include "ota/ble_ota_transport.h"
#include "ota/firmware_image.h"
#include "ota/firmware_update_hand_over.h"
#include "ota/oad_error.h"
#include "ota/voltaro_dfu_updater.h"
#include "sim/simulated_dongle_dfu.h"
#include "support/app_world.h"
#include "support/fake_system_services.h"

#include <gtest/gtest.h>
#include <iostream>

using namespace voltaro;

namespace {

QByteArray applicationImage(qsizetype size, char letter, int firmwareVersion)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 16; i < size; ++i)
        image[i] = static_cast<char>(i * 31 + 7);
    auto put16 = [&](int offset, int value) {
        image[offset] = static_cast<char>(value & 0xFF);
        image[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    put16(2, 0xFFFF);
    put16(4, (firmwareVersion << 1) | 1);
    put16(6, static_cast<int>(size / 4));
    image.replace(8, 4, QByteArray("VTR") + letter);
    put16(0, oadCrc16(image, 4));
    return image;
}

class FirmwareUpdateEndToEndTest : public test::AppWorldTest {
protected:
    FirmwareUpdateEndToEndTest()
    {
        backends.idleInhibitor = inhibitor;
        startApplication({.startLevel = 60, .chargeLimit = 80});
        for (int i = 0; i < 60 && !rig->engine(); ++i)
            advance(1);
    }

    template <class T> std::optional<Result<T>> run(Task<T> task, double limit)
    {
        std::optional<Result<T>> outcome;
        task.start([&](Result<T> r) { outcome.emplace(std::move(r)); });
        for (double t = 0; !outcome && t < limit; t += 0.05)
            advance(0.05);
        return outcome;
    }

    std::shared_ptr<test::FakeIdleInhibitor> inhibitor = std::make_shared<test::FakeIdleInhibitor>();
};

TEST_F(FirmwareUpdateEndToEndTest, A128KiBImageGoesInAndTheEngineControlsTheBatteryAgain)
{
    ASSERT_TRUE(rig->engine()) << "the engine runs on the simulated dongle";
    const std::uint64_t engineBefore = rig->engine()->serial();
    ASSERT_EQ(rig->dongle().config().firmwareVersion, 35);
    const QUuid dongle = rig->dongleIdentifier();

    auto& handOver = FirmwareUpdateHandOver::shared();
    auto released = run(handOver.releaseAppConnection(dongle), 10);
    ASSERT_TRUE(released && released->ok());
    std::unique_ptr<FirmwareUpdateHold> hold = std::move(released->value());
    EXPECT_TRUE(FirmwareUpdateState::inProgress());
    EXPECT_EQ(inhibitor->reasons.count(QStringLiteral("Updating the Voltaro's firmware")), 2)
        << "the session's idle lock and the system's sleep lock";
    advance(1);
    EXPECT_FALSE(rig->engine()) << "the connection service stopped its engine";
    EXPECT_FALSE(MainEngineService::shared().isServiceActive);

    const QByteArray image = applicationImage(128 * 1024, 'P', 40);
    ASSERT_TRUE(checkFirmwareImage(image).ok());
    double transferStarted = -1;
    double transferEnded = -1;
    VoltaroDfuUpdater updater(BleOtaTransport::create(), {}, {});
    auto updated = run(updater.update(uuidText(dongle), image, std::nullopt,
                           [&](VoltaroDfuUpdater::Stage stage, int done, int total, int) {
                               if (stage == VoltaroDfuUpdater::Stage::transferring && done == 1 && transferStarted < 0)
                                   transferStarted = runtime().uptime();
                               if (stage == VoltaroDfuUpdater::Stage::restarting)
                                   transferEnded = runtime().uptime();
                               (void)total;
                           }),
        1200);
    ASSERT_TRUE(updated && updated->ok()) << (updated ? otaErrorDetail(updated->error()).toStdString() : "no end");
    EXPECT_EQ((*updated)->version, 40);
    EXPECT_EQ(rig->dongle().config().firmwareVersion, 40);
    EXPECT_EQ(rig->firmwareUpdates().blocksReceived(), 128 * 1024 / 16);
    // Measured, not asserted: the transfer at the simulated link's pacing.
    std::cout << "[ MEASURED ] 128 KiB image, 8192 blocks: transfer " << (transferEnded - transferStarted)
              << " s of link time" << std::endl;
    RecordProperty("transfer_seconds", std::to_string(transferEnded - transferStarted));

    hold.reset(); // the screen is done with the dongle
    EXPECT_FALSE(FirmwareUpdateState::inProgress());
    for (int i = 0; i < 60 && !rig->engine(); ++i)
        advance(1);
    ASSERT_TRUE(rig->engine()) << "the application has its dongle back";
    EXPECT_NE(rig->engine()->serial(), engineBefore) << "a new engine, on the dongle back from its update";

    // The engine controls the battery again: it charges to the limit and cuts the power there.
    const int commandsBefore = static_cast<int>(rig->commandsReceived().size());
    for (int i = 0; i < 6 * 3600 && rig->dongle().outputOn(); i += 10)
        advance(10);
    EXPECT_FALSE(rig->dongle().outputOn()) << "the power was cut at the limit";
    EXPECT_GT(static_cast<int>(rig->commandsReceived().size()), commandsBefore);
}

// While an update holds the dongle, the connection service and the charging scheduler read the
// update flag and keep away; a start asked of the service meanwhile does nothing.
TEST_F(FirmwareUpdateEndToEndTest, WhileAnUpdateHoldsTheDongleTheConnectionServiceKeepsAway)
{
    ASSERT_TRUE(rig->engine());
    auto released = run(FirmwareUpdateHandOver::shared().releaseAppConnection(rig->dongleIdentifier()), 10);
    ASSERT_TRUE(released && released->ok());
    std::unique_ptr<FirmwareUpdateHold> hold = std::move(released->value());
    EXPECT_TRUE(SchedulerHostServices().firmwareUpdateInProgress());

    auto& service = MainEngineService::shared();
    service.start();
    service.startConnectionFlow(QStringLiteral("plugged in"), true);
    const auto commandsBefore = rig->commandsReceived().size();
    advance(60);
    EXPECT_FALSE(rig->engine());
    EXPECT_FALSE(service.isServiceActive);
    EXPECT_EQ(rig->commandsReceived().size(), commandsBefore) << "nothing reached the dongle";

    hold.reset();
    EXPECT_FALSE(SchedulerHostServices().firmwareUpdateInProgress());
    for (int i = 0; i < 60 && !rig->engine(); ++i)
        advance(1);
    EXPECT_TRUE(rig->engine()) << "the service starts again once the update lets go";
}

} // namespace
