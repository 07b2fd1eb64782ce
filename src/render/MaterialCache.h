#pragma once
// The renderer materials the game's material assets share, one per material key. The engine
// context makes it when a renderer is installed and destroys it before the renderer.

namespace vell {

class CoreContext;
class Renderer;

class MaterialCache {
public:
    // The record comes from the core context's small-block allocator; a failed allocation is fatal.
    static MaterialCache* create(CoreContext* core, Renderer* renderer);
    // Gives the record back to the allocator it came from. Null is ignored.
    static void destroy(MaterialCache* cache);

    Renderer* getRenderer() const { return renderer_; }

    MaterialCache(const MaterialCache&) = delete;
    MaterialCache& operator=(const MaterialCache&) = delete;

private:
    MaterialCache(CoreContext* core, Renderer* renderer) : core_(core), renderer_(renderer) {}
    ~MaterialCache() = default;

    CoreContext* core_;
    Renderer* renderer_;
};

}  // namespace vell
