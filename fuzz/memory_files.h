// Files held in memory behind the firmware's file operations, for a fuzz
// target that tests what the app makes of a file's bytes rather than the
// drives (which have a target of their own): no system call per operation,
// so millions of inputs run in minutes. Linked instead of the emulated
// drives, it keeps their rules for what the app uses: names match whatever
// their case; a read moves what is there from the position on; a write puts
// its bytes at the position, growing the file; a seek may pass the end but
// not the start; access FILE_CREATE_RW creates a missing file and keeps an
// existing one's bytes; delete and rename fail on a missing file; a folder
// search finds the file its mask names.
#pragma once

#include <string>

namespace fuzz {

// Puts a file with these bytes at phonePath, replacing any.
void PutFile(const std::string &phonePath, const std::string &bytes);
// The bytes of the file at phonePath, and whether there is one.
bool GetFile(const std::string &phonePath, std::string *bytes);
// Files still open.
int OpenMemoryFiles();

} // namespace fuzz
