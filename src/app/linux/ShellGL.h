#pragma once
// The shell's own GL steps around a frame, on the current context.

#include <cstdint>

namespace vell {

// Clears frame buffer 0 (colour and depth, whole surface) so that pixels no viewport draws are
// defined; the scissor test and depth writes are restored afterwards.
void clearScreen(uint32_t width, uint32_t height);

// Reads frame buffer 0 once the GL work is done and writes it as an RGB PNG, top row first.
// False, reported, when it cannot be written.
bool saveScreenshot(uint32_t width, uint32_t height, const char* path);

// Keeps the GL drivers loaded so far (modules in a "dri" folder) in memory until the process ends.
// Closing the display unloads them otherwise, and what their globals still hold after drawing
// would turn into allocations of an unknown module that nothing reaches.
void keepGLDriverLoaded();

}  // namespace vell
