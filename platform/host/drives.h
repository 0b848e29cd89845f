// Host-side control of the emulated drives "0:" and "4:" (and a drive of the
// front end's own for a file outside them) of the phone that is on; the
// mapping-as-a-value functions need no phone.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace host {

// Drive letters and the canonical host folders they map to: a mapping as a
// value, to work out phone paths without touching the drives in use.
using DriveFolders = std::map<char, std::string>;

// The canonical form of an existing folder (links resolved), or "".
std::string CanonicalFolder(const std::string &folder);
// The phone path of a host file inside one of `drives`, or "" (by the drives'
// own rules: links resolved, no host name holding "\").
std::string PhonePathIn(const DriveFolders &drives, const std::string &hostPath);
// The host path a phone path names on `drives`, or "" (see ResolvePhonePath).
std::string ResolvePhonePathIn(const DriveFolders &drives, const std::string &phonePath);
// The drives in use, as a value.
DriveFolders MappedFolders();

// Opens a host file without ever blocking: only a regular file is opened
// (a FIFO, device or socket fails with ENOENT, as a missing file). Returns
// the descriptor, or -1 with errno set.
int OpenRegularFile(const std::string &path, int flags, int mode = 0644);

// Maps a phone drive to a host folder; a read-only drive refuses every change.
bool MapDrive(char drive, const std::string &folder, bool readOnly = false);
// Limits the bytes that writes to drive may still add; -1 is no limit.
void SetDriveFreeBytes(char drive, int64_t bytes);
// The host path a phone path names, or "" when it names nothing the drive may
// reach (unmapped drive, "..", a link leading out of the drive's folder).
// The last component need not exist.
std::string ResolvePhonePath(const std::string &phonePath);
// The phone path of a host file inside a mapped drive, or "".
std::string PhonePathOf(const std::string &hostPath);
// Files still open (for leak checks).
int OpenFileCount();
// Makes the file operation (open, read, write, seek, rename, delete) after
// `successes` more fail, that one only; -1 never fails.
void FileFailAfter(long successes);
// File operations (open, read, write, seek, rename, delete) since power-on.
long FileOperations();

} // namespace host
