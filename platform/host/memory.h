// Host-side view of the emulated firmware heap of the phone that is on:
// accounting for tests and the front end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct HeapStats {
  size_t liveBlocks;
  size_t liveBytes;
  size_t peakBytes;
  size_t faults;      // frees of blocks the heap never gave out, or gave back already
  size_t allocations; // blocks given out since the reset
};

HeapStats Heap();
// Makes the allocation after `successes` more succeed fail, and every one
// after it too, or with `once` that one only; -1 never fails.
void HeapFailAfter(long successes, bool once = false);

} // namespace host
