/*
 * Checks that a mode change made on either side, through the source or through DataPassthrough, is
 * seen by the other.
 */
#include "app/battery_passthrough_source.h"

#include "battery/data_passthrough_mode.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using BatteryPassthroughSourceTest = test::VirtualTimeTest;

TEST_F(BatteryPassthroughSourceTest, ReadsAndStoresTheUsersModeAndAsksTheSharedDetector)
{
    BatteryPassthroughSource source;
    // Set after the source exists, so a source that had copied the mode when built would be caught
    // here.
    DataPassthrough::setCurrent(DataPassthroughMode::alwaysOn);
    EXPECT_EQ(source.mode(), DataPassthroughMode::alwaysOn);
    source.setMode(DataPassthroughMode::automatic);
    EXPECT_EQ(DataPassthrough::current(), DataPassthroughMode::automatic);
    // A desktop has no car host to detect.
    EXPECT_FALSE(source.isCarHostConnected());
}

} // namespace
} // namespace voltaro
