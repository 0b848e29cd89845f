// The disk under the emulated drives: what has been written is put on it
// before a rename makes it the file's contents, so a power cut leaves either
// the old file or the new one whole.
#include "platform/host/drives_part.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

bool SyncFile(int fd) { return fsync(fd) == 0; }

bool SyncFolder(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

} // namespace host
