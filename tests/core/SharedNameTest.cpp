/*
 * Checks that holders of equal text share one copy, by comparing c_str() addresses and the number
 * of distinct texts held. That count is static, so each test reads it first and asserts only the
 * difference from that start.
 */
#include "core/SharedName.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vell;

namespace {

TEST(SharedNameTest, EqualNamesShareOneCopyUntilTheLastHolderGoes) {
    const uint32_t before = SharedName::heldCount();
    {
        std::string text = "shared-name-test";
        SharedName first(text.c_str());
        text[0] = 'S';  // the holder keeps its own copy, not the caller's buffer
        SharedName second("shared-name-test");
        SharedName other("shared-name-test-2");
        EXPECT_STREQ("shared-name-test", first.c_str());
        EXPECT_EQ(first.c_str(), second.c_str());
        EXPECT_NE(first.c_str(), other.c_str());
        // Three holders but two distinct texts, so the count rises by 2, not 3.
        EXPECT_EQ(before + 2, SharedName::heldCount());
        {
            const SharedName copy = first;
            SharedName assigned;
            assigned = other;
            EXPECT_EQ(first.c_str(), copy.c_str());
            EXPECT_EQ(other.c_str(), assigned.c_str());
        }
        // Assigning an empty name gives up this hold; second still holds the same text, so the
        // count below stays at 2.
        first = SharedName();
        EXPECT_STREQ("shared-name-test", second.c_str()) << "a holder left keeps the name";
        EXPECT_EQ(before + 2, SharedName::heldCount());
    }
    EXPECT_EQ(before, SharedName::heldCount());
}

TEST(SharedNameTest, TheEmptyNameHoldsNothing) {
    const uint32_t before = SharedName::heldCount();
    const SharedName none, empty(""), null(nullptr);
    // A default, an empty and a null name must behave alike, with c_str() readable in each.
    for (const SharedName* name : {&none, &empty, &null}) {
        EXPECT_TRUE(name->empty());
        EXPECT_STREQ("", name->c_str());
    }
    EXPECT_EQ(before, SharedName::heldCount());
}

TEST(SharedNameTest, MovesHandTheHoldOver) {
    const uint32_t before = SharedName::heldCount();
    std::vector<SharedName> names;
    for (int i = 0; i < 64; ++i) names.emplace_back(i % 2 == 0 ? "even" : "odd");  // grows by moves
    EXPECT_EQ(before + 2, SharedName::heldCount());
    SharedName taken = std::move(names[0]);
    EXPECT_TRUE(names[0].empty());
    EXPECT_STREQ("even", taken.c_str());
    names.clear();
    // Clearing drops the other 31 "even" holders and all 32 "odd" ones; taken alone keeps "even"
    // counted.
    EXPECT_EQ(before + 1, SharedName::heldCount());
    taken = SharedName("odd");
    // The assignment released "even" as it took "odd"; a leaked hold would give 2.
    EXPECT_EQ(before + 1, SharedName::heldCount());
}

}  // namespace
