#pragma once
// A world's entities marked for deletion, each retained by the list. Processed as the last step of
// every tick: an entity goes once every component of its subtree is ready for deletion.
// Used on the frame thread only.

#include <cstdint>
#include <vector>

namespace vell {

class Entity;

class EntityDestroyList {
public:
    EntityDestroyList();
    // Releases every listed entity without deconstructing it.
    ~EntityDestroyList();
    EntityDestroyList(const EntityDestroyList&) = delete;
    EntityDestroyList& operator=(const EntityDestroyList&) = delete;

    // Appends and retains the entity. Room for kDestroyListCapacity entries is kept; a larger
    // burst grows the list.
    void add(Entity* entity);
    // Releases every listed entity without deconstructing it (the world's shutdown).
    void clear();
    // Deconstructs, detaches and releases every constructed entity whose subtree is ready;
    // releases every entity that was never constructed (it stays attached).
    void process();

    uint32_t getCount() const { return static_cast<uint32_t>(entities_.size()); }
    Entity* getEntity(uint32_t index) const { return entities_[index]; }

private:
    std::vector<Entity*> entities_;
};

}  // namespace vell
