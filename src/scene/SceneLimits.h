#pragma once
// Fixed capacities of the scene subsystem: schedulers, input state, components and entities.

#include <cstdint>

namespace vell {

// Tick scheduling: priorities run from lowest to highest; each priority level has its own entry
// pool, and the entry blocks of all lists of all levels come from one shared pool. Both start
// with the room below and grow as more callbacks are registered.
inline constexpr int32_t kMinTickPriority = -8;
inline constexpr int32_t kMaxTickPriority = 8;
inline constexpr uint32_t kTickLevelCount = kMaxTickPriority - kMinTickPriority + 1;
inline constexpr uint32_t kTickEntriesFirstChunk = 128;
inline constexpr uint32_t kTickBlockCount = 64;
inline constexpr uint32_t kTickEntriesPerBlock = 128;

// Input state.
inline constexpr uint32_t kMaxTouches = 32;
inline constexpr uint32_t kMaxClicks = 32;
inline constexpr uint32_t kKeyStateCount = 256;
inline constexpr uint32_t kMaxChangedKeys = 1024;
inline constexpr uint32_t kJoystickCount = 4;
inline constexpr uint32_t kJoystickMaxButtons = 64;
inline constexpr uint32_t kJoystickMaxAxes = 32;

// Components and component types.
inline constexpr uint32_t kMaxComponentTypes = 256;
inline constexpr uint32_t kMaxTypeAncestors = 4;         // a type chain is at most five deep
inline constexpr uint32_t kComponentNameSize = 32;        // instance names, the NUL included
inline constexpr uint32_t kComponentClassNameSize = 48;   // type class names, the NUL included
inline constexpr uint32_t kMaxComponentListeners = 8;
inline constexpr uint32_t kComponentErrorSize = 2048;     // a component's error report, the NUL included

// Entities.
// Every entity of the process, roots included, live at once. The pool reserves address space for
// them as it grows (under 512 bytes each) and takes memory for as many as have lived at once.
inline constexpr uint32_t kEntityPoolSize = 1048576;
inline constexpr uint32_t kMaxEntityComponents = 16;
// Components an entity holds in its own record; past them all move into a block of
// kMaxEntityComponents made then.
inline constexpr uint32_t kInlineEntityComponents = 6;
inline constexpr uint32_t kMaxEntityTags = 8;
inline constexpr uint8_t kNoTag = 255;                    // a free tag slot
inline constexpr uint32_t kEntityNameSize = 48;           // entity and template names, the NUL included
inline constexpr uint32_t kDestroyListCapacity = 256;     // the destroy list grows past this only in a burst

// Spatial component.
inline constexpr uint32_t kMaxTransformListeners = 16;
inline constexpr uint32_t kMaxRenderListeners = 16;

// Layers and viewports. Id lists (rendering order, render-target lists) end at kEndOfIdList or
// at their table's end.
inline constexpr uint32_t kMaxLayers = 32;
inline constexpr uint32_t kMaxLayerNameLength = 15;
inline constexpr uint32_t kMaxLayerRenderCallbacks = 16;
inline constexpr uint32_t kMaxViewports = 32;
inline constexpr uint32_t kMaxViewportLayers = 32;
inline constexpr uint32_t kMaxViewportRenderTargets = 32;
inline constexpr uint8_t kEndOfIdList = 255;

// Entity tags of the engine context.
inline constexpr uint32_t kMaxTagNames = 64;
inline constexpr uint32_t kTagNameSize = 28;              // tag names, the NUL included

// Engine context.
inline constexpr uint32_t kMaxApplicationEventListeners = 16;
inline constexpr uint32_t kExtraParamsSize = 256;         // the game's free text, the NUL included
inline constexpr uint32_t kDetailLevelSize = 16;          // the platform's detail level, the NUL included

// World.
// The update list, its pending lists and the render callback queue start with room for this many
// and grow as more entities move at once; they keep their room for the next frames.
inline constexpr uint32_t kUpdateListInitialCapacity = 8192;
inline constexpr uint32_t kRenderCallbackInitialCapacity = 4096;
// Entities made by scripts and not yet constructed that the step's end checks for construction;
// constructed ones give their slots up, those made past a full list are counted and said. The
// script position that made each is kept to this size, the NUL included.
inline constexpr uint32_t kScriptMadeEntityCapacity = 64;
inline constexpr uint32_t kScriptMadePlaceSize = 128;
// Renderable records live at once. The pool reserves address space for them as it grows (under 160
// bytes each) and takes memory for as many as have been drawn at once.
inline constexpr uint32_t kRenderablePoolSize = 1048576;
inline constexpr uint64_t kMaxFrameMs = 200;              // longer frames are simulated as this long
inline constexpr uint64_t kDefaultFixedStepMs = 16;
inline constexpr uint64_t kMinFixedStepMs = 1;
inline constexpr int32_t kMaxStepMultiplier = 16;
inline constexpr uint32_t kShadowMapSize = 4096;          // pixels on each side of the shadow view

// Templates.
inline constexpr uint32_t kManifestCapacity = 1024;       // entries of the template manifest
inline constexpr uint32_t kMaxTemplateNesting = 32;       // templates read inside one another on one thread

}  // namespace vell
