#include "ota/firmware_update_hand_over.h"
#include "ota_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

const QUuid kDongle = QUuid::fromString(QStringLiteral("{6A1F0000-0000-4000-8000-AABBCCDDEEFF}"));

class FakeHandOverServices : public UpdateHandOverServices {
public:
    class Token : public ActivityToken {
    public:
        explicit Token(int& held)
            : held_(held)
        {
            ++held_;
        }
        ~Token() override { --held_; }

    private:
        int& held_;
    };

    void stopOrchestration() override { ++stops; }
    void startOrchestration() override { ++starts; }
    bool appLinkConnected() const override { return linkUp; }
    void cancelAppLink(const QString& reason) override
    {
        cancels.append(reason);
        if (!linkStaysUp)
            linkUp = false;
    }
    bool controlEngineRunning() const override { return engineRunning; }
    bool isManualConnectionPending() const override { return manualPending; }
    bool connectManually(const QUuid& id) override
    {
        asked.push_back(id);
        return true;
    }
    std::unique_ptr<ActivityToken> keepAwake(const QString&) override { return std::make_unique<Token>(awake); }

    int stops = 0;
    int starts = 0;
    bool linkUp = true;
    bool linkStaysUp = false;
    bool engineRunning = false;
    bool manualPending = false;
    QStringList cancels;
    std::vector<QUuid> asked;
    int awake = 0;
};

class FirmwareUpdateHandOverTest : public test::VirtualTimeTest {
protected:
    FirmwareUpdateHandOverTest()
    {
        services_ = std::make_shared<FakeHandOverServices>();
        handOver_ = std::make_shared<FirmwareUpdateHandOver>(services_);
        context_.context().set<FirmwareUpdateHandOver>(handOver_);
    }

    std::unique_ptr<FirmwareUpdateHold> release(double* took = nullptr)
    {
        const double started = runtime().uptime();
        auto outcome = test::runTask(runtime(), handOver_->releaseAppConnection(kDongle));
        if (took)
            *took = runtime().uptime() - started;
        EXPECT_TRUE(outcome && outcome->ok());
        return outcome && outcome->ok() ? std::move(outcome->value()) : nullptr;
    }

    std::shared_ptr<FakeHandOverServices> services_;
    std::shared_ptr<FirmwareUpdateHandOver> handOver_;
};

TEST_F(FirmwareUpdateHandOverTest, ReleaseTakesTheDongleAwayAndWaitsForTheLinkToGo)
{
    double took = 0;
    auto hold = release(&took);
    EXPECT_TRUE(FirmwareUpdateHandOver::inProgress());
    EXPECT_EQ(services_->stops, 1);
    EXPECT_EQ(services_->cancels, QStringList {QStringLiteral("firmware update")});
    EXPECT_EQ(services_->awake, 1);
    EXPECT_NEAR(took, 0.5, 0.02);

    // A link that stays up is waited for 5 s, then left to the update.
    auto second = std::make_shared<FakeHandOverServices>();
    second->linkStaysUp = true;
    auto other = std::make_shared<FirmwareUpdateHandOver>(second);
    const double started = runtime().uptime();
    auto stuck = test::runTask(runtime(), other->releaseAppConnection(std::nullopt));
    ASSERT_TRUE(stuck && stuck->ok());
    EXPECT_NEAR(runtime().uptime() - started, 5.5, 0.05);
}

// Whatever way an update ends, the hold going away gives the dongle back.
TEST_F(FirmwareUpdateHandOverTest, AHoldThatGoesAwayRestoresEvenWithoutAnExplicitRestore)
{
    {
        auto hold = release();
        ASSERT_TRUE(hold);
    } // the screen closed, an error path returned early
    EXPECT_FALSE(FirmwareUpdateHandOver::inProgress());
    EXPECT_EQ(services_->starts, 1);
    EXPECT_EQ(services_->awake, 0);
    advance(1.6);
    EXPECT_EQ(services_->asked, std::vector<QUuid> {kDongle});

    // A restore outside an update does nothing at all.
    handOver_->restoreAppConnection(kDongle);
    EXPECT_EQ(services_->starts, 1);
}

TEST_F(FirmwareUpdateHandOverTest, TheReconnectAsksUntilTheEngineRunsAndHoldsBackWhileAManualConnectionIsPending)
{
    auto hold = release();
    services_->linkUp = false;
    services_->manualPending = true;
    hold->restore();
    hold.reset(); // already restored: nothing more
    EXPECT_EQ(services_->starts, 1);
    advance(31);
    EXPECT_EQ(services_->asked.size(), 5u) << "attempts 0, 4, 8, 12 and 16";
    EXPECT_FALSE(handOver_->isReconnecting());

    services_->asked.clear();
    services_->manualPending = false;
    auto again = release();
    services_->linkUp = false;
    again.reset();
    advance(1.5 * 3 + 0.01);
    EXPECT_EQ(services_->asked.size(), 3u);
    services_->linkUp = true;
    services_->engineRunning = true;
    advance(30);
    EXPECT_EQ(services_->asked.size(), 3u);
    EXPECT_FALSE(handOver_->isReconnecting());
}

TEST_F(FirmwareUpdateHandOverTest, ANewReleaseStopsTheReconnectAndAnOldHoldCannotEndIt)
{
    auto first = release();
    services_->linkUp = false;
    first->restore();
    advance(1.6);
    EXPECT_EQ(services_->asked.size(), 1u);

    auto second = release();
    first.reset(); // the first update's hold, gone late
    EXPECT_TRUE(FirmwareUpdateHandOver::inProgress());
    advance(10);
    EXPECT_EQ(services_->asked.size(), 1u) << "the reconnect of the first update stopped";
    EXPECT_EQ(services_->awake, 1);
    second.reset();
    EXPECT_FALSE(FirmwareUpdateHandOver::inProgress());
}

} // namespace
} // namespace voltaro
