#pragma once
// The benchmark program routes the global operator new through a counter, so a benchmark can
// report how many allocations its loop made.

#include <cstdint>

namespace vell::bench {

uint64_t allocationCount();

}  // namespace vell::bench
