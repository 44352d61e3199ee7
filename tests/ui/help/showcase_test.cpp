/*
 * Calls the fleet introduction, showcase and shop functions directly, without building a widget.
 * URLs land in the fixture's list instead of a browser, and log lines are read back from a console
 * capture. Both grow during a test, so later checks depend on the calls before them.
 */
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"
#include "ui/help/fleet_intro_splash_model.h"
#include "ui/help/product_showcase.h"

#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class ShowcaseTest : public VirtualTimeTest {
protected:
    // canOpen is captured by value because the returned opener outlives this call, while the
    // captured this ties it to the fixture. done(true) runs at once, so its effects are there when
    // the tested call returns.
    UrlOpener opener(bool canOpen = true)
    {
        return {[canOpen](const QUrl&) { return canOpen; },
            [this](const QUrl& url, std::function<void(bool)> done) {
                opened.push_back(url.toString());
                done(true);
            }};
    }
    QStringList opened;
    ConsoleCapture console;
};

TEST_F(ShowcaseTest, FleetIntroductionShowsOnceWhileThePromotionIsDue)
{
    auto& d = UserDefaults::standard();
    EXPECT_TRUE(FleetIntroSplash::shouldShow(false, d));
    EXPECT_FALSE(FleetIntroSplash::shouldShow(true, d)) << "a stored fleet link";
    d.set(FleetIntroSplash::promoDismissedKey, true);
    EXPECT_FALSE(FleetIntroSplash::shouldShow(false, d));
    // Cleared again so that the last refusal below can come only from getStarted, not from the
    // dismissal.
    d.set(FleetIntroSplash::promoDismissedKey, false);

    bool started = false;
    FleetIntroSplash::getStarted(d, [&] {
        EXPECT_TRUE(d.boolForKey(FleetIntroSplash::shownKey)) << "stored before the presenter acts";
        started = true;
    });
    EXPECT_TRUE(started);
    EXPECT_FALSE(FleetIntroSplash::shouldShow(false, d));
    EXPECT_EQ(FleetIntroSplash::featureRows().back().text, "Manage your whole fleet from voltaro.app/fleet");
}

TEST_F(ShowcaseTest, ShowcaseModeSizesAndTaps)
{
    using namespace ProductShowcase;
    EXPECT_FALSE(isSoundAlertMode(std::nullopt, {}));
    EXPECT_TRUE(isSoundAlertMode(std::nullopt, {true}));
    // This reading and the next differ only in their first value, which alone turns true into
    // false.
    EXPECT_TRUE(isSoundAlertMode(EngineReading {false, 1}, {false, true}));
    EXPECT_FALSE(isSoundAlertMode(EngineReading {true, 1}, {false, true}));
    // A second value of 2 or -1 gives false, even with the {true} that was enough without a
    // reading.
    EXPECT_FALSE(isSoundAlertMode(EngineReading {false, 2}, {true, true}));
    EXPECT_FALSE(isSoundAlertMode(EngineReading {false, -1}, {true}));

    EXPECT_EQ(sizesForWidth(400).placeholderSizeText, "320×100 Placeholder");
    // The step lies at exactly 400: 399.5 is not rounded up and gets the smaller placeholder.
    EXPECT_EQ(sizesForWidth(399.5).placeholderSizeText, "320×80 Placeholder");
    EXPECT_EQ(sizesForWidth(400).mainAreaHeight, 120);

    openTile(tiles()[1], opener());
    EXPECT_EQ(opened, QStringList {"https://voltaro.app/product/voltaro-c-lite/"});
    handleBannerTap(false, opener());
    EXPECT_EQ(opened.size(), 1) << "the placeholder opens nothing";
    handleBannerTap(true, opener());
    EXPECT_EQ(opened.last(), "https://voltaro.app/products/");
    openProductURL("https://voltaro.app/x", opener(false));
    // The refusal must be the newest line; the success line checked next stems from the earlier
    // taps, so it may stand anywhere.
    EXPECT_EQ(console.lines().last(), "GoogleAdBannerView: Cannot open URL - https://voltaro.app/x");
    EXPECT_TRUE(console.lines().contains("GoogleAdBannerView: Successfully opened product URL"));
}

TEST_F(ShowcaseTest, ShopCatalogue)
{
    const auto& products = Shop::products();
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0].id, "voltaro-notebook");
    EXPECT_EQ(Shop::priceText(products[0].price), "$39.99");
    EXPECT_EQ(Shop::priceText(*products[0].originalPrice), "$59.99");
    EXPECT_EQ(Shop::priceText(products[1].price), "$27.00");
    EXPECT_FALSE(products[1].originalPrice);
    EXPECT_EQ(products[0].keyFeatures[2], "Free 4\" Extension Cable");
    EXPECT_EQ(products[2].shopUrl, "https://voltaro.app/product/voltaro-solo/?utm_medium=referral&utm_source=ios_app");
    Shop::openAddress(Shop::shopAddress(), opener());
    Shop::openAddress("http://[bad", opener());
    // One entry settles both calls: the shop address was opened and the malformed one never
    // reached the open callback.
    EXPECT_EQ(opened, QStringList {"https://voltaro.app/shop/?utm_medium=referral&utm_source=ios_app"});
    EXPECT_EQ(Shop::visitText(), "Visit voltaro.app");
}

} // namespace
} // namespace voltaro::test
