#include "frontend/launch.h"

#include "app/state.h"
#include "platform/host/drives.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace frontend {

namespace {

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

// Why the host file at path cannot be launched (`shown` is its name for the
// user), or "". Nothing here can block: a FIFO is never opened for reading.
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

bool Check(const DriveMap &drives, const std::string &phonePath, const std::string &shown,
           std::string *error) {
  *error = FileProblem(HostPathOf(drives, phonePath), shown);
  if (error->empty() && phonePath.size() >= lyrnix::LAUNCH_PATH_BYTES)
    *error = shown + ": its phone path " + phonePath + " has " + std::to_string(phonePath.size()) +
             " bytes; the phone takes at most " + std::to_string(lyrnix::LAUNCH_PATH_BYTES - 1);
  return error->empty();
}

} // namespace

std::string DefaultDrive0() {
  const char *data = std::getenv("XDG_DATA_HOME");
  fs::path base = data && *data == '/' ? fs::path(data) : fs::path(HomeFolder()) / ".local/share";
  return (base / "lyrnix" / "0").string();
}

std::string DefaultDrive4() {
  const char *music = std::getenv("XDG_MUSIC_DIR");
  if (music && *music && IsFolder(music))
    return music;
  std::string home = HomeFolder();
  return IsFolder(home + "/Music") ? home + "/Music" : home;
}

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

bool MakeDrive0(const DriveMap &drives, std::string *error) {
  const std::string &folder = drives.at('0');
  std::error_code failed;
  if (IsFolder(folder) || fs::create_directories(folder, failed))
    return true;
  *error = "cannot make the folder of drive 0: " + folder + ": " + failed.message();
  return false;
}

bool IsPhonePath(const std::string &text) {
  return text.size() >= 3 && (text[0] == '0' || text[0] == '4') && text[1] == ':' &&
         text[2] == '\\';
}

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
  if (phonePath->empty()) {
    // Outside both drives: its folder is drive 1: for this run only.
    std::string name = (link ? fs::path(file) : real).filename().string();
    if (name.find('\\') != std::string::npos) {
      *error = file + ": a name holding \"\\\" cannot be opened on the phone";
      return false;
    }
    (*drives)['1'] = link ? file : real.parent_path().string();
    *phonePath = "1:\\" + name;
  }
  return Check(*drives, *phonePath, file, error);
}

std::string HostPathOf(const DriveMap &drives, const std::string &phonePath) {
  return host::ResolvePhonePathIn(Canonical(drives), phonePath);
}

bool CheckLaunchPath(const DriveMap &drives, const std::string &phonePath, std::string *error) {
  return Check(drives, phonePath, phonePath, error);
}

} // namespace frontend
