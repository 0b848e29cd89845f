#include "frontend/mp3length.h"

#include "platform/host/drives.h"

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

namespace frontend {

bool Mp3Seconds(const std::string &path, double *seconds, std::string *why) {
  int fd = host::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    *why = "cannot be read";
    return false;
  }
  int error = MPG123_OK;
  mpg123_handle *handle = mpg123_new(nullptr, &error);
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_frameinfo info{};
  bool found = handle && mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
               mpg123_open_fd(handle, fd) == MPG123_OK &&
               mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
               mpg123_info(handle, &info) == MPG123_OK && rate > 0;
  off_t samples = -1;
  if (!found)
    *why = "holds no MPEG audio frame";
  else if (info.layer != 3)
    *why = "is MPEG layer " + std::to_string(info.layer) + " audio, not Layer III (MP3)";
  else if (mpg123_scan(handle) != MPG123_OK || (samples = mpg123_length(handle)) < 0)
    *why = "cannot be scanned to its end";
  if (handle) {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
  close(fd);
  if (samples < 0)
    return false;
  *seconds = (double)samples / (double)rate;
  return true;
}

} // namespace frontend
