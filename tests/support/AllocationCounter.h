#pragma once
// A program that links AllocationCounter.cpp (the scene and render tests, the benchmarks) routes the global
// operator new through a counter.

#include <cstdint>

namespace vell::test {

// Number of global operator new calls (all forms) since the program started.
uint64_t allocationCount();
// The same count for the calling thread alone.
uint64_t threadAllocationCount();
// Bytes asked of the global operator new since the program started.
uint64_t allocatedBytes();

}  // namespace vell::test
