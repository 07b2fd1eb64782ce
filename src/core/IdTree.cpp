/*
 * Keeps caller-owned nodes in a red-black tree, searched by key and rebalanced during the descent.
 * Three rules hold between calls: the root is black, no red node has a red child, and every path
 * down passes the same number of black nodes. Insert and remove hang the tree under a temporary
 * head, so that a rotation at the root needs no special case, and take the root back from it at
 * the end. A comparison result serves directly as the child index, 0 for left and 1 for right.
 */
#include "core/IdTree.h"

namespace vell {

namespace {

// A missing child counts as black.
bool isRed(const IdTreeNode* node) { return node != nullptr && node->red; }

// Lifts the child on the side opposite to direction into node's place; node goes down on the
// direction side, turning red under a black new top.
IdTreeNode* rotateSingle(IdTreeNode* node, int direction) {
    // This child must exist. Its inner subtree changes sides to node, which keeps the key order.
    IdTreeNode* top = node->children[!direction];
    node->children[!direction] = top->children[direction];
    top->children[direction] = node;
    node->red = true;
    top->red = false;
    return top;
}

// Lifts the inner grandchild over both nodes. For 10 with right child 30, whose left child is 20,
// direction 0 puts a black 20 above a red 10 and a red 30.
IdTreeNode* rotateDouble(IdTreeNode* node, int direction) {
    node->children[!direction] = rotateSingle(node->children[!direction], !direction);
    return rotateSingle(node, direction);
}

// Recurses only to the left and loops to the right, so the stack depth is bounded by the tree's
// height.
void visitInOrder(IdTreeNode* node, void* user, IdTree::Visitor visitor) {
    while (node != nullptr) {
        visitInOrder(node->children[0], user, visitor);
        IdTreeNode* right = node->children[1];
        visitor(user, node);
        node = right;
    }
}

}  // namespace

void IdTree::initNode(IdTreeNode* node, uint32_t key, void* value) {
    node->children[0] = nullptr;
    node->children[1] = nullptr;
    node->value = value;
    node->key = key;
    // A red node adds nothing to the black count of its path, so linking it can only break the
    // rule against two reds in a row.
    node->red = true;
}

bool IdTree::insert(IdTreeNode* node) {
    if (root_ == nullptr) {
        root_ = node;
        root_->red = false;
        return true;
    }
    const uint32_t key = node->key;
    IdTreeNode head = {{nullptr, nullptr}, nullptr, 0, false};
    IdTreeNode* greatGrandparent = &head;
    IdTreeNode* grandparent = nullptr;
    IdTreeNode* parent = nullptr;
    IdTreeNode* current = root_;
    head.children[1] = root_;
    int direction = 0;
    int lastDirection = 0;
    bool inserted = false;

    for (;;) {
        if (current == nullptr) {
            parent->children[direction] = current = node;
        } else if (isRed(current->children[0]) && isRed(current->children[1])) {
            // Moves the red up one level without changing a black count. Doing this on the way
            // down means the final link needs at most a rotation, never a second pass upwards. The
            // check below repairs a clash with a red parent.
            current->red = true;
            current->children[0]->red = false;
            current->children[1]->red = false;
        }
        if (isRed(current) && isRed(parent)) {
            // A red parent is never the root at this point, so grandparent is set; side is the
            // slot that holds it.
            const int side = greatGrandparent->children[1] == grandparent;
            // A straight line takes one rotation, a bend two: adding 10, 20, 30 turns 20 to the
            // top once, while 10, 30, 20 needs the double one.
            if (current == parent->children[lastDirection])
                greatGrandparent->children[side] = rotateSingle(grandparent, !lastDirection);
            else
                greatGrandparent->children[side] = rotateDouble(grandparent, !lastDirection);
        }
        if (current->key == key) {
            // The loop ends here for the new node and for a duplicate. A duplicate leaves the
            // given node unlinked, but the recolouring done on the way stays and is valid.
            inserted = current == node;
            break;
        }
        lastDirection = direction;
        direction = current->key < key;
        // Stays at the head until the descent is deep enough to have a real great-grandparent.
        if (grandparent != nullptr) greatGrandparent = grandparent;
        grandparent = parent;
        parent = current;
        current = current->children[direction];
    }
    root_ = head.children[1];
    root_->red = false;
    return inserted;
}

IdTreeNode* IdTree::remove(uint32_t key) {
    if (root_ == nullptr) return nullptr;
    IdTreeNode head = {{nullptr, nullptr}, nullptr, 0, false};
    head.children[1] = root_;
    IdTreeNode* current = &head;
    IdTreeNode* parent = nullptr;
    IdTreeNode* grandparent = nullptr;
    IdTreeNode* found = nullptr;
    int direction = 1;

    while (current->children[direction] != nullptr) {
        const int lastDirection = direction;
        grandparent = parent;
        parent = current;
        current = current->children[direction];
        direction = current->key < key;
        // The descent goes on after a match: equality leads left, then every smaller key leads
        // right, which ends at the in-order predecessor, or at the match itself when it has no
        // left child.
        if (current->key == key) found = current;

        // Push a red node down so that the node finally unlinked is red or has a red child.
        if (isRed(current) || isRed(current->children[direction])) continue;
        if (isRed(current->children[!direction])) {
            // Turns the red child above current, which becomes red one level lower. The new top is
            // now current's parent, so parent must follow it.
            parent = parent->children[lastDirection] = rotateSingle(current, direction);
            continue;
        }
        IdTreeNode* sibling = parent->children[!lastDirection];
        // Only the root gets here without a sibling, because the head's other slot is empty.
        if (sibling == nullptr) continue;
        if (!isRed(sibling->children[0]) && !isRed(sibling->children[1])) {
            // The reverse of the colour flip in insert: parent gives its red to both children.
            // Under a black root, all paths lose one black node alike.
            parent->red = false;
            sibling->red = true;
            current->red = true;
        } else {
            const int side = grandparent->children[1] == parent;
            // The sibling can spare a red child, so parent sinks to current's side. An inner red
            // child needs the double rotation, an outer one the single.
            if (isRed(sibling->children[lastDirection]))
                grandparent->children[side] = rotateDouble(parent, lastDirection);
            else
                grandparent->children[side] = rotateSingle(parent, lastDirection);
            IdTreeNode* top = grandparent->children[side];
            current->red = true;
            // The new top takes over parent's red, and its black children keep the counts equal
            // while current turns red.
            top->red = true;
            top->children[0]->red = false;
            top->children[1]->red = false;
        }
    }

    IdTreeNode* unlinked = nullptr;
    if (found != nullptr) {
        // The last node reached is the found node or its in-order predecessor; the two trade
        // entries and the last node leaves the tree with the removed value.
        found->key = current->key;
        // Removing 20 from a tree of 10, 20 and 30 moves 10's entry into 20's node and returns the
        // node that held 10, now with 20's value. The caller must recycle the returned node, not
        // the one it inserted for the key.
        void* value = found->value;
        found->value = current->value;
        current->value = value;
        // The loop stopped at a missing child, so current has at most one; the index picks it, or
        // null.
        parent->children[parent->children[1] == current] = current->children[current->children[0] == nullptr];
        current->children[0] = nullptr;
        current->children[1] = nullptr;
        unlinked = current;
    }
    root_ = head.children[1];
    if (root_ != nullptr) root_->red = false;
    return unlinked;
}

IdTreeNode* IdTree::findNode(uint32_t key) const {
    IdTreeNode* node = root_;
    while (node != nullptr && node->key != key) node = node->children[node->key < key];
    return node;
}

void* IdTree::find(uint32_t key) const {
    const IdTreeNode* node = findNode(key);
    // A stored null value reads the same as an absent key; findNode tells them apart.
    return node != nullptr ? node->value : nullptr;
}

IdTreeNode* IdTree::findParent(uint32_t key) const {
    IdTreeNode* parent = nullptr;
    IdTreeNode* node = root_;
    while (node != nullptr && node->key != key) {
        parent = node;
        node = node->children[node->key < key];
    }
    return node != nullptr ? parent : nullptr;
}

void IdTree::forEach(void* user, Visitor visitor) const { visitInOrder(root_, user, visitor); }

}  // namespace vell
