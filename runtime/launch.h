// Where a run's drives are and what it launches, the same for playing and
// for converting: drive 0: and 4: stay put from run to run, and a host file
// outside both is reached through a drive of its own ("1:") for that run.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace runtime {

using DriveMap = std::map<char, std::string>; // drive -> host folder

// The program's own folder: $XDG_DATA_HOME/lyrnix, else ~/.local/share/lyrnix.
// It holds the default drive 0: and what keeps copies of the program apart.
std::string OwnFolder();
// 0: is the own folder's "0" (made on first run).
std::string DefaultDrive0();
// Makes `folder` (and the folders on the way) private to this user: one it
// makes is 0700, and one of this user's that others can reach is closed to
// them; false with why when it cannot be made, or belongs to another user.
bool MakePrivateFolder(const std::string &folder, std::string *error);
// 4: is the desktop's music folder: $XDG_MUSIC_DIR, else XDG_MUSIC_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else ~/Music,
// whichever exists first, else the home folder.
std::string DefaultDrive4();
// The music folder a user-dirs.dirs file (its text) names, "$HOME" read as
// `home`; the last line that names one counts; "" when none does.
std::string MusicFolderIn(const std::string &userDirs, const std::string &home);

// The drives of a run: the folders given with --drive, which must exist, and
// the defaults of the others. False with a message on a missing folder.
bool RunDrives(const DriveMap &given, DriveMap *drives, std::string *error);
// Makes drive 0:'s folder when it does not exist yet (the first run). The
// default one, and the own folder that holds it, are private to this user:
// no other user can read the settings, nor hold a file of the drive open.
// A folder given with --drive is the user's, and left as it is.
bool MakeDrive0(const DriveMap &drives, std::string *error);

// Whether text is a phone path ("0:\..." or "4:\...") rather than a host path.
bool IsPhonePath(const std::string &text);

// Why the host file at `path` cannot be opened (`shown` is its name for the
// user: "no such file: ...", "... is a folder, not a file", ...), or "".
// Nothing here can block: a FIFO is never opened for reading.
std::string FileProblem(const std::string &path, const std::string &shown);

// The phone path to launch for a command-line FILE: a phone path stays as it
// is, a host file inside a drive gets that drive's path, any other host file
// gets drive "1:" (added to `drives`), and so does a link, which drive 1:
// then maps: the link's name in its own folder reads the file it leads to.
// The file must be a regular file the program can read, and its phone path
// must fit the 127 bytes the phone takes; otherwise false with one line
// saying why.
bool LaunchPathFor(const std::string &file, DriveMap *drives, std::string *phonePath,
                   std::string *error);
// Phone paths for playlist entries, one for each host file: a file inside
// drive 0: or 4: gets that drive's path; the others share drive 1:, mapped
// to the deepest folder that holds them all (`drive1`, "" when none needs
// it). A file that cannot be an entry (a name holding "\", a path longer
// than a slot) gets "" and, in `refused`, itself and a line saying why.
std::vector<std::string> EntryPathsFor(const std::vector<std::string> &hostFiles,
                                       const DriveMap &drives, std::string *drive1,
                                       std::vector<std::pair<std::string, std::string>> *refused);
// For a run that leaves drive 0: alone: a phone path on drive 0: becomes
// one on drive 1:, mapped to the file's folder. False (with why) when the
// file cannot be reached so.
bool OffDrive0(DriveMap *drives, std::string *phonePath, std::string *error);
// The host file a phone path names on `drives`, or "".
std::string HostPathOf(const DriveMap &drives, const std::string &phonePath);
// The same checks for a phone path: it names a readable regular file on
// `drives` and fits what the phone takes.
bool CheckLaunchPath(const DriveMap &drives, const std::string &phonePath, std::string *error);

} // namespace runtime
