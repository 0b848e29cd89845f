#include "runtime/mp3length.h"

#include "audio/audio.h"
#include "platform/host/decoder.h"
#include "platform/host/drives.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace runtime {

namespace {

// libmpg123 reads each frame's header and body apart; through stdio's buffer
// a scan of a long file costs a read per 64 KB instead of two per frame.
const size_t kReadBufferBytes = 65536;
// A file whose frames cannot be followed at all is taken to be at a common
// bit rate (128 kbit/s) for its length.
const double kTypicalBytesPerSecond = 16000;

ssize_t ReadBuffered(void *file, void *buffer, size_t bytes) {
  size_t got = std::fread(buffer, 1, bytes, (FILE *)file);
  return got == 0 && std::ferror((FILE *)file) ? -1 : (ssize_t)got;
}

off_t SeekBuffered(void *file, off_t offset, int whence) {
  return fseeko((FILE *)file, offset, whence) == 0 ? ftello((FILE *)file) : -1;
}

// Reads up to `bytes` bytes at `offset`, as many as there are.
std::vector<u8> ReadAt(int fd, off_t offset, size_t bytes) {
  std::vector<u8> data(bytes);
  size_t got = 0;
  while (got < bytes) {
    ssize_t now = pread(fd, data.data() + got, bytes - got, offset + (off_t)got);
    if (now <= 0)
      break;
    got += (size_t)now;
  }
  data.resize(got);
  return data;
}

// Where the app's source starts the stream: past the ID3v2 tags at the
// file's start, however many follow each other, and never past its end.
off_t StreamStart(int fd, off_t size) {
  off_t start = 0;
  std::vector<u8> header;
  while (start + 10 <= size && (header = ReadAt(fd, start, 10)).size() == 10) {
    s32 tag = lyrnix::Id3v2Size(header.data());
    if (!tag)
      break;
    start += tag;
  }
  return start < size ? start : size;
}

// Whether the app's source finds a frame to start the stream with in
// `stream` (the stream's first bytes; `left` in all from its start), looking
// as it does: from sync word to sync word within its first fill of the input
// buffer, each tried with the bytes its buffer holds there (topped up to a
// whole fill where fewer than MP3_FRAME_ROOM are left).
bool SourceFindsFrame(const std::vector<u8> &stream, s32 left) {
  const s32 fill = lyrnix::MP3_INPUT_BYTES;
  s32 at = 0, end = std::min(left, fill); // the buffer holds [at, end)
  for (;;) {
    s32 sync = at;
    while (sync + 1 < end && !(stream[sync] == 0xFF && (stream[sync + 1] & 0xE0) == 0xE0))
      sync++;
    bool found = sync + 1 < end;
    if (!found && end >= left)
      return false;
    // Without a sync word, the last byte may still start one.
    at = found ? sync : std::max(at, end - 1);
    if (at >= fill)
      return false;
    if (end - at < lyrnix::MP3_FRAME_ROOM)
      end = std::min(left, at + fill);
    if (!found)
      continue;
    if (host::StartsStream(stream.data() + at, end - at))
      return true;
    at++;
  }
}

// Whether the app's source finds a frame to play in the open file `fd`.
bool PlayerFindsFrame(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    return false;
  off_t start = StreamStart(fd, info.st_size);
  // A frame starts within the first fill and the buffer holds at most a
  // fill from there.
  std::vector<u8> stream = ReadAt(fd, start, 2 * (size_t)lyrnix::MP3_INPUT_BYTES);
  return SourceFindsFrame(stream, (s32)stream.size());
}

// What a count of samples at the first frame's rate gets wrong where the rate
// changes within the stream: the seconds the frames last each at its own
// rate, less what their samples last at the first rate (exactly 0 when the
// rate never changes). Walks the frames from the one the handle has read;
// `read` gets the seconds of the frames it walked, `through` the stream's
// bytes they end at. False when the frames could not be followed to the end.
bool RateChangeSeconds(mpg123_handle *handle, long firstRate, double *seconds, double *read,
                       off_t *through) {
  std::map<long, long long> samplesAt; // per sample rate
  int result = MPG123_OK;
  do {
    mpg123_frameinfo info{};
    if (mpg123_info(handle, &info) != MPG123_OK || info.rate <= 0)
      break;
    samplesAt[info.rate] += mpg123_spf(handle);
    *through = mpg123_tell_stream(handle);
    result = mpg123_framebyframe_next(handle);
  } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
  *seconds = *read = 0;
  for (auto &[rate, samples] : samplesAt) {
    *seconds += (double)samples / (double)rate - (double)samples / (double)firstRate;
    *read += (double)samples / (double)rate;
  }
  return result == MPG123_DONE;
}

// The length of a stream whose frames stop being readable before its end:
// the `read` seconds that end at byte `through`, and the rest of the file's
// `size` bytes at the rate they were read at.
double EstimatedSeconds(double read, off_t through, off_t size) {
  if (read <= 0 || through <= 0)
    return (double)size / kTypicalBytesPerSecond;
  return read + (double)std::max<off_t>(size - through, 0) * read / (double)through;
}

// The seconds of the stream libmpg123 reads from `file` (whose first frame
// it has found, at `rate`), by its frames; estimated past where they cannot
// be followed.
double ScannedSeconds(mpg123_handle *handle, long rate, off_t size) {
  double change = 0, read = 0;
  off_t through = 0, samples = -1;
  // The scan counts every frame's samples at the first frame's rate, and
  // leaves out the encoder's delay and padding the file records.
  if (RateChangeSeconds(handle, rate, &change, &read, &through) &&
      mpg123_scan(handle) == MPG123_OK && (samples = mpg123_length(handle)) >= 0)
    return (double)samples / (double)rate + change;
  return EstimatedSeconds(read, through, size);
}

// Says why a file in which the player finds no frame is no MP3 file, by
// the first frame libmpg123 finds in it.
std::string NoFrameWhy(bool found, const mpg123_frameinfo &info) {
  if (!found)
    return "holds no MPEG audio frame";
  if (info.layer != 3)
    return "is MPEG layer " + std::to_string(info.layer) + " audio, not Layer III (MP3)";
  return "holds no MP3 frame in its first " + std::to_string(lyrnix::MP3_INPUT_BYTES) +
         " bytes, where the player looks for one";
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
  bool playable = PlayerFindsFrame(fd);
  struct stat info {};
  fstat(fd, &info);
  std::vector<char> buffer(kReadBufferBytes); // stdio takes the size only with a buffer
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  int error = MPG123_OK;
  mpg123_handle *handle = mpg123_new(nullptr, &error);
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_frameinfo first{};
  // Junk of any length between frames is searched through, as the player
  // steps over it.
  bool found =
      handle && mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
      mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK &&
      mpg123_replace_reader_handle(handle, ReadBuffered, SeekBuffered, nullptr) == MPG123_OK &&
      mpg123_open_handle(handle, file) == MPG123_OK &&
      mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
      mpg123_info(handle, &first) == MPG123_OK && rate > 0;
  if (!playable)
    *why = NoFrameWhy(found, first);
  else if (found && first.layer == 3)
    *seconds = ScannedSeconds(handle, rate, info.st_size);
  else
    *seconds = EstimatedSeconds(0, 0, info.st_size);
  if (handle) {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
  std::fclose(file);
  return playable;
}

} // namespace runtime
