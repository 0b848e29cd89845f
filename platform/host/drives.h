// Host-side control of the emulated drives "0:" and "4:".
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Maps phone drive ('0' or '4') to a host folder; a read-only drive refuses
// every change.
bool MapDrive(char drive, const std::string &folder, bool readOnly = false);
// Forgets every mapping, open file and search.
void DrivesReset();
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

} // namespace host
