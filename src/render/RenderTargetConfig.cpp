/*
 * Turns the first configuration entry tagged for a machine into an array of target descriptions.
 * readRenderTargetConfigs resets every slot, finds the entry through hasTag and calls readTarget
 * once per counted target, so slot i is filled from the key "rt" followed by i. An unknown type or
 * too large a count is logged, and reading goes on.
 */
#include "render/RenderTargetConfig.h"

#include "core/ConfigUtils.h"
#include "core/DataTree.h"
#include "core/Log.h"
#include "core/TextForms.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vell {

namespace {

using namespace config_utils;

const char* const kModule = "RenderTargetConfig";

bool hasTag(const ConfigNode& entry, const char* machine) {
    char text[256];
    if (!readString(entry, "tags", text, sizeof(text), "")) return false;
    std::vector<std::string> tags;
    tryParseStringList(text, tags);
    // Whole tags are compared, case included: "mac;pc" matches "mac" but not "Mac".
    for (const std::string& tag : tags)
        if (tag == machine) return true;
    return false;
}

void readTarget(const ConfigNode& object, uint32_t index, RenderTargetConfig& config) {
    // Starting from the defaults matters because only one kind of size is read below: a relative
    // target keeps width and height 0, an absolute one keeps scaleRatio 1.
    config = RenderTargetConfig{};
    config.sizeMode = stringEquals(object, "scale-mode", "relative", "relative") ? TargetSizeRelative
                                                                                 : TargetSizeAbsolute;
    if (config.sizeMode == TargetSizeRelative) {
        readFloat(object, "scale-ratio", config.scaleRatio, 1.0f);
    } else {
        readUInt(object, "width", config.width, 256);
        readUInt(object, "height", config.height, 256);
    }
    char type[32];
    readString(object, "type", type, sizeof(type), "rgba");
    const std::string kind = type;
    if (kind == "rgba") {
        config.kind = TargetColourDepth;
    } else if (kind == "rgba-cube") {
        config.kind = TargetCubeColourDepth;
    } else if (kind == "depth") {
        config.kind = TargetDepthTexture;
    } else if (kind == "custom") {
        config.kind = TargetCustom;
    } else {
        log(kModule, LogError, "Render target rt%u: unknown type '%s', no target", index, type);
        // The slot keeps its place and still counts, so a bad rt1 does not shift rt2.
        config.kind = TargetNone;
    }
    readBool(object, "filtering", config.linearFiltering, true);
}

}  // namespace

uint32_t readRenderTargetConfigs(const ConfigNode& root, const char* machine,
                                 RenderTargetConfig (&configs)[kMaxOffscreenTargets]) {
    for (RenderTargetConfig& config : configs) config = RenderTargetConfig{};
    const ConfigNode list = findArray(root, "render-target-configs");
    for (uint32_t e = 0, size = arraySize(list); e < size; ++e) {
        const ConfigNode entry = arrayItem(list, e);
        if (!hasTag(entry, machine)) continue;
        uint32_t count = 0;
        readUInt(entry, "num-render-targets", count, 0);
        // configs has kMaxOffscreenTargets elements; without this cut the loop below would write
        // past its end.
        if (count > kMaxOffscreenTargets) {
            log(kModule, LogError, "%u render targets configured, %u used", count, kMaxOffscreenTargets);
            count = kMaxOffscreenTargets;
        }
        for (uint32_t i = 0; i < count; ++i) {
            char key[16];
            std::snprintf(key, sizeof(key), "rt%u", i);
            readTarget(findObject(entry, key), i, configs[i]);
        }
        // The first match ends the search even if it describes 0 targets; later entries with the
        // same tag are not looked at.
        return count;
    }
    return 0;
}

}  // namespace vell
