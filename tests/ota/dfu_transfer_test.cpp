/*
 * Runs whole firmware updates against a simulated dongle that can stall, drop the link, ask for
 * wrong blocks or stay away after a restart. The fixture ties three parts together: the Bluetooth
 * world, the dongle with its version and PIN, and the update-mode side that carries the faults. An
 * update goes through connecting, checking, entering update mode, transferring and restarting, and
 * the tests follow it by its progress calls, its log and the version the dongle ends up with. All
 * waiting is in virtual time.
 */
#include "ota/ble_ota_transport.h"
#include "ota/oad_error.h"
#include "ota/voltaro_dfu_updater.h"
#include "ota_test_support.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_dfu.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using Stage = VoltaroDfuUpdater::Stage;
using Case = OadError::Case;

const QUuid kDongleId = QUuid::fromString(QStringLiteral("{6A1F0000-0000-4000-8000-AABBCCDDEEFF}"));

struct ProgressCall {
    Stage stage;
    int done;
    int total;
    int attempt;
    bool operator==(const ProgressCall&) const = default;
};

class DfuTransferTest : public test::VirtualTimeTest {
protected:
    // The world comes first, because the simulated dongle is placed in it by reference. Version 35
    // and letter P are the starting point for the version and product checks in the tests.
    DfuTransferTest()
    {
        world_ = SimulatedBleWorld::install();
        SimulatedDongle::Config config;
        config.firmwareVersion = 35;
        config.productLetter = 'P';
        dongle_ = std::make_shared<SimulatedDongle>(config);
        dfu_ = std::make_unique<SimulatedDfuDongle>(dongle_, *world_, kDongleId);
    }

    // Creates a transport as well, so a test that installs another world has to call this
    // afterwards. The log callback writes into the fixture, which therefore has to outlive the
    // updater.
    VoltaroDfuUpdater makeUpdater(VoltaroDfuUpdater::Timing timing = {})
    {
        return VoltaroDfuUpdater(BleOtaTransport::create(), timing, [this](const QString& line) { log_.append(line); });
    }

    // An empty optional means that the update did not end within 1200 virtual seconds. Progress
    // calls are added to progress_, which is not cleared here, so a test that indexes from 0 needs
    // this to be its first run.
    std::optional<Result<VoltaroDfuUpdater::Outcome>> runUpdate(
        VoltaroDfuUpdater& updater, const QByteArray& image, std::optional<QString> pin = std::nullopt)
    {
        return test::runTask(runtime(),
            updater.update(uuidText(kDongleId), image, pin,
                [this](Stage stage, int done, int total, int attempt) {
                    progress_.push_back({stage, done, total, attempt});
                }),
            1200);
    }

    static QString detail(const Error& error) { return otaErrorDetail(error); }

    std::shared_ptr<SimulatedBleWorld> world_;
    std::shared_ptr<SimulatedDongle> dongle_;
    std::unique_ptr<SimulatedDfuDongle> dfu_;
    QStringList log_;
    std::vector<ProgressCall> progress_;
};

TEST_F(DfuTransferTest, ImageGoesInAndTheDongleComesBackWithTheNewVersion)
{
    auto updater = makeUpdater();
    // The version word holds the version shifted left by one, with the lowest bit set: 40 becomes
    // 81. The log lines checked at the end show these words, 71 for version 35 and 81 for version
    // 40.
    const QByteArray image = test::makeImage(2048, 'P', (40 << 1) | 1);
    const auto outcome = runUpdate(updater, image);
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? detail(outcome->error()).toStdString() : "did not end");
    EXPECT_EQ((*outcome)->version, 40);
    EXPECT_EQ((*outcome)->product, QChar(u'P'));
    EXPECT_EQ((*outcome)->attempts, 1);
    EXPECT_EQ(dongle_->config().firmwareVersion, 40);
    EXPECT_EQ(dfu_->mode(), SimulatedDfuDongle::Mode::application);

    const int total = 2048 / 16;
    ASSERT_GE(progress_.size(), 7u);
    EXPECT_EQ(progress_[0], (ProgressCall {Stage::connecting, 0, 0, 1}));
    EXPECT_EQ(progress_[1], (ProgressCall {Stage::checking, 0, 0, 1}));
    EXPECT_EQ(progress_[2], (ProgressCall {Stage::enteringUpdateMode, 0, 0, 1}));
    EXPECT_EQ(progress_[3], (ProgressCall {Stage::transferring, 0, total, 1}));
    EXPECT_EQ(progress_[4], (ProgressCall {Stage::transferring, 1, total, 1}));
    // One report per whole percent, not one per block.
    EXPECT_EQ(progress_.size(), 3u + 1u + 100u + 3u);
    // Of the 107 calls, indexes 0 to 2 are the stages before the transfer, 3 is the opening 0 of
    // 128, 4 to 103 are the hundred percent steps, and 104 is this one.
    EXPECT_EQ(progress_[progress_.size() - 3], (ProgressCall {Stage::restarting, total, total, 1}));
    EXPECT_EQ(progress_.back(), (ProgressCall {Stage::done, total, total, 1}));
    EXPECT_TRUE(log_.contains(QStringLiteral("device firmware: OadInfo(enabled=true, slot=B, ver=71, uid=VTRP)")));
    EXPECT_TRUE(log_.contains(QStringLiteral("after update: OadInfo(enabled=true, slot=B, ver=81, uid=VTRP)")));
}

TEST_F(DfuTransferTest, AStalledOrLostTransferIsRetriedOnANewLink)
{
    struct Row {
        const char* name;
        std::function<void(SimulatedDfuDongle::Faults&)> fault;
        QString logged;
    };
    // Blocks count from 0, so a stall after 20 blocks is logged with block 19 as the last one.
    const Row rows[] = {
        {"stall", [](auto& f) { f.stallAfterBlocks = 20; },
            QStringLiteral("transfer stalled (attempt 1): no block request after block 19")},
        {"drop", [](auto& f) { f.dropLinkAtBlock = 30; },
            QStringLiteral("link lost during transfer (attempt 1): link lost")},
    };
    for (const Row& row : rows) {
        log_.clear();
        // The test does not take the fault back, yet it expects the second attempt to succeed: the
        // simulated fault has to strike once only.
        row.fault(dfu_->faults());
        auto updater = makeUpdater();
        const auto outcome = runUpdate(updater, test::makeImage(2048, 'P', (41 << 1) | 1));
        ASSERT_TRUE(outcome && outcome->ok()) << row.name;
        EXPECT_EQ((*outcome)->attempts, 2) << row.name;
        EXPECT_EQ((*outcome)->version, 41) << row.name;
        EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [&](const QString& l) { return l.startsWith(row.logged); }))
            << row.name << ": " << log_.join('\n').toStdString();
        // Puts the old version back, so that the next row again starts from 35 and has something
        // to install.
        dongle_->installFirmware(35);
    }
}

TEST_F(DfuTransferTest, ALostRequestIsBroughtBackByResendingTheLastBlock)
{
    dfu_->faults().stallAfterBlocks = -1;
    auto updater = makeUpdater();
    // The request for block 1 never comes; re-sending block 0 asks again.
    QByteArray image = test::makeImage(2048, 'P', (42 << 1) | 1);
    // Records only that the dongle received AT+DFU1, as proof that it was sent into update mode by
    // command. The fault itself is set in the progress callback.
    bool armed = false;
    dongle_->onCommand = [&](const QString& command) {
        if (command == QLatin1String("AT+DFU1"))
            armed = true;
    };
    dfu_->faults().loseOneRequest = false;
    auto outcome = std::optional<Result<VoltaroDfuUpdater::Outcome>>();
    // Arm the lost request once the transfer has begun.
    auto task = updater.update(uuidText(kDongleId), image, std::nullopt, [&](Stage stage, int done, int, int) {
        // Set at this point, the fault hits a request made during the transfer; set before the
        // start, it could swallow the very first one instead.
        if (stage == Stage::transferring && done == 1)
            dfu_->faults().loseOneRequest = true;
    });
    task.start([&](Result<VoltaroDfuUpdater::Outcome> r) { outcome.emplace(std::move(r)); });
    // Allows 200000 steps of 0.01 s, that is 2000 virtual seconds, so an update that hangs ends
    // the test instead of blocking it.
    for (int i = 0; i < 200000 && !outcome; ++i)
        advance(0.01);
    ASSERT_TRUE(armed);
    ASSERT_TRUE(outcome && outcome->ok()) << detail(outcome->error()).toStdString();
    // One attempt means that the transfer recovered on the same link rather than starting over.
    EXPECT_EQ((*outcome)->attempts, 1);
}

TEST_F(DfuTransferTest, FaultsThatEndTheUpdate)
{
    struct Row {
        const char* name;
        std::function<void(SimulatedDfuDongle::Faults&)> fault;
        QByteArray image;
        Case expected;
        QString detail;
    };
    const QByteArray good = test::makeImage(2048, 'P', (43 << 1) | 1);
    // The image has 128 blocks numbered 0 to 127, so a request for block 128 is the first one out
    // of range. These faults end the update with an error, where a stall or a lost link leads to a
    // second attempt.
    const Row rows[] = {
        {"bad crc", [](auto& f) { f.badCrc = true; }, good, Case::verifyFailed,
            QStringLiteral("device CRC check failed after 128 blocks")},
        {"out of range", [](auto& f) { f.requestOutOfRange = true; }, good, Case::protocolError,
            QStringLiteral("device asked for block 128 of 128")},
        {"short request", [](auto& f) { f.shortRequest = true; }, good, Case::protocolError,
            QStringLiteral("short block request")},
        {"back in update mode", [](auto& f) { f.comeBackInUpdateMode = true; }, good, Case::verifyFailed,
            QStringLiteral("device restarted into update mode, not the new firmware")},
        {"wrong product", [](auto&) {}, test::makeImage(2048, 'C', (43 << 1) | 1), Case::wrongProduct,
            QStringLiteral("image is for product C, device is P")},
    };
    for (const Row& row : rows) {
        // Each row gets a new world and a new update-mode side, so a fault or a mode left by one
        // row does not reach the next. The dongle object itself is kept.
        world_.reset();
        dfu_.reset();
        world_ = SimulatedBleWorld::install();
        dfu_ = std::make_unique<SimulatedDfuDongle>(dongle_, *world_, kDongleId);
        row.fault(dfu_->faults());
        auto updater = makeUpdater();
        const auto outcome = runUpdate(updater, row.image);
        ASSERT_TRUE(outcome.has_value()) << row.name;
        ASSERT_FALSE(outcome->ok()) << row.name;
        EXPECT_TRUE(OadError::is(outcome->error(), row.expected)) << row.name;
        EXPECT_EQ(detail(outcome->error()), row.detail) << row.name;
    }
    // The wrong product was refused before the dongle left its application.
    EXPECT_EQ(dfu_->mode(), SimulatedDfuDongle::Mode::application);
}

TEST_F(DfuTransferTest, APinLockedDongleReportsPinRequired)
{
    world_.reset();
    dfu_.reset();
    world_ = SimulatedBleWorld::install();
    SimulatedDongle::Config config;
    config.pin = QStringLiteral("4321");
    dongle_ = std::make_shared<SimulatedDongle>(config);
    dfu_ = std::make_unique<SimulatedDfuDongle>(dongle_, *world_, kDongleId);
    auto updater = makeUpdater();

    // The dongle answers "ERR+PINC" to the OADI query: not a time-out but a PIN demand.
    const auto locked = runUpdate(updater, test::makeImage(2048));
    ASSERT_TRUE(locked && !locked->ok());
    EXPECT_TRUE(OadError::is(locked->error(), Case::pinRequired)) << detail(locked->error()).toStdString();
    const auto state = test::runTask(runtime(), updater.readDeviceState(uuidText(kDongleId), std::nullopt));
    ASSERT_TRUE(state && !state->ok());
    EXPECT_TRUE(OadError::is(state->error(), Case::pinRequired));

    const auto wrongPin = runUpdate(updater, test::makeImage(2048), QStringLiteral("1111"));
    ASSERT_TRUE(wrongPin && !wrongPin->ok());
    EXPECT_TRUE(OadError::is(wrongPin->error(), Case::pinRequired));
    // The error names the command without its digits and masks those in the reply, so neither
    // shows a PIN.
    EXPECT_EQ(detail(wrongPin->error()), QStringLiteral("AT+PINC -> OK+PINC:****"));

    // The same updater is used again: the refusals before must leave nothing behind that blocks a
    // correct PIN.
    const auto unlocked = runUpdate(updater, test::makeImage(2048, 'P', (44 << 1) | 1), QStringLiteral("4321"));
    ASSERT_TRUE(unlocked && unlocked->ok()) << detail(unlocked->error()).toStdString();
    EXPECT_EQ((*unlocked)->version, 44);
}

TEST_F(DfuTransferTest, ADongleAlreadyInUpdateModeGoesStraightToTheTransfer)
{
    dfu_->restartIntoUpdateMode();
    // Gives the dongle time to restart and be back on the air before it is asked for its state.
    advance(3);
    auto updater = makeUpdater();
    auto state = test::runTask(runtime(), updater.readDeviceState(uuidText(kDongleId), std::nullopt));
    ASSERT_TRUE(state && state->ok());
    EXPECT_TRUE((*state)->inUpdateMode);
    EXPECT_EQ((*state)->name, QStringLiteral("Voltaro DFU"));

    const auto outcome = runUpdate(updater, test::makeImage(2048, 'P', (45 << 1) | 1));
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(progress_[0].stage, Stage::connecting);
    // Checking and entering update mode are skipped, so the transfer is already the second call.
    EXPECT_EQ(progress_[1].stage, Stage::transferring);
    EXPECT_TRUE(log_.contains(QStringLiteral("device already in update mode")));
}

TEST_F(DfuTransferTest, ADongleThatNeverComesBackTimesOutWithTheLastConnectError)
{
    VoltaroDfuUpdater::Timing timing;
    auto updater = makeUpdater(timing);
    // Longer than the 1200 s that runUpdate allows, so the dongle cannot come back during the
    // test.
    dfu_->setRestartDelay(10000); // stays off the air
    const double started = runtime().uptime();
    const auto outcome = runUpdate(updater, test::makeImage(2048));
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(OadError::is(outcome->error(), Case::timeout));
    // The text ends with the last connect error, which begins with "device "; the rest is left
    // open.
    EXPECT_TRUE(detail(outcome->error()).startsWith(QStringLiteral("device did not come back in update mode: device ")))
        << detail(outcome->error()).toStdString();
    EXPECT_LT(runtime().uptime() - started, 25 + 25 + 16 + 5);
}

} // namespace
} // namespace voltaro
