/*
 * Exercises an ordered tree of 32-bit keys whose nodes belong to the caller, comparing it with
 * std::map and checking the red-black rules on the links themselves. A Pool supplies the nodes; in
 * the random test they go back to it when insert refuses them or remove hands them out. isValid
 * walks the structure after changes, while keysInOrder reads the contents through forEach. The
 * smaller tests pin down what callers depend on: which node remove returns, what a miss yields and
 * what a visitor may overwrite.
 */
#include "TestSupport.h"

#include "core/IdTree.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

using namespace vell;

namespace {

// Checks order and the red-black rules below node; returns the black height, or -1 on a fault.
int checkSubtree(const IdTreeNode* node, uint64_t low, uint64_t high, std::string& fault) {
    // An empty subtree counts as one black level, so a valid height is at least 1 and cannot be
    // mistaken for the -1 of a fault.
    if (node == nullptr) return 1;
    if (node->key < low || node->key > high) {
        fault = "key out of order: " + std::to_string(node->key);
        return -1;
    }
    for (const IdTreeNode* child : node->children)
        if (node->red && child != nullptr && child->red) {
            fault = "red node with a red child: " + std::to_string(node->key);
            return -1;
        }
    const int left = checkSubtree(node->children[0], low, uint64_t(node->key) - 1, fault);
    // The bounds are 64 bits wide so that key + 1 cannot wrap. Below 0xFFFFFFFF the right range
    // starts at 2^32, which no key reaches, so any right child there is reported.
    const int right = checkSubtree(node->children[1], uint64_t(node->key) + 1, high, fault);
    if (left < 0 || right < 0) return -1;
    if (left != right) {
        fault = "unequal black heights below " + std::to_string(node->key);
        return -1;
    }
    // Only black nodes add to the height: a lone red node returns 1, a lone black node 2.
    return left + (node->red ? 0 : 1);
}

::testing::AssertionResult isValid(const IdTree& tree) {
    // checkSubtree compares a node only with its children, so a red root with black children would
    // pass it and needs its own test.
    if (tree.root() != nullptr && tree.root()->red) return ::testing::AssertionFailure() << "red root";
    std::string fault;
    if (checkSubtree(tree.root(), 0, UINT32_MAX, fault) < 0) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
}

// Counts nodes on the longest path, not edges: 0 for an empty tree, 1 for a single node.
int height(const IdTreeNode* node) {
    return node == nullptr ? 0 : 1 + std::max(height(node->children[0]), height(node->children[1]));
}

std::vector<uint32_t> keysInOrder(const IdTree& tree) {
    std::vector<uint32_t> keys;
    // The lambda captures nothing, so the vector travels through the user pointer and is cast back
    // to the type passed in.
    tree.forEach(&keys, [](void* user, IdTreeNode* node) { static_cast<std::vector<uint32_t>*>(user)->push_back(node->key); });
    return keys;
}

// Nodes and values from fixed arrays, recycled through a free list as a component pool would.
struct Pool {
    explicit Pool(size_t n) : nodes(n), values(n) {
        // Filled from the last node down, so the first take returns nodes[0]. The vector of nodes
        // must not be resized afterwards, because the free list and the tree hold pointers into
        // it.
        for (size_t i = n; i-- > 0;) freeNodes.push_back(&nodes[i]);
    }
    IdTreeNode* take(uint32_t key, void* value) {
        // The list must not be empty here, so each test sizes its pool for the most nodes it has
        // out at once.
        IdTreeNode* node = freeNodes.back();
        freeNodes.pop_back();
        IdTree::initNode(node, key, value);
        return node;
    }
    void give(IdTreeNode* node) { freeNodes.push_back(node); }
    std::vector<IdTreeNode> nodes;
    std::vector<int> values;
    std::vector<IdTreeNode*> freeNodes;
};

}  // namespace

TEST(IdTree, RandomInsertsAndRemovesAgreeWithStdMap) {
    // The fixed seed makes a failing step number reproducible.
    std::mt19937 random(20261214);
    Pool pool(4096);
    IdTree tree;
    std::map<uint32_t, void*> model;
    int nextValue = 0;

    for (int step = 0; step < 10000; ++step) {
        // A narrow key range makes repeats and misses common; every eighth key is above 2^31.
        uint32_t key = random() % 600;
        // Key 8 becomes 0x80000008, so the 600 possible keys stay distinct. At most 600 nodes are
        // linked plus one in hand, well within the pool of 4096.
        if (key % 8 == 0) key |= 0x80000000u;
        if (random() % 100 < 55) {
            // Only the address matters; the integers are never read. The index wraps after 4096
            // insert attempts.
            void* value = &pool.values[nextValue++ % pool.values.size()];
            IdTreeNode* node = pool.take(key, value);
            // A refused node was not linked and still belongs to the caller, which is why it can
            // go straight back to the pool.
            const bool inserted = tree.insert(node);
            ASSERT_EQ(inserted, model.count(key) == 0) << "step " << step;
            if (inserted)
                model[key] = value;
            else
                pool.give(node);
        } else {
            IdTreeNode* node = tree.remove(key);
            auto it = model.find(key);
            if (it == model.end()) {
                ASSERT_EQ(node, nullptr) << "step " << step;
            } else {
                ASSERT_NE(node, nullptr) << "step " << step;
                // Compares the value rather than the node or its key, since remove may hand back a
                // different node from the one inserted under this key.
                EXPECT_EQ(IdTree::nodeValue(node), it->second) << "step " << step;
                EXPECT_EQ(node->children[0], nullptr);
                EXPECT_EQ(node->children[1], nullptr);
                model.erase(it);
                pool.give(node);
            }
        }
        ASSERT_TRUE(isValid(tree)) << "step " << step;
        // The structure is checked at every step, but the full comparison of contents runs only at
        // steps 0, 97, 194 and so on to keep the test quick.
        if (step % 97 == 0) {
            std::vector<uint32_t> expected;
            for (const auto& [k, v] : model) {
                expected.push_back(k);
                ASSERT_EQ(tree.find(k), v);
            }
            ASSERT_EQ(keysInOrder(tree), expected);
        }
    }
    // Guards against a run that hardly fills the tree. A key's last operation decides whether it
    // is present, so about 55% of 600, or 330 keys, are expected.
    EXPECT_GT(model.size(), 100u);
}

TEST(IdTree, AscendingInsertsStayBalanced) {
    Pool pool(1000);
    IdTree tree;
    for (uint32_t key = 1; key <= 1000; ++key) ASSERT_TRUE(tree.insert(pool.take(key, nullptr)));
    EXPECT_TRUE(isValid(tree));
    // A red-black tree of n nodes is at most 2 * log2(n + 1) high. For 1000 nodes that is about
    // 19.9, so 19 levels pass, while an unbalanced chain would have 1000.
    EXPECT_LE(height(tree.root()), 2 * std::log2(1001.0));
    std::vector<uint32_t> keys = keysInOrder(tree);
    ASSERT_EQ(keys.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) EXPECT_EQ(keys[i], i + 1);
}

TEST(IdTree, DuplicateKeyIsRefusedAndKeepsTheFirstValue) {
    Pool pool(8);
    IdTree tree;
    int first = 1, second = 2;
    for (uint32_t key : {5u, 3u, 8u}) tree.insert(pool.take(key, key == 3 ? &first : nullptr));
    IdTreeNode* again = pool.take(3, &second);
    EXPECT_FALSE(tree.insert(again));
    EXPECT_EQ(tree.find(3), &first);
    // The refused node must not have replaced the one already holding key 3.
    EXPECT_NE(tree.findNode(3), again);
    EXPECT_TRUE(isValid(tree));
}

TEST(IdTree, RemovingAKeyWithALeftSubtreeHandsBackThePredecessorsNode) {
    Pool pool(8);
    IdTree tree;
    int values[4] = {};
    // 10 is the largest key below 20, hence its predecessor in order.
    const uint32_t keys[] = {20, 10, 30, 5};
    IdTreeNode* nodes[4];
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tree.insert(nodes[i] = pool.take(keys[i], &values[i])));
    ASSERT_NE(tree.findNode(20)->children[0], nullptr);

    // The returned node carries the removed value but the key 10, so a caller must not read the
    // removed key from it. Nor does a saved node pointer stay tied to its key across a removal.
    IdTreeNode* out = tree.remove(20);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(IdTree::nodeValue(out), &values[0]);  // the removed key's value...
    EXPECT_EQ(out, nodes[1]);                        // ...in the predecessor's node
    EXPECT_EQ(IdTree::nodeKey(out), 10u);
    EXPECT_EQ(tree.find(10), &values[1]);
    EXPECT_EQ(tree.find(20), nullptr);
    EXPECT_TRUE(isValid(tree));
}

TEST(IdTree, MissesFindNothing) {
    Pool pool(4);
    IdTree tree;
    EXPECT_EQ(tree.remove(7), nullptr);
    EXPECT_EQ(tree.findNode(7), nullptr);
    EXPECT_EQ(tree.findParent(7), nullptr);
    tree.insert(pool.take(7, nullptr));
    tree.insert(pool.take(9, nullptr));
    EXPECT_EQ(tree.remove(8), nullptr);
    EXPECT_EQ(tree.find(8), nullptr);
    EXPECT_EQ(tree.findParent(7), nullptr);  // at the root
    EXPECT_EQ(tree.findParent(9), tree.findNode(7));
    // A null parent has two meanings, the key is at the root or it is absent; findNode tells them
    // apart.
    EXPECT_EQ(tree.findParent(8), nullptr);
    EXPECT_TRUE(isValid(tree));
}

TEST(IdTree, KeysOrderAsUnsignedNumbers) {
    Pool pool(4);
    IdTree tree;
    tree.insert(pool.take(0x80000000u, nullptr));
    tree.insert(pool.take(1, nullptr));
    tree.insert(pool.take(0xFFFFFFFFu, nullptr));
    // A signed comparison would put 0x80000000 and 0xFFFFFFFF, both negative, ahead of 1.
    EXPECT_EQ(keysInOrder(tree), (std::vector<uint32_t>{1, 0x80000000u, 0xFFFFFFFFu}));
}

TEST(IdTree, VisitorMayRecycleTheNodeItIsGiven) {
    // Tearing down a registry: every node goes back to a pool whose free list reuses the links.
    Pool pool(64);
    IdTree tree;
    // 7 shares no factor with 64, so each key from 0 to 63 turns up once, in scattered order: 0,
    // 7, ... 63, 6, 13.
    for (uint32_t key = 0; key < 64; ++key) tree.insert(pool.take(key * 7 % 64, nullptr));
    struct Teardown {
        IdTreeNode* freeList = nullptr;
        std::vector<uint32_t> keys;
    } teardown;
    tree.forEach(&teardown, [](void* user, IdTreeNode* node) {
        auto* t = static_cast<Teardown*>(user);
        t->keys.push_back(node->key);
        // Overwrites both links during the walk. forEach must have finished with a node's links
        // before the call; reading children[1] afterwards would find null and lose the right
        // subtree. The tree cannot be searched once this is done.
        node->children[0] = t->freeList;
        node->children[1] = nullptr;
        t->freeList = node;
    });
    ASSERT_EQ(teardown.keys.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(teardown.keys[i], i);
}
