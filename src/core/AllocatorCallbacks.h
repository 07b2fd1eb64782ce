#pragma once
// A memory source handed to engine managers: they allocate through it and give every block
// back through it with the size they asked for.

#include <cstdint>

namespace vell {

struct AllocatorCallbacks {
    void* user = nullptr;  // handed back to both functions
    // Returns null when the source has no room.
    void* (*allocate)(void* user, uint32_t size) = nullptr;
    // size must be the size given to allocate.
    void (*free)(void* user, void* pointer, uint32_t size) = nullptr;
};

inline void* allocateFrom(const AllocatorCallbacks& allocator, uint32_t size) {
    return allocator.allocate(allocator.user, size);
}

inline void freeTo(const AllocatorCallbacks& allocator, void* pointer, uint32_t size) {
    allocator.free(allocator.user, pointer, size);
}

}  // namespace vell
