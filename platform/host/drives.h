// Host-side control of the emulated drives "0:" and "4:" (and a drive of the
// front end's own for a file outside them) of the phone that is on; the
// mapping-as-a-value functions need no phone.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace host {

// Whether two names are one on the phone's drives, which match names
// whatever their case ("Zbin" and "ZBin").
bool SameName(const std::string &a, const std::string &b);

// Drive letters and the canonical host folders they map to: a mapping as a
// value, to work out phone paths without touching the drives in use. A drive
// may map a link to a regular file instead (its folder canonical, its own
// name kept): the drive is the link's folder, and the link's name on it
// reads the file the link leads to, wherever that is, and can be neither
// written, deleted nor renamed.
using DriveFolders = std::map<char, std::string>;

// The canonical form of an existing folder (links resolved), or "".
std::string CanonicalFolder(const std::string &folder);
// What a drive maps for `path`: the canonical form of a folder, or of a link
// to a regular file (its folder canonical, the link's name kept); else "".
std::string CanonicalDrive(const std::string &path);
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

// Two copies of the program on one folder keep their hands off each other's
// files: a file open for writing holds an exclusive lock (flock) for as long
// as it is open, and a file is deleted or renamed only by whoever holds that
// lock. The system drops it with the process, so a killed copy holds none.

// Takes the lock of a file open for writing on fd, without waiting. True
// when taken and `path` still names that file; false with errno EBUSY when
// another copy holds it, ENOENT when the name went meanwhile.
bool LockForWriting(int fd, const std::string &path);
// Opens the regular file at path and takes its lock, to delete or rename it:
// the descriptor (the lock goes when it is closed), or -1 with errno set
// (EBUSY: another copy holds the file open for writing; a link, folder or
// FIFO is no regular file and fails).
int HoldForChange(const std::string &path);
// Deletes the regular file at path unless another copy holds it open for
// writing; false with errno set when it does not.
bool DeleteUnlessHeld(const std::string &path);
// Renames the file open on fd from `from` to `to` so that a power cut leaves
// either name with whole contents: the file is synced before, its folder
// after. False with errno set when the file cannot be synced or renamed.
bool SyncedRename(int fd, const std::string &from, const std::string &to);

// Maps a phone drive to a host folder; a read-only drive refuses every change.
bool MapDrive(char drive, const std::string &folder, bool readOnly = false);
// Makes the host folder `folder` when it is not there, its parent being
// there, and puts the new entry on the disk (its parent is synced), so that
// after a power cut what is written into it is not lost with it. False when
// it is not there afterwards.
bool MakeFolder(const std::string &folder);
// Limits the bytes that writes to drive may still add; -1 is no limit.
void SetDriveFreeBytes(char drive, int64_t bytes);
// Why the last write to a file on the drives failed, as the host's error
// number (ENOSPC for a full drive), since a file was last opened for
// writing; 0 when none failed.
int LastWriteError();
// The host path a phone path names, or "" when it names nothing the drive may
// reach (unmapped drive, "..", a link leading out of the drive's folder).
// The last component need not exist.
std::string ResolvePhonePath(const std::string &phonePath);
// The same for a path to create, write, delete or rename: "" also where the
// file a drive's link reads is named.
std::string ResolvePathToChange(const std::string &phonePath);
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
