#include "render/MaterialCache.h"

#include "core/CoreContext.h"
#include "core/Log.h"

#include <new>

namespace vell {

MaterialCache* MaterialCache::create(CoreContext* core, Renderer* renderer) {
    void* block = allocateFrom(*core->smallAllocator(), sizeof(MaterialCache));
    if (block == nullptr) fatal("MaterialCache", "Out of memory for the material cache");
    return new (block) MaterialCache(core, renderer);
}

void MaterialCache::destroy(MaterialCache* cache) {
    if (cache == nullptr) return;
    CoreContext* core = cache->core_;
    cache->~MaterialCache();
    freeTo(*core->smallAllocator(), cache, sizeof(MaterialCache));
}

}  // namespace vell
