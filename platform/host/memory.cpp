// The firmware heap, emulated over malloc. Unlike the phone, it keeps a list
// of the blocks it gave out so that tests and the front end can see leaks,
// the peak use, and frees of foreign or already freed blocks (which the phone
// would turn into memory corruption); such a free is reported and ignored.
// Freeing the program's own image (ELF_BEGIN) unloads the program.
#include "platform/host/memory.h"

#include "platform/firmware.h"
#include "platform/host/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

char ELF_BEGIN[1];

namespace {

std::mutex heapMutex;
std::unordered_map<void *, size_t> blocks;
size_t liveBytes, peakBytes, faults, allocations;
long failCountdown = -1;
bool failOnce;

void Release(void *block) {
  if (block == ELF_BEGIN) {
    host::UnloadProgram();
    return;
  }
  MemFree(block);
}

} // namespace

void *MemAlloc(u32 size) {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (failCountdown == 0) {
    if (failOnce)
      failCountdown = -1;
    return nullptr;
  }
  if (failCountdown > 0)
    failCountdown--;
  void *block = std::malloc(size ? size : 1);
  if (!block)
    return nullptr;
  blocks[block] = size;
  allocations++;
  liveBytes += size;
  if (liveBytes > peakBytes)
    peakBytes = liveBytes;
  return block;
}

void MemFree(void *block) {
  if (!block)
    return;
  std::lock_guard<std::mutex> lock(heapMutex);
  auto it = blocks.find(block);
  if (it == blocks.end()) {
    faults++;
    std::fprintf(stderr, "lyrnix: firmware heap: free of a block it did not give out (%p)\n",
                 block);
    return;
  }
  liveBytes -= it->second;
  blocks.erase(it);
  std::free(block);
}

void MemZero(void *block, u32 count) { std::memset(block, 0, count); }

void MemCopy(void *destination, const void *source, u32 count) {
  std::memmove(destination, source, count);
}

ReleaseRoutine MemFreeAddress(void) { return Release; }

namespace host {

HeapStats Heap() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return {blocks.size(), liveBytes, peakBytes, faults, allocations};
}

void HeapReset() {
  std::lock_guard<std::mutex> lock(heapMutex);
  for (auto &block : blocks)
    std::free(block.first);
  blocks.clear();
  liveBytes = peakBytes = faults = allocations = 0;
  failCountdown = -1;
}

void HeapFailAfter(long successes, bool once) {
  std::lock_guard<std::mutex> lock(heapMutex);
  failCountdown = successes;
  failOnce = once;
}

} // namespace host
