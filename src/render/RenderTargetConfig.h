#pragma once
// The description of one off-screen render target, and the reader of the game configuration's
// "render-target-configs" that fills them.

#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

struct ConfigNode;

enum RenderTargetKind : uint32_t {
    TargetColourDepth = 0,      // "rgba": 2-D colour texture and depth renderbuffer
    TargetCubeColourDepth = 1,  // "rgba-cube": cube-map colour, one face at a time, and depth
    TargetDepthTexture = 2,     // "depth": a depth texture for shadow comparisons
    TargetCustom = 3,           // "custom": depth only, colour from a lent texture
    TargetNone = 4,             // no target
};

enum RenderTargetSizeMode : uint32_t {
    TargetSizeAbsolute = 0,
    TargetSizeRelative = 1,  // scaleRatio × the screen size, recomputed at every bind
};

struct RenderTargetConfig {
    uint32_t kind = TargetNone;
    uint32_t sizeMode = TargetSizeRelative;
    float scaleRatio = 1.0f;
    uint32_t width = 0;  // pixels
    uint32_t height = 0;
    bool linearFiltering = false;
};

// The tag that chooses this platform's entry of "render-target-configs": the game's data knows
// the desktop build as "mac".
inline constexpr const char* kRenderTargetConfigTag = "mac";

// Reads the first entry of the list "render-target-configs" under root whose "tags" (";"-separated,
// trimmed) hold machine, into configs; returns the number of targets it describes.
// Keys: "num-render-targets" (0 by default), "rt0", "rt1", ... with "scale-mode" ("relative",
// or absolute for any other text), "scale-ratio" (relative only, 1.0), "width" and "height"
// (absolute only, 256), "type" ("rgba", "rgba-cube", "depth", "custom"; another text is no
// target, reported) and "filtering" (true). More than 8 targets are cut to 8, reported; values
// of the wrong kind count as absent. No matching entry: 0.
uint32_t readRenderTargetConfigs(const ConfigNode& root, const char* machine,
                                 RenderTargetConfig (&configs)[kMaxOffscreenTargets]);

}  // namespace vell
