// The MP3 source and the decoder kit on any bytes: the input is a file on
// drive "4:" (a folder in memory), opened by Mp3Init and pulled through
// GetSound until the stream ends, then closed. The stream must end within
// what its size can hold, a healthy file is never taken as a failed read,
// and nothing may stay allocated or open.
#include "app/state.h"
#include "audio/audio.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/drives.h"
#include "platform/host/memory.h"

#include <sys/stat.h>

namespace {

std::string hostFile;

void Boot() {
  std::string drive = fuzz::ScratchFolder() + "/drive4";
  mkdir(drive.c_str(), 0755);
  fuzz::PowerOn({{'4', drive}});
  hostFile = drive + "/a.mp3";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (hostFile.empty())
    Boot();
  fuzz::WriteBytes(hostFile, data, size);

  lyrnix::StateLoad();
  lyrnix::filename = (char *)MemAlloc(lyrnix::PATH_BYTES);
  StrFormat(lyrnix::filename, lyrnix::PATH_BYTES, "%s", "4:\\a.mp3");
  lyrnix::Mp3Init();
  // Every frame holds at least 13 bytes and gives at most 1152 samples at
  // 16000 Hz; a second of silence leads in, and the last one may be short.
  const uint64_t limit = (size / 13 + 2) * 1152 + 2 * 16000;
  uint64_t samples = 0;
  while (lyrnix::PlayMp3 && samples <= limit) {
    lyrnix::GetSound();
    samples++;
  }
  fuzz::Check(!lyrnix::PlayMp3, "the stream did not end within what its size can hold");
  fuzz::Check(lyrnix::GetSound() == 0, "an ended stream gives sound");
  fuzz::Check(!lyrnix::Mp3Failed(), "a file read whole taken as failed");
  lyrnix::FreeMp3();
  MemFree(lyrnix::filename);
  lyrnix::filename = nullptr;
  fuzz::Check(host::Heap().liveBlocks == 0, "the source left heap blocks allocated");
  fuzz::Check(host::Heap().faults == 0, "the source freed a block it did not own");
  fuzz::Check(host::OpenFileCount() == 0, "the source left a file open");

  return 0;
}
