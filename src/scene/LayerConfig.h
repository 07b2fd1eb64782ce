#pragma once
// The game's 32 layers as "layers.json" describes them: type, name, clears and octree size. The
// engine context owns it; the world creates its layers from it.

#include "render/RenderManager.h"
#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class Environment;
class FilePath;
class LayerSystem;

// The settings of one layer; the same first fields open each layer record of the LayerSystem.
struct LayerSettings {
    uint32_t type = LayerTypeNone;
    bool clearColour = false;
    bool clearDepth = false;
    float worldSize = 512.0f;   // edge of the octree's cube
    float minNodeSize = 4.0f;   // smallest octree node edge
};

class LayerConfig {
public:
    // Every entry at its defaults, default layer 0.
    static LayerConfig* create();
    static void destroy(LayerConfig* config);

    // Every entry back to its defaults; the default layer stays.
    void reset();
    // Stores the name (cut to kMaxLayerNameLength characters) and settings; id 32 or more is fatal.
    void setLayer(uint8_t id, const char* name, const LayerSettings& settings);
    const LayerSettings& getLayerSettings(uint8_t id) const;
    void setDefaultLayer(uint8_t id) { defaultLayer_ = id; }
    uint8_t getDefaultLayer() const { return defaultLayer_; }
    // The lowest id whose name is exactly name, kEndOfIdList when none is.
    uint8_t getLayerIdByName(const char* name) const;
    // The empty name for an id out of range.
    const char* getLayerName(uint8_t id) const;
    // Creates every layer whose type is not 0 in the layer system, in id order.
    void createLayers(LayerSystem& layers) const;

    LayerConfig(const LayerConfig&) = delete;
    LayerConfig& operator=(const LayerConfig&) = delete;

private:
    struct Entry {
        LayerSettings settings;
        char name[kMaxLayerNameLength + 1] = {};
    };

    LayerConfig() = default;
    ~LayerConfig() = default;

    Entry entries_[kMaxLayers];
    uint8_t defaultLayer_ = 0;
};

// Reads a layer file (relative paths resolve against the base folder) into the configuration.
// Problems are reported and skip what they concern; an id of 32 or more is fatal. False when the
// file is missing, does not parse or has no "layers" object.
bool loadLayerConfig(const Environment& environment, LayerConfig& config, const FilePath& path);

}  // namespace vell
