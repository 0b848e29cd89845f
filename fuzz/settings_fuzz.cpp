// The settings loader on any bytes: the input is the settings file, served
// from memory (memory_files.h). LoadParams must leave a state the player can
// use (at most PLAYLIST_SLOTS entries, each a path that ends inside its slot,
// valid modes) and touch no byte of the playlist block past its slots.
// SaveParams then writes a file that loads back to the same state, and saving
// that state again writes the same bytes.
#include "app/settings.h"
#include "app/state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_files.h"
#include "platform/host/memory.h"
#include "platform/host/phone.h"

#include <cstring>
#include <vector>

namespace {

using namespace lyrnix;

const char kSettingsFile[] = "0:\\Zbin\\mp3\\Lyrnix.dat";
const u8 kUntouched = 0xA5; // fills the block's bytes past the used slots

struct Settings {
  std::vector<std::string> playlist;
  s8 loop, softVol, random, volume;
  bool operator==(const Settings &o) const {
    return playlist == o.playlist && loop == o.loop && softVol == o.softVol && random == o.random &&
           volume == o.volume;
  }
};

// The state start-up sets before it loads the settings.
void StartUpState() {
  StateLoad();
  files = (char *)MemAlloc(PLAYLIST_BLOCK);
  std::memset(files, kUntouched, PLAYLIST_BLOCK);
  MemZero(files, PLAYLIST_SLOTS * SLOT_BYTES);
  numfiles = 0;
  SoftVol = 1;
  loop = 0;
  randomplay = 0;
}

Settings Loaded() {
  StartUpState();
  fuzz::Check(LoadParams() == 1, "a file read whole taken as unreadable");
  fuzz::Check(numfiles <= PLAYLIST_SLOTS, "more entries than the playlist has slots");
  Settings s{{}, loop, SoftVol, randomplay, Volume};
  for (u32 i = 0; i < numfiles; i++) {
    const char *slot = files + i * SLOT_BYTES;
    size_t length = strnlen(slot, SLOT_BYTES);
    fuzz::Check(length > 0 && length < SLOT_BYTES, "an entry that is empty or fills its slot");
    s.playlist.push_back(std::string(slot, length));
  }
  static std::vector<char> untouched(PLAYLIST_BLOCK - PLAYLIST_SLOTS * SLOT_BYTES,
                                     (char)kUntouched);
  fuzz::Check(
      std::memcmp(files + PLAYLIST_SLOTS * SLOT_BYTES, untouched.data(), untouched.size()) == 0,
      "the loader wrote past the playlist's slots");
  fuzz::Check((loop == 0 || loop == 1) && (randomplay == 0 || randomplay == 1) &&
                  (SoftVol == 1 || SoftVol == 16) && Volume >= 0 && Volume <= 4,
              "a mode the player does not have");
  return s;
}

std::string SavedBytes() {
  SaveParams();
  MemFree(files);
  files = nullptr;
  fuzz::Check(fuzz::OpenMemoryFiles() == 0, "a settings file left open");
  fuzz::Check(host::Heap().liveBlocks == 0 && host::Heap().faults == 0, "heap blocks astray");
  std::string bytes;
  fuzz::Check(fuzz::GetFile(kSettingsFile, &bytes), "no settings file saved");
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!host::thePhone)
    fuzz::PowerOn({}); // for its heap: the files come from memory
  fuzz::PutFile(kSettingsFile, std::string((const char *)data, size));
  Settings first = Loaded();
  std::string saved = SavedBytes();
  fuzz::Check(Loaded() == first, "the saved settings load to another state");
  fuzz::Check(SavedBytes() == saved, "saving the same state twice writes other bytes");
  return 0;
}
