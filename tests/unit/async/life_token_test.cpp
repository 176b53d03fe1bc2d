// The lifetime guard: what a callback or task kept of its owner reports the
// owner gone once the owner is destroyed or has ended its token.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "async/life_token.h"

namespace {

struct Owner {
    int value = 7;
    async::LifeToken life;
};

enum class Ending { destroyed, endCalled };

class LifeTokenEnding : public testing::TestWithParam<Ending> {};

TEST_P(LifeTokenEnding, WeakTokensAndHandlesTakenBeforeAndAfterAllSeeTheOwnerGone) {
    std::optional<Owner> owner(std::in_place);
    const std::weak_ptr<void> before = owner->life.weak();
    const async::WeakHandle<Owner> handle = owner->life.handle(*owner);
    ASSERT_TRUE(async::stillAlive(before));
    ASSERT_EQ(handle.get(), &*owner);
    EXPECT_EQ(handle.get()->value, 7);

    std::weak_ptr<void> after;
    if (GetParam() == Ending::destroyed) {
        owner.reset();
    } else {
        owner->life.end();
        owner->life.end();  // idempotent
        EXPECT_FALSE(owner->life.alive());
        // Taken after the end: expired, not an empty token that would count as alive.
        after = owner->life.weak();
        EXPECT_FALSE(async::stillAlive(after));
        EXPECT_EQ(owner->life.handle(*owner).get(), nullptr);
    }
    EXPECT_FALSE(async::stillAlive(before));
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_FALSE(handle);
}

INSTANTIATE_TEST_SUITE_P(Endings, LifeTokenEnding, testing::Values(Ending::destroyed, Ending::endCalled),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::destroyed ? "Destroyed" : "EndCalled";
                         });

TEST(LifeToken, ANeverSetTokenCountsAsAliveButAHandleWithoutOneGivesNull) {
    EXPECT_TRUE(async::stillAlive(std::weak_ptr<void>()));
    Owner owner;
    EXPECT_EQ(async::WeakHandle<Owner>().get(), nullptr);
    EXPECT_EQ(async::WeakHandle<Owner>(owner, std::weak_ptr<void>()).get(), nullptr);
}

TEST(LifeToken, EachOwnerEndsOnlyItsOwnTokens) {
    Owner a, b;
    const auto handleB = b.life.handle(b);
    a.life.end();
    EXPECT_FALSE(async::stillAlive(a.life.weak()));
    EXPECT_TRUE(async::stillAlive(b.life.weak()));
    EXPECT_EQ(handleB.get(), &b);
}

}  // namespace
