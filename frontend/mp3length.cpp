#include "frontend/mp3length.h"

#include "platform/host/drives.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mpg123.h>
#include <unistd.h>
#include <vector>

namespace frontend {

namespace {

// libmpg123 reads each frame's header and body apart; through stdio's buffer
// a scan of a long file costs a read per 64 KB instead of two per frame.
const size_t kReadBufferBytes = 65536;

ssize_t ReadBuffered(void *file, void *buffer, size_t bytes) {
  size_t got = std::fread(buffer, 1, bytes, (FILE *)file);
  return got == 0 && std::ferror((FILE *)file) ? -1 : (ssize_t)got;
}

off_t SeekBuffered(void *file, off_t offset, int whence) {
  return fseeko((FILE *)file, offset, whence) == 0 ? ftello((FILE *)file) : -1;
}

// What a count of samples at the first frame's rate gets wrong where the rate
// changes within the stream: the seconds the frames last each at its own
// rate, less what their samples last at the first rate (exactly 0 when the
// rate never changes). Walks the frames from the one the handle has read.
bool RateChangeSeconds(mpg123_handle *handle, long firstRate, double *seconds) {
  std::map<long, long long> samplesAt; // per sample rate
  int result = MPG123_OK;
  do {
    mpg123_frameinfo info{};
    if (mpg123_info(handle, &info) != MPG123_OK || info.rate <= 0)
      return false;
    samplesAt[info.rate] += mpg123_spf(handle);
    result = mpg123_framebyframe_next(handle);
  } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
  *seconds = 0;
  for (auto &[rate, samples] : samplesAt)
    *seconds += (double)samples / (double)rate - (double)samples / (double)firstRate;
  return result == MPG123_DONE;
}

} // namespace

bool Mp3Seconds(const std::string &path, double *seconds, std::string *why) {
  int fd = host::OpenRegularFile(path, O_RDONLY);
  FILE *file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0)
      close(fd);
    *why = "cannot be read";
    return false;
  }
  std::vector<char> buffer(kReadBufferBytes); // stdio takes the size only with a buffer
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  int error = MPG123_OK;
  mpg123_handle *handle = mpg123_new(nullptr, &error);
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_frameinfo info{};
  bool found =
      handle && mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
      mpg123_replace_reader_handle(handle, ReadBuffered, SeekBuffered, nullptr) == MPG123_OK &&
      mpg123_open_handle(handle, file) == MPG123_OK &&
      mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
      mpg123_info(handle, &info) == MPG123_OK && rate > 0;
  off_t samples = -1;
  double change = 0;
  if (!found)
    *why = "holds no MPEG audio frame";
  else if (info.layer != 3)
    *why = "is MPEG layer " + std::to_string(info.layer) + " audio, not Layer III (MP3)";
  else if (!RateChangeSeconds(handle, rate, &change) || mpg123_scan(handle) != MPG123_OK ||
           (samples = mpg123_length(handle)) < 0)
    *why = "cannot be scanned to its end";
  if (handle) {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
  std::fclose(file);
  if (samples < 0)
    return false;
  // The scan counts every frame's samples at the first frame's rate, and
  // leaves out the encoder's delay and padding the file records.
  *seconds = (double)samples / (double)rate + change;
  return true;
}

} // namespace frontend
