#pragma once
// The C library heap's settings for a process that draws frames, set once, first thing in main
// (a benchmark process sets them before main).
//
// With the library's defaults the heap gives its free top back to the system as soon as it passes
// 128 KiB, and maps each large block on its own: a driver that takes a few MiB for one frame's big
// draw and frees them at the frame's end makes the heap shrink (brk) and grow again, or a mapping
// come and go, every frame, each time faulting its pages in anew. With these settings memory the
// process has once used is kept for the next frame:
// - free memory at the top of a heap is given back only beyond kHeapTrimThreshold, and then down
//   to kHeapTopPad: a process may hold up to that much freed memory per heap (the main heap, and
//   each thread's arena) that the system still counts as resident;
// - each growth takes kHeapTopPad more than asked (address space only, until it is touched);
// - a block of kHeapMapThreshold or more is mapped on its own and unmapped when freed; smaller ones
//   come from the heap and are reused.

#include <cstddef>

namespace vell {

inline constexpr size_t kHeapTrimThreshold = size_t{64} << 20;
inline constexpr size_t kHeapTopPad = size_t{16} << 20;
inline constexpr size_t kHeapMapThreshold = size_t{32} << 20;

// Applies the settings above; false when the C library refused one (the others still apply).
bool settleProcessHeap();

}  // namespace vell
