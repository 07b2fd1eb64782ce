#pragma once
// What the engine knows of the device it runs on and of its display. The engine context keeps one;
// scripts read it by key ("machine", "platform", "extra-params", "pixel-density", "scale-factor",
// "detail-level").

#include "core/math/Vector2.h"
#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

// Indices into the machine names; the desktop reports MachineMac, which the game's data selects
// desktop settings by.
enum MachineType : uint32_t {
    MachineUnknown = 0,
    MachineIPhoneUnknown = 1,
    MachineIPhone3GS = 2,
    MachineIPhone4 = 3,
    MachineIPhone4S = 4,
    MachineIPhone5 = 5,
    MachineIPodTouchUnknown = 6,
    MachineIPodTouch3G = 7,
    MachineIPodTouch4G = 8,
    MachineIPodTouch5G = 9,
    MachineIPadUnknown = 10,
    MachineIPad1 = 11,
    MachineIPad2 = 12,
    MachineIPad3 = 13,
    MachineIPad4 = 14,
    MachineIPadMini = 15,
    MachineMac = 16,
    MachinePC = 17,
    MachineTypeCount = 18,
};

// Indices into the platform names; the desktop reports PlatformOSX.
enum PlatformType : uint32_t {
    PlatformUnknown = 0,
    PlatformIOS = 1,
    PlatformOSX = 2,
    PlatformAndroid = 3,
    PlatformPC = 4,
    PlatformTypeCount = 5,
};

struct SystemInfo {
    uint32_t deviceId = 0;       // 0 when the machine has none
    float pixelDensity = 1.0f;   // pixels per point
    float pixelsPerInch = 0.0f;  // 0: unknown
    int32_t scaleMode = 1;       // 0: half scale, any other value full scale
    Vector2 physicalSize;        // millimetres; (0, 0) while the pixels per inch are unknown
    uint32_t machine = MachineUnknown;
    uint32_t platform = PlatformUnknown;
    char extraParams[kExtraParamsSize] = {};
    char detailLevel[kDetailLevelSize] = {};
};

// "unknown" for an index out of range.
const char* getMachineName(uint32_t machine);
const char* getPlatformName(uint32_t platform);
// What scripts see as "scale-factor": 0.5 in half-scale mode, else 1.
float getScaleFactor(const SystemInfo& info);
// The screen's size in millimetres from its size in points; (0, 0) unless pixelsPerInch > 0.
Vector2 computePhysicalSize(const Vector2& pointSize, float pixelDensity, float pixelsPerInch);

}  // namespace vell
