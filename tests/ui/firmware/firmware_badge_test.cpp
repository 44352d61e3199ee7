// The pending-update badge tells its readers after every refresh, the same value included, so a
// view that missed a change still catches up.
#include "ota/firmware_update_badge.h"
#include "ota/firmware_update_checker.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

class FirmwareBadgeTest : public test::VirtualTimeTest { };

TEST_F(FirmwareBadgeTest, EveryRefreshNotifiesEvenWithAnUnchangedValue)
{
    std::vector<std::optional<int>> seen;
    auto subscription = FirmwareUpdateBadge::shared().pendingVersion.subscribe(
        [&](const std::optional<int>& version) { seen.push_back(version); });
    ASSERT_EQ(seen.size(), 1U) << "the current value first";
    FirmwareUpdateChecker::shared().refreshBadge();
    FirmwareUpdateChecker::shared().refreshBadge();
    EXPECT_EQ(seen.size(), 1U) << "assigned on the main queue, not at once";
    runPending();
    EXPECT_EQ(seen, (std::vector<std::optional<int>> {std::nullopt, std::nullopt, std::nullopt}));
}

} // namespace
} // namespace voltaro
