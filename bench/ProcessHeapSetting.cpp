// The benchmark process keeps its heap as the player does (app/linux/ProcessHeap.h), from before
// main: the frames measured here see the heap the game's frames see.

#include "app/linux/ProcessHeap.h"

namespace {

[[maybe_unused]] const bool heapSettled = vell::settleProcessHeap();

}  // namespace
