#include "platform/runtime/app_context.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

struct Unwired {
    virtual ~Unwired() = default;
};

struct Wired : Unwired { };

TEST(AppContextTest, RequireNamesTheMissingImplementationAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AppContext context;
            context.require<Unwired>();
        },
        "wiring fault: nothing implements voltaro::\\(anonymous namespace\\)::Unwired");

    AppContext context;
    auto wired = std::make_shared<Wired>();
    context.set<Unwired>(wired);
    EXPECT_EQ(&context.require<Unwired>(), wired.get());
}

TEST(AppContextTest, TakeHandsTheInstanceOverSoItsOwnerDecidesWhenItGoes)
{
    AppContext context;
    std::weak_ptr<Wired> watch;
    {
        auto wired = std::make_shared<Wired>();
        watch = wired;
        context.set<Unwired>(std::move(wired));
    }
    auto taken = context.take<Unwired>();
    EXPECT_EQ(context.find<Unwired>(), nullptr);
    ASSERT_FALSE(watch.expired());
    taken.reset();
    EXPECT_TRUE(watch.expired()) << "the context still held it";
    EXPECT_EQ(context.take<Unwired>(), nullptr);
}

} // namespace
} // namespace voltaro
