// The disk under the emulated drives on the web page and its command-line
// build: the page's drives live in memory and are kept in the browser's
// storage by the page itself, and Emscripten's file system has no sync of a
// single file to offer, so there is nothing to put on a disk here.
#include "platform/host/drives_part.h"

namespace host {

bool SyncFile(int) { return true; }

bool SyncFolder(const std::string &) { return true; }

} // namespace host
