// The static segment tree: its build rule, its queries against a brute-force segment-box test,
// and the tree without items.

#include "render/AabbTree.h"

#include "TrackingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vell {
namespace {

struct Box {
    Vector3 min;
    Vector3 max;
};

// Holds one tree per test. The two allocators are kept apart so that each can be checked or made
// to refuse alone, and destruction must get the same pair as creation.
class AabbTreeTest : public ::testing::Test {
protected:
    AabbTree* build(const std::vector<Box>& boxes) {
        tree_ = createAabbTree(static_cast<uint32_t>(boxes.size()), records_.callbacks(), arrays_.callbacks());
        // Ids start at 100 so that they cannot be mistaken for item indices, which start at 0 and
        // are what the leaves store.
        for (uint32_t i = 0; i < boxes.size(); ++i) addAabbTreeItem(tree_, 100 + i, boxes[i].min, boxes[i].max);
        buildAabbTree(tree_);
        return tree_;
    }
    std::vector<uint32_t> query(const Vector3& from, const Vector3& to) {
        // Room for every item, so no result is cut short, and at least one slot so that an empty
        // tree still gets a real buffer.
        std::vector<uint32_t> ids(std::max<uint32_t>(tree_->itemCount, 1));
        // The count starts at a junk value of 77; a query that forgot to set it would show up as a
        // wrong number of ids.
        AabbTreeQueryResult result{ids.data(), static_cast<uint32_t>(ids.size()), 77};
        queryAabbTreeSegment(tree_, from, to, result);
        ids.resize(result.count);
        return ids;
    }
    // The test that never calls build() leaves tree_ null, so destroyAabbTree() is also called
    // with a null tree.
    void TearDown() override { destroyAabbTree(tree_, records_.callbacks(), arrays_.callbacks()); }

    test::TrackingAllocator records_;
    test::TrackingAllocator arrays_;
    AabbTree* tree_ = nullptr;
};

// half is half the edge length: centre 0 and half 1 span -1 to 1.
Box cube(const Vector3& centre, float half) {
    return {centre - Vector3{half, half, half}, centre + Vector3{half, half, half}};
}

// The centres lie 10 apart and could easily be separated, so it is the small number of items that
// keeps them together.
TEST_F(AabbTreeTest, ThreeItemsStayInTheRootLeaf) {
    build({cube({0, 0, 0}, 1), cube({10, 0, 0}, 1), cube({20, 0, 0}, 1)});
    ASSERT_NE(tree_->root, nullptr);
    EXPECT_EQ(tree_->root->left, nullptr);
    EXPECT_EQ(tree_->root->count, 3u);
    EXPECT_EQ(tree_->nodeCount, 1u);
}

// The sizes differ but the centres are equal, so splitting by centre has nothing to separate and
// must stop instead of recursing.
TEST_F(AabbTreeTest, FourItemsWithOneCentreStayInOneLeaf) {
    build({cube({1, 2, 3}, 1), cube({1, 2, 3}, 2), cube({1, 2, 3}, 3), cube({1, 2, 3}, 0.5f)});
    EXPECT_EQ(tree_->root->left, nullptr);
    EXPECT_EQ(tree_->root->count, 4u);
}

TEST_F(AabbTreeTest, TwoClustersOfThreeGiveTwoLeaves) {
    build({cube({0, 0, 0}, 1), cube({1, 0.5f, 0}, 1), cube({0.5f, 0, 0.5f}, 1), cube({50, 0, 0}, 1),
           cube({51, 0.5f, 0}, 1), cube({50.5f, 0, 0.5f}, 1)});
    const AabbTreeNode* root = tree_->root;
    ASSERT_NE(root->left, nullptr);
    EXPECT_EQ(tree_->nodeCount, 3u);
    EXPECT_EQ(root->left->count, 3u);
    EXPECT_EQ(root->right->count, 3u);
    EXPECT_EQ(root->left->left, nullptr);
    EXPECT_EQ(root->right->left, nullptr);
    // Leaves hold insertion indices, not ids: the cluster near x = 0 was added as 0 to 2, the one
    // near x = 50 as 3 to 5.
    EXPECT_EQ(root->left->items[0], 0u);
    EXPECT_EQ(root->right->items[0], 3u);
    // The leaf's bounds cover whole boxes, not just centres: the cube centred at x = 1 reaches 1 +
    // 1 = 2.
    EXPECT_EQ(root->left->max.x, 2.0f);
}

TEST_F(AabbTreeTest, SegmentsBesideOrPointingAwayFindNothing) {
    build({cube({0, 0, 0}, 1), cube({5, 0, 0}, 1), cube({10, 0, 0}, 1), cube({15, 0, 0}, 1)});
    // In the last case the segment comes down to x = 6, the second box's right face, only halfway
    // along, where y is already 2.75 and above the box's top at 1. A test of bounding boxes alone
    // would report it wrongly.
    const struct {
        Vector3 from, to;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{-5, 3, 0}, {20, 3, 0}, {}},                      // passes above every box
        {{0.5f, 0.5f, 0.5f}, {0.6f, 3, 3}, {100}},        // starts inside the first
        {{-5, 0, 0}, {20, 0, 0}, {100, 101, 102, 103}},    // through all
        {{4, 2, 0}, {4.5f, -2, 0}, {101}},                 // crosses the second's corner
        // The segment's box overlaps the second box, but its line runs away from it.
        {{6.5f, 0.5f, 0}, {5.5f, 5, 0}, {}},
    };
    // Compared without sorting, so the order in which the tree returns ids matters here too.
    for (const auto& c : cases) EXPECT_EQ(query(c.from, c.to), c.expected) << c.from.x << "," << c.from.y;
}

TEST_F(AabbTreeTest, TreeWithoutItemsHasNoRootAndFindsNothing) {
    build({});
    EXPECT_EQ(tree_->root, nullptr);
    EXPECT_EQ(tree_->nodeCount, 0u);
    EXPECT_TRUE(query({0, 0, 0}, {1, 1, 1}).empty());
}

TEST_F(AabbTreeTest, PointSegmentFindsTheBoxesHoldingThePoint) {
    build({cube({0, 0, 0}, 1), cube({1.5f, 0, 0}, 1), cube({10, 0, 0}, 1), cube({12, 0, 0}, 1)});
    // A segment of no length has no direction to divide by. The point x = 0.75 lies in both -1 to
    // 1 and 0.5 to 2.5, while x = 5 falls in the gap between 2.5 and 9.
    EXPECT_EQ(query({0.75f, 0, 0}, {0.75f, 0, 0}), (std::vector<uint32_t>{100, 101}));
    EXPECT_TRUE(query({5, 0, 0}, {5, 0, 0}).empty());
}

// Exact segment against box, in double precision (slabs).
bool segmentMeetsBox(const Vector3& from, const Vector3& to, const Box& box) {
    // t0 to t1 is the part of the segment still inside every slab seen so far, with 0 at from and
    // 1 at to.
    double t0 = 0.0, t1 = 1.0;
    for (int a = 0; a < 3; ++a) {
        const double o = from[a], d = static_cast<double>(to[a]) - from[a];
        // Parallel to this slab: dividing would be meaningless, so the segment misses if it starts
        // outside and is otherwise not limited by this axis.
        if (std::fabs(d) < 1e-12) {
            if (o < box.min[a] || o > box.max[a]) return false;
            continue;
        }
        double near = (box.min[a] - o) / d, far = (box.max[a] - o) / d;
        // A negative direction meets the far face first. From 5 to -5 against -1 to 1 gives 0.6
        // and 0.4, swapped to 0.4 and 0.6.
        if (near > far) std::swap(near, far);
        t0 = std::max(t0, near);
        t1 = std::min(t1, far);
        // Strictly greater, so a segment that only touches a face or an edge still counts as a
        // hit.
        if (t0 > t1) return false;
    }
    return true;
}

// Checks in one direction: each box the exact test hits must be found, while extra ids from the
// tree do not fail the test.
TEST_F(AabbTreeTest, RandomSegmentsFindEveryBoxTheyCross) {
    // A fixed seed, so a failing segment number can be reproduced with the same standard library.
    std::mt19937 generator(4114);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f), size(0.1f, 4.0f);
    std::vector<Box> boxes;
    for (int i = 0; i < 500; ++i) {
        const Vector3 c{coordinate(generator), coordinate(generator), coordinate(generator)};
        const Vector3 h{size(generator), size(generator), size(generator)};
        boxes.push_back({c - h, c + h});
    }
    build(boxes);
    uint32_t hits = 0;
    for (int s = 0; s < 2000; ++s) {
        const Vector3 from{coordinate(generator), coordinate(generator), coordinate(generator)};
        // Every fourth segment runs along z only, which puts x and y through the parallel case.
        const Vector3 to = s % 4 == 0 ? from + Vector3{0, 0, coordinate(generator)}
                                      : Vector3{coordinate(generator), coordinate(generator), coordinate(generator)};
        std::vector<uint32_t> found = query(from, to);
        // Needed by both checks below: adjacent_find sees only neighbouring duplicates, and
        // binary_search requires sorted input.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "an id twice";
        for (uint32_t i = 0; i < boxes.size(); ++i) {
            if (!segmentMeetsBox(from, to, boxes[i])) continue;
            ++hits;
            EXPECT_TRUE(std::binary_search(found.begin(), found.end(), 100 + i)) << "segment " << s << " box " << i;
        }
    }
    // Guards against passing without testing anything, as would happen if the segments hardly met
    // a box.
    EXPECT_GT(hits, 1000u);
}

TEST_F(AabbTreeTest, RefusedRecordGivesNoTree) {
    test::TrackingAllocator refusing;
    refusing.refuse();
    EXPECT_EQ(createAabbTree(4, refusing.callbacks(), arrays_.callbacks()), nullptr);
    // A failed creation must not leave any array allocated behind it.
    EXPECT_EQ(arrays_.blocksInUse(), 0u);
}

}  // namespace
}  // namespace vell
