#pragma once
// An intrusive red-black tree keyed by 32-bit ids (name hashes). The caller supplies the nodes
// and gets one back on removal, so the tree never allocates. Insertion and removal balance top
// down in one pass from the root, without parent links.

#include <cstdint>

namespace vell {

struct IdTreeNode {
    IdTreeNode* children[2];  // left (smaller keys), right (larger keys)
    void* value;
    uint32_t key;
    bool red;
};

class IdTree {
public:
    using Visitor = void (*)(void* user, IdTreeNode* node);

    // Prepares a node for insertion: key and value set, red, no children.
    static void initNode(IdTreeNode* node, uint32_t key, void* value);
    static void* nodeValue(const IdTreeNode* node) { return node->value; }
    static uint32_t nodeKey(const IdTreeNode* node) { return node->key; }

    // Links a prepared node; false (node not linked) when the key is already present.
    bool insert(IdTreeNode* node);
    // Unlinks the entry with this key. The node returned carries the value stored under the key
    // but may be another node than the one inserted with it (the key's in-order predecessor, whose
    // entry moved into the key's node); its key field is then that predecessor's. Null when absent.
    IdTreeNode* remove(uint32_t key);

    IdTreeNode* findNode(uint32_t key) const;
    // The value stored under the key, or null.
    void* find(uint32_t key) const;
    // The parent of the node holding the key; null when the key is at the root or absent.
    IdTreeNode* findParent(uint32_t key) const;
    // Calls visitor for every node in ascending key order. A node's links are read before it is
    // visited, so the visitor may recycle the node it is given (but no other node).
    void forEach(void* user, Visitor visitor) const;

    IdTreeNode* root() const { return root_; }
    bool isEmpty() const { return root_ == nullptr; }

private:
    IdTreeNode* root_ = nullptr;
};

}  // namespace vell
