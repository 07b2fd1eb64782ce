// The pooled loose octree: its level rule, the nodes it files objects in, and random inserts,
// updates and removals against a brute-force list.

#include "render/PooledLooseOctree.h"

#include "core/CoreContext.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace vell {
namespace {

// Each test builds its tree through make(). Core and tree are fixture members, so TearDown
// releases them even when an ASSERT leaves the test early. The tree goes first, because its
// destroy() still takes the core.
class PooledLooseOctreeTest : public ::testing::Test {
protected:
    void SetUp() override { core_ = CoreContext::create(CoreContextDesc{}, 0); }
    void TearDown() override {
        PooledLooseOctree::destroy(tree_, *core_);
        CoreContext::destroy(core_);
    }
    // The 7 is the fourth setting, which one test reads back through fourthSetting(). Call this
    // once per test: a second call would overwrite tree_, and TearDown destroys only the tree that
    // tree_ points at.
    PooledLooseOctree* make(uint32_t objects, uint32_t nodes, uint32_t half) {
        tree_ = PooledLooseOctree::create(*core_, {objects, nodes, half, 7});
        return tree_;
    }

    CoreContext* core_ = nullptr;
    PooledLooseOctree* tree_ = nullptr;
};

BoundingBox boxAround(const Vector3& centre, float half) {
    return BoundingBox::fromMinMax(centre - Vector3{half, half, half}, centre + Vector3{half, half, half});
}

// Searches depth first and compares addresses. The result is the number of steps from root down to
// node, or UINT32_MAX when node is not in this tree, which matches no level a test expects. Absent
// octants are null children and are skipped.
uint32_t depthOf(const PooledLooseOctree::Node* root, const PooledLooseOctree::Node* node, uint32_t depth = 0) {
    if (root == node) return depth;
    for (const PooledLooseOctree::Node* child : root->children) {
        if (child == nullptr) continue;
        const uint32_t found = depthOf(child, node, depth + 1);
        if (found != UINT32_MAX) return found;
    }
    return UINT32_MAX;
}

// levelOf() is static, so no core or tree is needed. The suite name differs from the fixture's
// because GoogleTest does not let TEST and TEST_F share one suite.
TEST(PooledLooseOctreeLevelTest, LevelTable) {
    // The H 16 rows follow one pattern: a cell at level L has half size 16 >> L, and a box goes to
    // the deepest level where three times that size still covers e. For e = 7, level 3 offers 3 *
    // 2 = 6, too little, and level 2 offers 3 * 4 = 12, so the answer is 2. The halving is in
    // integers: H 3 becomes 1 after one step, hence level 1.
    const struct {
        uint32_t half;
        Vector3 centre;
        float extent;  // box half size; 0 is a point box
        uint32_t level;
    } cases[] = {
        {16, {0, 0, 0}, 0.0f, 4},    // a point box stops where H reaches 1
        {16, {5, -3, 2}, 0.0f, 4},   {16, {0, 0, 0}, 0.5f, 4},   // e = 1
        {16, {0, 0, 0}, 3.0f, 4},    {16, {0, 0, 0}, 3.5f, 3},   // e = 3, 4
        {16, {0, 0, 0}, 7.0f, 2},    {16, {0, 0, 0}, 12.0f, 2},  // e = 7, 12
        {16, {0, 0, 0}, 13.0f, 1},   {16, {0, 0, 0}, 24.0f, 1},  // e = 13, 24
        {16, {0, 0, 0}, 25.0f, 0},                               // beyond 1.5 H: the root
        {0, {0, 0, 0}, 0.0f, 0},     {1, {0, 0, 0}, 0.0f, 0},    {3, {0, 0, 0}, 0.0f, 1},
        {1u << 31, {0, 0, 0}, 0.0f, 31},
        {16, {NAN, 0, 0}, NAN, 4},        // NaN counts as 0
        {16, {INFINITY, 0, 0}, INFINITY, 0},  // an infinite box belongs to the root
    };
    for (const auto& c : cases)
        EXPECT_EQ(PooledLooseOctree::levelOf(boxAround(c.centre, c.extent), c.half), c.level)
            << "H " << c.half << " extent " << c.extent;
}

TEST_F(PooledLooseOctreeTest, PointBoxesGoToTheDeepestOctantOfTheirCentre) {
    make(8, 64, 16);
    EXPECT_EQ(tree_->fourthSetting(), 7u);
    const struct {
        Vector3 centre;
        Vector3 nodeCentre;
    } cases[] = {{{0.2f, 0.2f, 0.2f}, {1, 1, 1}},        // 0.2 rounds to 0, which lies in the upper octants
                 {{-3, 5, 15}, {-3, 5, 15}},             // the leaf cells of H 16 are 2 wide
                 {{-16, -16, -16}, {-15, -15, -15}}};
    // With H 16 the cell half sizes run 16, 8, 4, 2, 1, so a point box ends at depth 4. On the way
    // down, the cell centres for x = -3 are 0, -8, -4, -2, -3, and for x = 0.2 they are 0, 8, 4,
    // 2, 1. nodeFor() must reach the same node from the stored box alone.
    for (const auto& c : cases) {
        PooledLooseOctree::Object* object = tree_->insert(1, boxAround(c.centre, 0));
        const PooledLooseOctree::Node* node = PooledLooseOctree::nodeOf(object);
        EXPECT_EQ(depthOf(tree_->root(), node), 4u);
        EXPECT_EQ(node->box.centre, c.nodeCentre);
        EXPECT_EQ(node->box.halfExtents, (Vector3{1, 1, 1}));
        EXPECT_EQ(tree_->nodeFor(object->box), node);
    }
}

TEST_F(PooledLooseOctreeTest, EmptyPoolsGiveNullOrTheDeepestNodeReached) {
    make(2, 3, 16);
    // The capture starts after make(), so the two entries counted below come from the three
    // inserts.
    test::LogCapture log;
    // Depth 4 would take four nodes under the root, yet the insert succeeds with two: a short node
    // pool costs depth, not the object. Null comes from an empty object pool, as the third insert
    // shows.
    ASSERT_NE(tree_->insert(1, boxAround({3, 3, 3}, 0)), nullptr);
    PooledLooseOctree::Object* second = tree_->insert(2, boxAround({-3, -3, -3}, 0));
    ASSERT_NE(second, nullptr);
    // Two nodes were left after the root: the first object took both; the second stays in the root.
    EXPECT_EQ(PooledLooseOctree::nodeOf(second), tree_->root());
    EXPECT_EQ(tree_->insert(3, boxAround({0, 0, 0}, 0)), nullptr);
    EXPECT_EQ(log.size(), 2u);
    tree_->remove(second);
    EXPECT_EQ(tree_->freeObjectCount(), 1u);
}

TEST_F(PooledLooseOctreeTest, RandomOperationsMatchABruteForceList) {
    const uint32_t half = 64;
    make(300, 20000, half);
    // The fixed seed makes a failing run repeatable with the same standard library; another
    // library's distributions may draw different values from it.
    std::mt19937 generator(4127);
    // Centres reach 70 while the root ends at 64, so some boxes are centred outside the tree and
    // must still be filed.
    std::uniform_real_distribution<float> coordinate(-70.0f, 70.0f), size(0.0f, 40.0f);
    std::uniform_int_distribution<int> action(0, 2);
    std::map<uint64_t, std::pair<PooledLooseOctree::Object*, BoundingBox>> live;
    uint64_t nextUser = 1;
    auto randomBox = [&] {
        // The product of two draws favours small boxes but still spans 0 to 40: draws of 10 and 20
        // give 5.
        const float h = size(generator) * size(generator) / 40.0f;
        return boxAround({coordinate(generator), coordinate(generator), coordinate(generator)}, h);
    };

    for (int round = 0; round < 3000; ++round) {
        // Below 20 objects it only inserts, so there is something to update or remove. At 300, the
        // size of the object pool, it only removes, so insert() never meets an empty pool.
        const int what = live.size() < 20 ? 0 : (live.size() >= 300 ? 2 : action(generator));
        if (what == 0) {
            const BoundingBox box = randomBox();
            PooledLooseOctree::Object* object = tree_->insert(nextUser, box);
            ASSERT_NE(object, nullptr);
            // This holds only while nodes last, since an insert that runs out of them stops higher
            // up.
            EXPECT_EQ(depthOf(tree_->root(), PooledLooseOctree::nodeOf(object)), PooledLooseOctree::levelOf(box, half));
            live[nextUser++] = {object, box};
        } else {
            auto it = live.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(generator));
            if (what == 1) {
                // Small moves often stay inside the node; large ones refile.
                const BoundingBox box = round % 2 == 0 ? randomBox()
                                                       : boxAround(it->second.second.centre + Vector3{0.3f, 0, 0},
                                                                   it->second.second.halfExtents.x);
                tree_->update(it->second.first, box);
                it->second.second = box;
            } else {
                tree_->remove(it->second.first);
                live.erase(it);
            }
        }
        if (round % 100 != 99) continue;
        // Every live object sits exactly once in the tree, in the node it names, with its box.
        std::map<uint64_t, int> seen;
        std::vector<const PooledLooseOctree::Node*> stack{tree_->root()};
        while (!stack.empty()) {
            const PooledLooseOctree::Node* node = stack.back();
            stack.pop_back();
            for (const PooledLooseOctree::Object* o = node->first; o != nullptr; o = o->next) {
                ++seen[o->user];
                EXPECT_EQ(PooledLooseOctree::nodeOf(o), node);
                // This must stop the test before the next line, where live[] with an unknown key
                // would add an entry and hide the stray object.
                ASSERT_EQ(live.count(o->user), 1u) << "removed object still filed";
                EXPECT_EQ(o->box.min, live[o->user].second.min);
                // The rounded centre lies in the node's cell whenever it lies in the root.
                const Vector3 q{std::round(o->box.centre.x), std::round(o->box.centre.y), std::round(o->box.centre.z)};
                if (std::fabs(q.x) <= half && std::fabs(q.y) <= half && std::fabs(q.z) <= half)
                    for (int a = 0; a < 3; ++a) {
                        // Both bounds are inclusive because a rounded centre can fall on a cell
                        // border: 63.7 becomes 64, the upper face of the outermost cell.
                        EXPECT_GE(q[a], node->box.min[a]);
                        EXPECT_LE(q[a], node->box.max[a]);
                    }
            }
            for (const PooledLooseOctree::Node* child : node->children)
                if (child != nullptr) stack.push_back(child);
        }
        // Each filed object was found in live above, so equal sizes mean none is missing.
        EXPECT_EQ(seen.size(), live.size());
        for (const auto& [user, count] : seen) EXPECT_EQ(count, 1) << user;
        EXPECT_EQ(tree_->freeObjectCount(), 300u - live.size());
    }
}

}  // namespace
}  // namespace vell
