// The firmware heap, emulated over malloc. Unlike the phone, it keeps a list
// of the blocks it gave out so that tests and the front end can see leaks,
// the peak use, and frees of foreign or already freed blocks (which the phone
// would turn into memory corruption); such a free is reported and ignored.
// Freeing the program's own image (ELF_BEGIN) unloads the program.
#include "platform/host/memory.h"

#include "platform/firmware.h"
#include "platform/host/kernel.h"
#include "platform/host/phone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

char ELF_BEGIN[1];

namespace host {

struct FirmwareHeap {
  std::mutex mutex;
  std::unordered_map<void *, size_t> blocks;
  size_t liveBytes = 0, peakBytes = 0, faults = 0, allocations = 0;
  long failCountdown = -1;
  bool failOnce = false;
};

Part<FirmwareHeap> MakeHeap() { return Part<FirmwareHeap>(new FirmwareHeap); }

// The blocks still given out go with the phone.
void PartEnd::operator()(FirmwareHeap *part) const {
  for (auto &block : part->blocks)
    std::free(block.first);
  delete part;
}

} // namespace host

namespace {

// The heap of the phone that is on.
host::FirmwareHeap &heap() { return *host::thePhone->heap; }

void Release(void *block) {
  if (block == ELF_BEGIN) {
    host::UnloadProgram();
    return;
  }
  MemFree(block);
}

} // namespace

void *MemAlloc(u32 size) {
  host::FirmwareHeap &h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.failCountdown == 0) {
    if (h.failOnce)
      h.failCountdown = -1;
    return nullptr;
  }
  if (h.failCountdown > 0)
    h.failCountdown--;
  void *block = std::malloc(size ? size : 1);
  if (!block)
    return nullptr;
  h.blocks[block] = size;
  h.allocations++;
  h.liveBytes += size;
  if (h.liveBytes > h.peakBytes)
    h.peakBytes = h.liveBytes;
  return block;
}

void MemFree(void *block) {
  if (!block)
    return;
  host::FirmwareHeap &h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.blocks.find(block);
  if (it == h.blocks.end()) {
    h.faults++;
    std::fprintf(stderr, "lyrnix: firmware heap: free of a block it did not give out (%p)\n",
                 block);
    return;
  }
  h.liveBytes -= it->second;
  h.blocks.erase(it);
  std::free(block);
}

void MemZero(void *block, u32 count) { std::memset(block, 0, count); }

void MemCopy(void *destination, const void *source, u32 count) {
  std::memmove(destination, source, count);
}

ReleaseRoutine MemFreeAddress(void) { return Release; }

namespace host {

HeapStats Heap() {
  FirmwareHeap &h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  return {h.blocks.size(), h.liveBytes, h.peakBytes, h.faults, h.allocations};
}

void HeapFailAfter(long successes, bool once) {
  FirmwareHeap &h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.failCountdown = successes;
  h.failOnce = once;
}

} // namespace host
