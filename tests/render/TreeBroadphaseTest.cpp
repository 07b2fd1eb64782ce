/*
 * Exercises an octree that files int pointers by bounding box and answers frustum, selection and
 * ray queries. The handles are addresses of local ints, used only as identities; the ints' values
 * play no part. The tests with fixed coordinates pin down splitting, child order and the treatment
 * of boxes on a boundary or outside the tree. The randomised ones change a tree beside a std::map
 * of handle to box and compare the two through expectTreeMatches and expectVisibleMatches. Visits
 * records what a query hands over, in order, so that a test can find missing, repeated or
 * unexpected handles.
 */
#include "core/math/Ray.h"
#include "core/TreeBroadphase.h"
#include "render/Viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace vell {
namespace {

using Tree = TreeBroadphase<int*>;
// Marks an absent link in three places: the parent of the root, the first child of an unsplit
// node, and the node of a handle the tree does not hold. Node 0 is the root, so 0 cannot serve for
// this.
constexpr uint32_t kNoNode = Tree::kNoNode;

BoundingBox box(Vector3 min, Vector3 max) { return BoundingBox::fromMinMax(min, max); }
// Takes half the side: cube(256) is 512 units across.
BoundingBox cube(float half) { return box({-half, -half, -half}, {half, half, half}); }

// The containment rule for a node below the root: the min side is included, the max side is not,
// so a box touching the plane between two siblings from below fits neither. The comparison is
// written positively and then negated so that a NaN bound, for which each comparison is false,
// counts as not enclosed.
bool encloses(const BoundingBox& node, const BoundingBox& b) {
    for (int a = 0; a < 3; ++a)
        if (!(node.min[a] <= b.min[a] && b.max[a] < node.max[a])) return false;
    return true;
}

// The plane test of the render objects, without the degenerate-box rule.
bool outsideFrustum(const BoundingBox& b, const Frustum& frustum) {
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
        const Plane& p = frustum.plane(i);
        // d is the signed distance of the centre from the plane, and r is how far the box reaches
        // along the normal. A negative d + r means that even the corner furthest along the normal
        // is behind the plane. With d = -3 and r = 2 the box is out; with r = 3 it touches the
        // plane and stays in.
        const float d = dot(p.normal, b.centre) + p.w;
        const float r = std::fabs(p.normal.x) * b.halfExtents.x + std::fabs(p.normal.y) * b.halfExtents.y +
                        std::fabs(p.normal.z) * b.halfExtents.z;
        if (d + r < 0.0f) return true;
    }
    return false;
}

// Up is fixed at +z, so eye and target should differ in more than z. The angle is in radians and
// the near distance is 0.5.
Frustum frustumFrom(const Vector3& eye, const Vector3& target, float far) {
    Viewport view;
    view.init({800, 600}, 1, 1.0f);
    view.perspective(1.0f, 0.5f, far);
    view.setLookAt(eye, target, {0, 0, 1});
    return view.frustum;
}

// One visitor for the three kinds of query. seen keeps repeats and order, while counts() folds
// repeats together, so seen.size() equals counts().size() exactly when no handle came twice.
// keepGoing is the answer given to a ray query after each handle; set it to false to refuse at the
// first.
struct Visits : TreeBroadphaseVisibilityUser<int*>, TreeBroadphaseSelectionUser<int*>,
                TreeBroadphaseIntersectionUser<int*> {
    void objectVisible(int* h) override { seen.push_back(h); }
    void objectSelected(int* h, const BoundingBox&) override { seen.push_back(h); }
    bool objectIntersected(int* h, const Ray&) override {
        seen.push_back(h);
        return keepGoing;
    }
    std::map<int*, int> counts() const {
        std::map<int*, int> c;
        for (int* h : seen) ++c[h];
        return c;
    }
    std::vector<int*> seen;
    bool keepGoing = true;
};

// The root is 512 across and the smallest node 4, so a box without extent sinks through 512 / 2^7
// = 4, seven splits. Each split adds a block of eight children, which gives the 56 nodes beside
// the root. The last node has no children because it is already at the smallest size.
TEST(TreeBroadphaseTest, PointBoxSinksSevenSplitsBelowTheRoot) {
    Tree tree(cube(256), 4.0f);
    int a = 0;
    tree.add(&a, box({10.5f, 20.5f, -30.5f}, {10.5f, 20.5f, -30.5f}));
    EXPECT_EQ(1u + 56u, tree.nodesUsed());
    const BoundingBox& node = tree.nodeBox(tree.nodeOf(&a));
    EXPECT_EQ(4.0f, node.max.x - node.min.x);
    EXPECT_TRUE(encloses(node, box({10.5f, 20.5f, -30.5f}, {10.5f, 20.5f, -30.5f})));
    EXPECT_EQ(kNoNode, tree.nodeFirstChild(tree.nodeOf(&a)));
}

// The offset from the first child is a sum: 1 for upper y, 2 for upper x, 4 for upper z. Offset 7
// is therefore upper on all three axes and starts at the centre. The added box is there only to
// make the root split.
TEST(TreeBroadphaseTest, ChildOrderFollowsYThenXThenZ) {
    Tree tree(cube(256), 4.0f);
    int a = 0;
    tree.add(&a, box({1, 1, 1}, {2, 2, 2}));
    const uint32_t first = tree.nodeFirstChild(0);
    ASSERT_NE(kNoNode, first);
    EXPECT_EQ(Vector3(-256, 0, -256), tree.nodeBox(first + 1).min);  // upper y
    EXPECT_EQ(Vector3(0, -256, -256), tree.nodeBox(first + 2).min);  // upper x
    EXPECT_EQ(Vector3(-256, -256, 0), tree.nodeBox(first + 4).min);  // upper z
    EXPECT_EQ(Vector3(0, 0, 0), tree.nodeBox(first + 7).min);
}

// The lower children end at x = 0. A box ending exactly there is too large for them and begins too
// low for the upper ones, so it stays in the root; ending at -0.5 lets it sink.
TEST(TreeBroadphaseTest, MaxSideOfANodeIsStrict) {
    Tree tree(cube(256), 4.0f);
    int onMax = 0, below = 0;
    tree.add(&onMax, box({-10, -10, -10}, {0, -5, -5}));  // max x on the lower children's max
    tree.add(&below, box({-10, -10, -10}, {-0.5f, -5, -5}));
    EXPECT_EQ(0u, tree.nodeOf(&onMax));
    EXPECT_NE(0u, tree.nodeOf(&below));
}

// The root takes whatever no child can enclose, including boxes that do not fit the root itself
// and boxes with NaN. Such handles are then visible or not together with the root's own box, as
// the two views show.
TEST(TreeBroadphaseTest, BoxesLeavingTheTreeAreHeldByTheRootAndVisible) {
    Tree tree(cube(256), 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int outside = 0, larger = 0, straddling = 0, notANumber = 0;
    tree.add(&outside, box({300, 0, 0}, {310, 10, 10}));
    tree.add(&larger, cube(1000));
    tree.add(&straddling, box({250, 0, 0}, {260, 1, 1}));
    tree.add(&notANumber, box({nan, 0, 0}, {1, 1, 1}));
    for (int* h : {&outside, &larger, &straddling, &notANumber}) EXPECT_EQ(0u, tree.nodeOf(h));

    Visits v;
    tree.queryVisible(frustumFrom({0, -2000, 0}, {0, 0, 0}, 5000), v);
    EXPECT_EQ(4u, v.counts().size());
    // Turned away, the frustum misses the root, and the handles held there are dropped with it.
    Visits away;
    tree.queryVisible(frustumFrom({0, -2000, 0}, {0, -4000, 0}, 5000), away);
    EXPECT_TRUE(away.seen.empty());
}

TEST(TreeBroadphaseTest, UpdateToASiblingOctantLeavesTheParentsAlone) {
    Tree tree(cube(256), 4.0f);
    int a = 0, b = 0;
    tree.add(&a, box({-100, -100, -100}, {-99, -99, -99}));
    tree.add(&b, box({1, 1, 1}, {2, 2, 2}));
    const uint32_t before = tree.nodeOf(&a);
    const uint32_t parent = tree.nodeParent(before);
    // A copy, since the comparison at the end needs the set as it was before the update.
    const std::vector<int*> parentSet = tree.nodeSubtreeObjects(parent);
    // Siblings are stored side by side, so the next node is a sibling of the first child and the
    // previous node is a sibling of any other. The new box is half a unit wide and fits the
    // four-unit node with room to spare.
    const BoundingBox& sibling = tree.nodeBox(before == tree.nodeFirstChild(parent) ? before + 1 : before - 1);
    tree.update(&a, box(sibling.min + Vector3(0.5f, 0.5f, 0.5f), sibling.min + Vector3(1, 1, 1)));
    const uint32_t after = tree.nodeOf(&a);
    EXPECT_NE(before, after);
    EXPECT_EQ(parent, tree.nodeParent(after));
    EXPECT_TRUE(tree.nodeObjects(before).empty());
    EXPECT_EQ((std::vector<int*>{&a}), tree.nodeObjects(after));
    EXPECT_EQ(parentSet, tree.nodeSubtreeObjects(parent));

    // Updating an unknown handle must not add it, and removing one must not disturb the count.
    int absent = 0;
    tree.update(&absent, cube(1));
    tree.remove(&absent);
    EXPECT_EQ(2u, tree.objectCount());
}

TEST(TreeBroadphaseTest, FrustumAroundTheRootHandsOverEverythingFromTheRoot) {
    Tree tree(cube(256), 4.0f);
    Visits empty;
    // With no objects the query ends before it tests even the root against the frustum.
    tree.queryVisible(frustumFrom({0, -2000, 0}, {0, 0, 0}, 5000), empty);
    EXPECT_TRUE(empty.seen.empty());
    EXPECT_EQ(0u, tree.nodesClassified());

    std::vector<int> objects(50);
    for (size_t i = 0; i < objects.size(); ++i) {
        const float x = -200.0f + 8.0f * static_cast<float>(i);
        tree.add(&objects[i], box({x, x, -x}, {x + 1, x + 1, -x + 1}));
    }
    Visits v;
    tree.queryVisible(frustumFrom({0, -2000, 0}, {0, 0, 0}, 5000), v);
    EXPECT_EQ(objects.size(), v.seen.size());
    EXPECT_EQ(objects.size(), v.counts().size());
    // Once the root is found to be wholly inside, its descendants need no test of their own,
    // however many nodes hold the objects.
    EXPECT_EQ(1u, tree.nodesClassified());
}

// A visitor gets each node's handles in one call, from nodes inside the frustum and from nodes it
// cuts alike.
TEST(TreeBroadphaseTest, HandsOverHandlesANodeAtATime) {
    struct Nodes : TreeBroadphaseVisibilityUser<int*> {
        void objectVisible(int*) override { ADD_FAILURE() << "handed over one by one"; }
        void objectsVisible(int* const* handles, size_t count) override {
            // Copies the handles out during the call and sorts them, because the order within a
            // node depends on addresses.
            groups.emplace_back(handles, handles + count);
            std::sort(groups.back().begin(), groups.back().end());
        }
        std::vector<std::vector<int*>> groups;
    };
    Tree tree(cube(256), 4.0f);
    int leaving = 0, straddling = 0, deep = 0, cut = 0;
    tree.add(&leaving, box({200, 0, 0}, {300, 10, 10}));
    tree.add(&straddling, box({-1, -1, -1}, {1, 1, 1}));
    tree.add(&deep, box({-100, -100, -100}, {-99, -99, -99}));
    tree.add(&cut, box({50, 100, 10}, {51, 101, 11}));
    ASSERT_EQ(0u, tree.nodeOf(&leaving));
    ASSERT_EQ(0u, tree.nodeOf(&straddling));

    Nodes all;
    tree.queryVisible(frustumFrom({0, -2000, 0}, {0, 0, 0}, 5000), all);
    std::vector<int*> root{&leaving, &straddling};
    std::sort(root.begin(), root.end());
    std::sort(all.groups.begin(), all.groups.end());
    // The two handles in the root arrive as one group, the others as one group each. Comparing the
    // whole list also rules out calls with no handles. Both sides are sorted because the addresses
    // of locals have no fixed order.
    std::vector<std::vector<int*>> expected{root, {&deep}, {&cut}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, all.groups);

    // Looking along +x from inside the node of cut: the near plane cuts that node.
    Nodes part;
    // The node of cut spans x from 48 to 52. The eye is at 48.5 and the near distance is 0.5, so
    // the near plane at x = 49 passes through it. Only cut and deep are checked: the root is
    // reached too and may hand over its own handles.
    tree.queryVisible(frustumFrom({48.5f, 100.5f, 10.5f}, {400, 100.5f, 10.5f}, 5000), part);
    bool sawCut = false, sawDeep = false;
    for (const auto& group : part.groups) {
        sawCut = sawCut || std::find(group.begin(), group.end(), &cut) != group.end();
        sawDeep = sawDeep || std::find(group.begin(), group.end(), &deep) != group.end();
    }
    EXPECT_TRUE(sawCut);
    EXPECT_FALSE(sawDeep);
}

// A node's own objects come before those of its children, so big in the root is met first and its
// refusal keeps small from being visited. The query returns false only when a visitor refused.
TEST(TreeBroadphaseTest, RayQueryStopsAtTheFirstRefusal) {
    Tree tree(cube(256), 4.0f);
    int big = 0, small = 0;
    tree.add(&big, box({-1, -1, -1}, {1, 1, 1}));  // straddles the centre: held by the root
    tree.add(&small, box({10, 0.2f, 0.2f}, {11, 0.8f, 0.8f}));  // on the ray, deep in the tree
    Visits v;
    v.keepGoing = false;
    EXPECT_FALSE(tree.queryRay(Ray({-1000, 0.5f, 0.5f}, {1, 0, 0}), 5000.0f, v));
    EXPECT_EQ((std::vector<int*>{&big}), v.seen);

    Visits all;
    EXPECT_TRUE(tree.queryRay(Ray({-1000, 0.5f, 0.5f}, {1, 0, 0}), 5000.0f, all));
    EXPECT_EQ(2u, all.seen.size());
    // The ray starts 744 units short of the root's face at x = -256, so a length of 500 never
    // enters the tree. Finding nothing still returns true.
    Visits tooShort;
    EXPECT_TRUE(tree.queryRay(Ray({-1000, 0.5f, 0.5f}, {1, 0, 0}), 500.0f, tooShort));
    EXPECT_TRUE(tooShort.seen.empty());
}

TEST(TreeBroadphaseTest, RayFromInsideWithNegativeDistanceVisitsNothing) {
    Tree tree(cube(256), 4.0f);
    int a = 0;
    tree.add(&a, box({-1, -1, -1}, {1, 1, 1}));
    Visits v;
    // A negative length reaches nothing even from inside the root, whereas a length of zero still
    // counts the starting point.
    EXPECT_TRUE(tree.queryRay(Ray({0, 0, 0}, {1, 0, 0}), -1.0f, v));
    EXPECT_TRUE(v.seen.empty());
    EXPECT_TRUE(tree.queryRay(Ray({0, 0, 0}, {1, 0, 0}), 0.0f, v));
    EXPECT_EQ(1u, v.seen.size());
}

// Walks every used node: each handle is in one node's objects and in the subtree sets of that
// node's ancestors only; filed boxes lie in their node unless it is the root.
void expectTreeMatches(const Tree& tree, const std::map<int*, BoundingBox>& model) {
    ASSERT_EQ(model.size(), tree.objectCount());
    size_t held = 0;
    // Keeps each node's subtree set for the walk up the parents below, indexed by node number.
    std::vector<std::vector<int*>> below(tree.nodesUsed());
    for (uint32_t n = 0; n < tree.nodesUsed(); ++n) {
        held += tree.nodeObjects(n).size();
        ASSERT_TRUE(std::is_sorted(tree.nodeObjects(n).begin(), tree.nodeObjects(n).end())) << "node " << n;
        below[n] = tree.nodeSubtreeObjects(n);
        // A node's subtree count leaves out its own objects, so it must equal the children's own
        // objects plus the children's subtree counts.
        size_t childrenHold = 0;
        if (tree.nodeFirstChild(n) != kNoNode)
            for (uint32_t k = 0; k < 8; ++k)
                childrenHold += tree.nodeObjects(tree.nodeFirstChild(n) + k).size() +
                                tree.nodeSubtreeCount(tree.nodeFirstChild(n) + k);
        ASSERT_EQ(childrenHold, tree.nodeSubtreeCount(n)) << "node " << n;
        ASSERT_EQ(below[n].size(), tree.nodeSubtreeCount(n)) << "node " << n;
    }
    // Together with the check that each handle is in the node named by nodeOf, this total rules
    // out a second copy left in some other node.
    ASSERT_EQ(model.size(), held);
    for (const auto& [handle, b] : model) {
        const uint32_t node = tree.nodeOf(handle);
        ASSERT_NE(kNoNode, node);
        ASSERT_EQ(1, std::count(tree.nodeObjects(node).begin(), tree.nodeObjects(node).end(), handle));
        if (node != 0) {
            ASSERT_TRUE(encloses(tree.nodeBox(node), b));
        }
        // Starts at the parent because a node's subtree set excludes what it holds itself.
        // binary_search relies on the sets being in ascending order.
        for (uint32_t p = tree.nodeParent(node); p != kNoNode; p = tree.nodeParent(p))
            ASSERT_TRUE(std::binary_search(below[p].begin(), below[p].end(), handle));
    }
}

// Every handle once; every handle whose finite box the frustum reaches, while the frustum
// reaches the tree.
void expectVisibleMatches(const Tree& tree, const std::map<int*, BoundingBox>& model, const Frustum& frustum) {
    Visits v;
    tree.queryVisible(frustum, v);
    const auto counts = v.counts();
    // Equal sizes mean no handle was handed over twice.
    ASSERT_EQ(v.seen.size(), counts.size());
    // A box may stick out of the tree into the frustum while the root's box is outside it. The
    // query then gives nothing, so nothing is demanded.
    const bool rootReached = !outsideFrustum(tree.nodeBox(0), frustum);
    for (const auto& [handle, b] : model) {
        const bool finite = std::isfinite(b.min.x) && std::isfinite(b.max.x);
        if (rootReached && finite && !outsideFrustum(b, frustum)) {
            ASSERT_EQ(1u, counts.count(handle));
        }
    }
    // Handles beyond the required ones are allowed, since nodes are tested rather than single
    // boxes, but they must be held by the tree.
    for (const auto& [handle, n] : counts) ASSERT_EQ(1u, model.count(handle));
}

// A second add of a held handle re-files it rather than leaving it in two nodes.
TEST(TreeBroadphaseTest, AddingAHeldHandleAgainMovesIt) {
    Tree tree(cube(256), 4.0f);
    int a = 0;
    tree.add(&a, box({-100, -100, -100}, {-99, -99, -99}));
    const uint32_t first = tree.nodeOf(&a);
    tree.add(&a, box({100, 100, 100}, {101, 101, 101}));
    EXPECT_NE(first, tree.nodeOf(&a));
    EXPECT_TRUE(tree.nodeObjects(first).empty());
    ASSERT_NO_FATAL_FAILURE(expectTreeMatches(tree, {{&a, box({100, 100, 100}, {101, 101, 101})}}));
    Visits selected;
    // cube(1) is nowhere near the box at 100, yet the handle is expected: select passes handles on
    // without filtering them by their boxes.
    tree.select(cube(1), selected);
    EXPECT_EQ((std::vector<int*>{&a}), selected.seen);
}

TEST(TreeBroadphaseTest, RandomChangesMatchABruteForceModel) {
    Tree tree(cube(256), 4.0f);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> position(-300.0f, 300.0f), size(0.0f, 40.0f), unit(0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<int> handles(300);
    std::map<int*, BoundingBox> model;
    // About 2% of the boxes have NaN bounds and 3% are larger than the tree. The rest start within
    // 300 of the centre and are up to 40 wide, so some lie partly or wholly outside the root.
    auto randomBox = [&] {
        const float kind = unit(rng);
        if (kind < 0.02f) return box({nan, 0, 0}, {1, nan, 1});
        if (kind < 0.05f) return cube(400);
        const Vector3 lo{position(rng), position(rng), position(rng)};
        return box(lo, lo + Vector3(size(rng), size(rng), size(rng)));
    };
    for (int step = 0; step < 20000; ++step) {
        int* h = &handles[std::uniform_int_distribution<size_t>(0, handles.size() - 1)(rng)];
        const BoundingBox b = randomBox();
        if (model.count(h) == 0) {
            tree.add(h, b);
            model[h] = b;
        } else if (unit(rng) < 0.7f) {
            tree.update(h, b);
            // A box that lands in the same node leaves the filing as it was.
            const uint32_t node = tree.nodeOf(h);
            if (node == 0 || encloses(tree.nodeBox(node), b)) model[h] = b;
        } else {
            tree.remove(h);
            model.erase(h);
        }
        ASSERT_EQ(model.size(), tree.objectCount()) << "step " << step;
        if (model.count(h) != 0) {
            ASSERT_NE(kNoNode, tree.nodeOf(h));
            if (tree.nodeOf(h) != 0) {
                ASSERT_TRUE(encloses(tree.nodeBox(tree.nodeOf(h)), model[h]));
            }
        } else {
            ASSERT_EQ(kNoNode, tree.nodeOf(h));
        }
        // The full comparison walks the whole tree, so it runs on 100 of the 20000 steps; the
        // cheap checks above run on each one.
        if (step % 200 == 0) {
            ASSERT_NO_FATAL_FAILURE(expectTreeMatches(tree, model)) << "step " << step;
            const Vector3 eye{position(rng), position(rng), position(rng)};
            const Vector3 target{position(rng), position(rng), position(rng)};
            ASSERT_NO_FATAL_FAILURE(expectVisibleMatches(tree, model, frustumFrom(eye, target, 300.0f)))
                << "step " << step;
        }
    }
    // The last full comparison in the loop is at step 19800; this one covers the changes after it.
    ASSERT_NO_FATAL_FAILURE(expectTreeMatches(tree, model));
}

TEST(TreeBroadphaseTest, ExhaustedPoolKeepsQueriesExact) {
    // With so small a limit the node size does not stop the splitting. A box 0.01 wide can sink up
    // to 15 levels, to nodes of 512 / 2^15 = 0.0156, taking eight nodes a level, so 3000 scattered
    // boxes use up the pool.
    Tree tree(cube(256), 0.001f);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> position(-250.0f, 250.0f);
    // Sized once and never grown, because the handles are the addresses of its elements.
    std::vector<int> handles(3000);
    std::map<int*, BoundingBox> model;
    for (int& h : handles) {
        const Vector3 p{position(rng), position(rng), position(rng)};
        model[&h] = box(p, p + Vector3(0.01f, 0.01f, 0.01f));
        tree.add(&h, model[&h]);
    }
    EXPECT_LE(tree.nodesUsed(), kTreeBroadphaseNodeCount);
    // Fewer than eight nodes are left, so not one more split is possible. Objects that would have
    // sunk further stay in a larger node that still encloses them.
    EXPECT_GT(tree.nodesUsed() + 8, kTreeBroadphaseNodeCount);
    ASSERT_NO_FATAL_FAILURE(expectTreeMatches(tree, model));
    Visits selected;
    tree.select(cube(1), selected);
    EXPECT_EQ(handles.size(), selected.counts().size());
    EXPECT_EQ(handles.size(), selected.seen.size());
    for (const Vector3& target : {Vector3(0, 0, 0), Vector3(100, 50, -30), Vector3(-200, 200, 0)})
        ASSERT_NO_FATAL_FAILURE(expectVisibleMatches(tree, model, frustumFrom({0, -300, 10}, target, 400.0f)));
}

}  // namespace
}  // namespace vell
