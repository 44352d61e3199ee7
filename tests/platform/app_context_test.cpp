/*
 * Checks a registry that holds one shared instance per interface type. An instance goes in with
 * set, is looked up with find or require, and leaves with reset or take; find and take answer null
 * where nothing is registered, while require ends the process. The tests compare addresses,
 * because what matters is which object comes back, and they mix lookups with changes so that an
 * answer remembered from before a change would show.
 */
#include "platform/runtime/app_context.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Serves as the interface under which instances are registered. Its name is part of the message
// expected below, so renaming it means changing that text too.
struct Unwired {
    virtual ~Unwired() = default;
};

struct Wired : Unwired { };

TEST(AppContextTest, RequireNamesTheMissingImplementationAndEndsTheProcess)
{
    // In this style the child process starts the test afresh instead of continuing from a fork,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the test process outlives it and goes on below. The text
    // is a regular expression, hence the escaped parentheses.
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
    // Observes the instance without owning it, so expired() tells exactly when the last owner has
    // gone.
    std::weak_ptr<Wired> watch;
    {
        auto wired = std::make_shared<Wired>();
        watch = wired;
        // Moving the pointer in leaves the context as the only owner when the block ends.
        context.set<Unwired>(std::move(wired));
    }
    auto taken = context.take<Unwired>();
    EXPECT_EQ(context.find<Unwired>(), nullptr);
    ASSERT_FALSE(watch.expired());
    taken.reset();
    EXPECT_TRUE(watch.expired()) << "the context still held it";
    // A second take finds nothing and answers null; it does not end the process as require would.
    EXPECT_EQ(context.take<Unwired>(), nullptr);
}

TEST(AppContextTest, LookupsFollowEveryRegistrationAndNeverAnswerForAnotherContext)
{
    // Both instances outlive every context below, so their addresses stay distinct and comparing
    // pointers is meaningful.
    auto first = std::make_shared<Wired>();
    auto second = std::make_shared<Wired>();
    {
        AppContext context;
        EXPECT_EQ(context.find<Unwired>(), nullptr);
        context.set<Unwired>(first);
        EXPECT_EQ(context.find<Unwired>(), first.get());
        context.set<Unwired>(second);
        EXPECT_EQ(context.find<Unwired>(), second.get());
        // Each change, whether set, replacement, reset or take, is followed by a lookup, and most
        // follow a lookup that gave another answer.
        context.reset<Unwired>();
        EXPECT_EQ(context.find<Unwired>(), nullptr);
        context.set<Unwired>(first);
        EXPECT_EQ(context.find<Unwired>(), first.get());
        EXPECT_NE(context.take<Unwired>(), nullptr);
        EXPECT_EQ(context.find<Unwired>(), nullptr);
        context.set<Unwired>(second);
        EXPECT_EQ(&context.require<Unwired>(), second.get());
    }
    // A context made where the last one was (the same address, likely) starts empty.
    for (int i = 0; i < 3; ++i) {
        AppContext context;
        EXPECT_EQ(context.find<Unwired>(), nullptr);
        // The instance alternates second, first, second, so an answer kept from the previous round
        // would be the wrong one.
        context.set<Unwired>(i % 2 ? first : second);
        EXPECT_EQ(context.find<Unwired>(), (i % 2 ? first : second).get());
    }
    // Switching between live contexts answers for each its own.
    AppContext a;
    AppContext b;
    a.set<Unwired>(first);
    b.set<Unwired>(second);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.find<Unwired>(), first.get());
        EXPECT_EQ(b.find<Unwired>(), second.get());
    }
    {
        // Puts a new, empty context in the place of the current one for this block.
        ScopedAppContext scoped;
        EXPECT_EQ(AppContext::current().find<Unwired>(), nullptr);
        AppContext::current().set<Unwired>(first);
        EXPECT_EQ(AppContext::current().find<Unwired>(), first.get());
    }
}

} // namespace
} // namespace voltaro
