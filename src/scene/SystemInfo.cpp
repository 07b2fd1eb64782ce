/*
 * Looks up display names for machine and platform indices and derives the display's scale factor
 * and physical size; nothing here keeps state.
 */
#include "scene/SystemInfo.h"

namespace vell {

namespace {

// Read by index, so the order must follow MachineType: 16 gives "mac".
const char* const kMachineNames[MachineTypeCount] = {
    "unknown",
    "iphone-unknown", "iphone-3gs", "iphone-4", "iphone-4s", "iphone-5",
    "ipod-touch-unknown", "ipod-touch-3g", "ipod-touch-4g", "ipod-touch-5g",
    "ipad-unknown", "ipad-1", "ipad-2", "ipad-3", "ipad-4", "ipad-mini",
    "mac", "pc",
};

const char* const kPlatformNames[PlatformTypeCount] = {"unknown", "ios", "osx", "android", "pc"};

constexpr float kMillimetresPerInch = 25.4f;

}  // namespace

const char* getMachineName(uint32_t machine) {
    return machine < MachineTypeCount ? kMachineNames[machine] : kMachineNames[MachineUnknown];
}

const char* getPlatformName(uint32_t platform) {
    return platform < PlatformTypeCount ? kPlatformNames[platform] : kPlatformNames[PlatformUnknown];
}

float getScaleFactor(const SystemInfo& info) { return info.scaleMode == 0 ? 0.5f : 1.0f; }

Vector2 computePhysicalSize(const Vector2& pointSize, float pixelDensity, float pixelsPerInch) {
    // The negated test also turns away a NaN density, which "<= 0" would let through.
    if (!(pixelsPerInch > 0.0f)) return Vector2{0.0f, 0.0f};
    // For 320 points, density 2 and 326 pixels per inch: 640 / 326 * 25.4, about 49.9 mm.
    const float scale = pixelDensity / pixelsPerInch * kMillimetresPerInch;
    return Vector2{pointSize.x * scale, pointSize.y * scale};
}

}  // namespace vell
