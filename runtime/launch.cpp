/*
 * Turns a file named by the user into a phone path and the drive map it needs. RunDrives sets
 * drive 0 to a private data folder and drive 4 to the music folder, then applies --drive
 * overrides; MakeDrive0 creates the default drive 0. LaunchPathFor keeps a phone path as given,
 * gives a host file inside a drive that drive's path, and otherwise maps the file's folder as
 * drive 1. EntryPathsFor does the same for many files at once, mapping their deepest shared folder
 * as drive 1. Every path is checked for a readable regular file and the phone's length limit.
 */
#include "runtime/launch.h"

#include "app/state.h"
#include "platform/host/drives.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace runtime {

namespace {

// HOME counts only when set and non-empty; otherwise the password entry's folder is used, and "/"
// if even that is missing.
std::string HomeFolder() {
  const char *home = std::getenv("HOME");
  if (home && *home)
    return home;
  const passwd *user = getpwuid(getuid());
  return user && user->pw_dir ? user->pw_dir : "/";
}

bool IsFolder(const std::string &path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// The drives whose folders (or links) exist, as the drives would map them.
host::DriveFolders Canonical(const DriveMap &drives) {
  host::DriveFolders folders;
  for (const auto &drive : drives) {
    std::string folder = host::CanonicalDrive(drive.second);
    if (!folder.empty())
      folders[drive.first] = folder;
  }
  return folders;
}

// The length is checked only once the file itself passes; a path must be at most LAUNCH_PATH_BYTES
// - 1 bytes.
bool Check(const DriveMap &drives, const std::string &phonePath, const std::string &shown,
           std::string *error) {
  *error = FileProblem(HostPathOf(drives, phonePath), shown);
  if (error->empty() && phonePath.size() >= lyrnix::LAUNCH_PATH_BYTES)
    *error = shown + ": its phone path " + phonePath + " has " + std::to_string(phonePath.size()) +
             " bytes; the phone takes at most " + std::to_string(lyrnix::LAUNCH_PATH_BYTES - 1);
  return error->empty();
}

// The value of `key` on one line of user-dirs.dirs, as the desktop's own
// reader takes it: KEY="$HOME/..." or KEY="/...", a backslash escaping the
// character after it; anything else is no value.
bool UserDirsLine(const std::string &line, const std::string &key, const std::string &home,
                  std::string *value) {
  // Example: with home /home/u, the line XDG_MUSIC_DIR="$HOME/Music" gives /home/u/Music. A longer
  // key such as XDG_MUSIC_DIRS fails, because the character after the prefix is not '='.
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
    return false;
  at = line.find_first_not_of(" \t", at + key.size());
  if (at == std::string::npos || line[at] != '=')
    return false;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line[at] != '"')
    return false;
  at++;
  std::string path;
  if (line.compare(at, 5, "$HOME") == 0) {
    at += 5;
    path = home;
    // Turns away "$HOMEX", which must not be read as $HOME followed by X.
    if (at < line.size() && line[at] != '/' && line[at] != '"')
      return false;
  } else if (at >= line.size() || line[at] != '/') {
    return false;
  }
  for (; at < line.size() && line[at] != '"'; at++) {
    // A backslash keeps the next character as it is, so \" puts a quote into the path instead of
    // ending it.
    if (line[at] == '\\' && at + 1 < line.size())
      at++;
    path += line[at];
  }
  if (at >= line.size())
    return false; // no closing quote
  *value = path;
  return true;
}

// A small text file whole, or "" (a folder, a FIFO or a missing file among
// them: only regular files are opened, and never more than `limit` bytes).
std::string ReadSmallFile(const std::string &path, size_t limit = 65536) {
  // Read errors end the loop quietly, so what was read up to that point is returned.
  int fd = host::OpenRegularFile(path, O_RDONLY);
  if (fd < 0)
    return "";
  std::string text(limit, '\0');
  size_t got = 0;
  for (ssize_t n; got < limit && (n = read(fd, &text[got], limit - got)) > 0;)
    got += (size_t)n;
  close(fd);
  text.resize(got);
  return text;
}

// Reaches the host file `real` through drive 1:, mapped to its folder, or,
// for a link, to the link itself (whose folder the drive then is).
bool ThroughDrive1(const fs::path &real, bool link, const std::string &shown, DriveMap *drives,
                   std::string *phonePath, std::string *error) {
  // The phone path separates folders with '\', so a name that contains one would read as two parts
  // there.
  std::string name = real.filename().string();
  if (name.find('\\') != std::string::npos) {
    *error = shown + ": a name holding \"\\\" cannot be opened on the phone";
    return false;
  }
  (*drives)['1'] = link ? real.string() : real.parent_path().string();
  *phonePath = "1:\\" + name;
  return true;
}

} // namespace

// Checks run in order: missing (or empty path), folder, not regular, unreadable. stat follows
// links, so a link to a readable file passes.
std::string FileProblem(const std::string &path, const std::string &shown) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return "no such file: " + shown;
  if (S_ISDIR(info.st_mode))
    return shown + " is a folder, not a file";
  if (!S_ISREG(info.st_mode))
    return shown + " is not a regular file";
  int fd = host::OpenRegularFile(path, O_RDONLY);
  if (fd < 0)
    return "cannot read " + shown + ": " + std::strerror(errno);
  close(fd);
  return "";
}

// XDG_DATA_HOME is used only when absolute; with HOME=/home/u and no such variable this gives
// /home/u/.local/share/lyrnix.
std::string OwnFolder() {
  const char *data = std::getenv("XDG_DATA_HOME");
  fs::path base = data && *data == '/' ? fs::path(data) : fs::path(HomeFolder()) / ".local/share";
  return (base / "lyrnix").string();
}

std::string DefaultDrive0() { return (fs::path(OwnFolder()) / "0").string(); }

// A folder that already exists is accepted and then vetted: opened with O_NOFOLLOW, so a link in
// its place fails; it must belong to the effective user; and any group or other permission bits
// are removed.
bool MakePrivateFolder(const std::string &folder, std::string *error) {
  std::error_code failed;
  fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty() && parent != folder)
    fs::create_directories(parent, failed); // the usual folders of a home, as the umask has them
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return *error = "cannot make the folder " + folder + ": " + std::strerror(errno), false;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  std::string why;
  if (fd < 0 || fstat(fd, &info) != 0)
    why = "cannot open the folder " + folder + ": " + std::strerror(errno);
  else if (info.st_uid != geteuid())
    why = "the folder " + folder + " belongs to another user";
  else if ((info.st_mode & 077) != 0 && fchmod(fd, info.st_mode & 0700) != 0)
    why = "cannot close the folder " + folder + " to other users: " + std::strerror(errno);
  if (fd >= 0)
    close(fd);
  if (!why.empty())
    *error = why;
  return why.empty();
}

// Every line is read and the last XDG_MUSIC_DIR that parses wins, as when the file sets it twice.
std::string MusicFolderIn(const std::string &userDirs, const std::string &home) {
  std::string found;
  size_t start = 0;
  while (start < userDirs.size()) {
    size_t end = userDirs.find('\n', start);
    if (end == std::string::npos)
      end = userDirs.size();
    std::string value;
    if (UserDirsLine(userDirs.substr(start, end - start), "XDG_MUSIC_DIR", home, &value))
      found = value;
    start = end + 1;
  }
  return found;
}

// Tried in order: the XDG_MUSIC_DIR variable, user-dirs.dirs in the config folder, ~/Music, and
// finally home itself; each candidate must be an existing folder.
std::string DefaultDrive4() {
  const char *music = std::getenv("XDG_MUSIC_DIR");
  if (music && *music && IsFolder(music))
    return music;
  std::string home = HomeFolder();
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string folder = config && *config == '/' ? config : home + "/.config";
  std::string desktop = MusicFolderIn(ReadSmallFile(folder + "/user-dirs.dirs"), home);
  if (!desktop.empty() && IsFolder(desktop))
    return desktop;
  return IsFolder(home + "/Music") ? home + "/Music" : home;
}

// Each --drive replaces the default for its letter; the first folder that cannot be resolved stops
// the call with the map only partly set.
bool RunDrives(const DriveMap &given, DriveMap *drives, std::string *error) {
  *drives = {{'0', DefaultDrive0()}, {'4', DefaultDrive4()}};
  for (const auto &drive : given) {
    if (host::CanonicalFolder(drive.second).empty()) {
      *error = std::string("--drive ") + drive.first + "=" + drive.second + ": no such folder";
      return false;
    }
    (*drives)[drive.first] = drive.second;
  }
  return true;
}

// Only the default folder is made here; the comparison is by string, and OwnFolder is made private
// before its subfolder 0.
bool MakeDrive0(const DriveMap &drives, std::string *error) {
  const std::string &folder = drives.at('0');
  if (folder != DefaultDrive0())
    return true; // given with --drive, so it exists
  std::string why;
  if (MakePrivateFolder(OwnFolder(), &why) && MakePrivateFolder(folder, &why))
    return true;
  *error = "cannot make the folder of drive 0: " + why;
  return false;
}

// Only drives 0: and 4: count, so text like "1:\a.mp3" is taken as a host path.
bool IsPhonePath(const std::string &text) {
  return text.size() >= 3 && (text[0] == '0' || text[0] == '4') && text[1] == ':' &&
         text[2] == '\\';
}

// A host file is checked before canonical() runs, so canonical's failure code is not consulted
// afterwards.
bool LaunchPathFor(const std::string &file, DriveMap *drives, std::string *phonePath,
                   std::string *error) {
  *phonePath = file;
  if (IsPhonePath(file))
    return Check(*drives, file, file, error);
  *error = FileProblem(file, file);
  if (!error->empty())
    return false;
  std::error_code failed;
  fs::path real = fs::canonical(file, failed);
  // A link is opened under its own name in its own folder, drive 1:, which
  // maps the link: what is made beside the file (a conversion) lands in the
  // folder the user named, not beside the file the link leads to.
  bool link = fs::is_symlink(file, failed);
  *phonePath = link ? "" : host::PhonePathIn(Canonical(*drives), real.string());
  // Outside both drives: its folder is drive 1: for this run only.
  if (phonePath->empty() &&
      !ThroughDrive1(link ? fs::path(file) : real, link, file, drives, phonePath, error))
    return false;
  return Check(*drives, *phonePath, file, error);
}

// A file on drive 0: is opened through its real folder mapped as drive 1:; any other path is left
// unchanged.
bool OffDrive0(DriveMap *drives, std::string *phonePath, std::string *error) {
  if (phonePath->compare(0, 2, "0:") != 0)
    return true;
  std::error_code failed;
  fs::path real = fs::canonical(HostPathOf(*drives, *phonePath), failed);
  return ThroughDrive1(real, false, *phonePath, drives, phonePath, error) &&
         Check(*drives, *phonePath, *phonePath, error);
}

// Drive 1 is dropped first, so each file lands on drive 0 or 4 or on the new drive 1. A refused
// file keeps an empty path; with no file outside the drives, drive1 is set to "".
std::vector<std::string> EntryPathsFor(const std::vector<std::string> &hostFiles,
                                       const DriveMap &drives, std::string *drive1,
                                       std::vector<std::pair<std::string, std::string>> *refused) {
  host::DriveFolders folders = Canonical(drives);
  folders.erase('1');
  std::vector<std::string> paths(hostFiles.size());
  std::vector<fs::path> outside(hostFiles.size());
  fs::path common;
  for (size_t i = 0; i < hostFiles.size(); i++) {
    std::error_code failed;
    fs::path real = fs::canonical(hostFiles[i], failed);
    if (failed) {
      refused->push_back({hostFiles[i], "no such file: " + hostFiles[i]});
      continue;
    }
    paths[i] = host::PhonePathIn(folders, real.string());
    if (!paths[i].empty())
      continue;
    outside[i] = real;
    if (common.empty()) {
      common = real.parent_path();
      continue;
    }
    // The deepest folder that holds this file and the ones before it.
    fs::path shared;
    // Example: /a/b/x.mp3 then /a/c/y.mp3 leave /a as the shared folder, so the later loop gives
    // 1:\b\x.mp3 and 1:\c\y.mp3.
    for (auto a = common.begin(), b = real.begin();
         a != common.end() && b != real.end() && *a == *b; ++a, ++b)
      shared /= *a;
    common = shared;
  }
  *drive1 = common.string();
  for (size_t i = 0; i < hostFiles.size(); i++) {
    if (outside[i].empty())
      continue;
    std::string relative = outside[i].lexically_relative(common).string();
    if (relative.find('\\') != std::string::npos) {
      refused->push_back(
          {hostFiles[i], hostFiles[i] + ": a name holding \"\\\" cannot be opened on the phone"});
      continue;
    }
    std::replace(relative.begin(), relative.end(), '/', '\\');
    paths[i] = "1:\\" + relative;
  }
  for (size_t i = 0; i < hostFiles.size(); i++) {
    // Paths on drives 0 and 4 are measured too; at SLOT_BYTES bytes or more a path does not fit a
    // playlist entry.
    if (paths[i].size() >= lyrnix::SLOT_BYTES) {
      refused->push_back({hostFiles[i], hostFiles[i] + ": its phone path has " +
                                            std::to_string(paths[i].size()) +
                                            " bytes; a playlist entry holds at most " +
                                            std::to_string(lyrnix::SLOT_BYTES - 1)});
      paths[i].clear();
    }
  }
  return paths;
}

std::string HostPathOf(const DriveMap &drives, const std::string &phonePath) {
  return host::ResolvePhonePathIn(Canonical(drives), phonePath);
}

bool CheckLaunchPath(const DriveMap &drives, const std::string &phonePath, std::string *error) {
  return Check(drives, phonePath, phonePath, error);
}

} // namespace runtime
