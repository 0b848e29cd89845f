#include "runtime/open.h"

#include "app/state.h"
#include "platform/host/drives.h"
#include "runtime/mp3length.h"
#include "runtime/probe.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace runtime {

namespace {

// The playlist's entries are launched on drive 1: for one run only.
const char kDrive1[] = "1:\\";
// Nothing can be launched on a folder: a launch that only starts the app.
const char kLaunchNothing[] = "0:\\";

// A file's name that is not hidden and ends in ".mp3" whatever its case.
bool IsMp3Name(const std::string &name) {
  return name.size() > 4 && name[0] != '.' && host::SameName(name.substr(name.size() - 4), ".mp3");
}

// By name whatever its case, then byte by byte, so the order is the same
// every time.
bool NameOrder(const std::string &a, const std::string &b) {
  int folded = strcasecmp(a.c_str(), b.c_str());
  return folded != 0 ? folded < 0 : a < b;
}

// The names of a folder's regular files (not of its subfolders).
std::vector<std::string> FolderFiles(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code failed;
  for (auto &entry : fs::directory_iterator(folder, failed)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored))
      names.push_back(entry.path().filename().string());
  }
  return names;
}

Refusal Refused(const std::string &file, const std::string &line, const std::string &words) {
  return Refusal{line, fs::path(file).filename().string(), words};
}

} // namespace

std::vector<std::string> FolderMp3s(const std::vector<std::string> &paths, const std::string &shown,
                                    std::vector<Refusal> *refused) {
  std::vector<std::string> own;
  for (const std::string &path : paths)
    if (path.find('/') == std::string::npos && IsMp3Name(path))
      own.push_back(path);
  std::sort(own.begin(), own.end(), NameOrder);
  if (own.empty())
    refused->push_back(Refused(shown, shown + " holds no MP3 file", "holds no MP3 file"));
  return own;
}

bool Playable(const std::string &hostPath, const std::string &shown, Refusal *refusal) {
  std::string problem = FileProblem(hostPath, shown);
  struct stat info;
  double seconds;
  std::string why;
  if (!problem.empty())
    *refusal = Refused(shown, problem, "cannot be opened");
  else if (stat(hostPath.c_str(), &info) == 0 && info.st_size == 0)
    *refusal = Refused(shown, shown + " is empty", "is empty");
  else if (!Mp3Seconds(hostPath, &seconds, &why))
    *refusal = Refused(shown, shown + " is not an MP3 file: it " + why, "is not an MP3 file");
  else
    return true;
  return false;
}

std::string RefusalNote(const std::vector<Refusal> &refused) {
  const size_t kShown = 3;
  if (refused.size() == 1)
    return refused.front().line;
  std::string note = std::to_string(refused.size()) + " files were not opened: ";
  for (size_t i = 0; i < refused.size() && i < kShown; i++)
    note += (i ? "; " : "") + refused[i].line;
  return refused.size() > kShown ? note + "; …" : note;
}

namespace {

int IndexOf(const std::vector<std::string> &list, const std::string &entry) {
  for (size_t i = 0; i < list.size(); i++)
    if (host::SameName(list[i], entry))
      return (int)i;
  return -1;
}

bool OnDrive1(const std::string &entry) { return host::SameName(entry.substr(0, 3), kDrive1); }

// Playlist entries of an earlier run on drive 1: are taken out of `saved`.
bool DropDrive1(std::vector<std::string> *saved) {
  size_t before = saved->size();
  saved->erase(std::remove_if(saved->begin(), saved->end(), OnDrive1), saved->end());
  return saved->size() != before;
}

// Adds the opening's entries to `saved` as the browser adds one, skipping
// those already there; the index the playback starts at (the first of them),
// or -1 when none of them is in the playlist.
int AddEntries(const Opening &opening, std::vector<std::string> *saved, bool *changed,
               std::vector<std::string> *notes) {
  int first = -1, left = 0;
  for (const std::string &entry : opening.entries) {
    int at = IndexOf(*saved, entry);
    if (at < 0 && saved->size() >= (size_t)probe::kPlaylistSlots) {
      left++;
      continue;
    }
    if (at < 0) {
      saved->push_back(entry);
      *changed = true;
      at = (int)saved->size() - 1;
    }
    if (first < 0)
      first = at;
  }
  if (left)
    notes->push_back("the playlist is full (" + std::to_string(probe::kPlaylistSlots) +
                     " entries): " + std::to_string(left) + " of the files " +
                     (left == 1 ? "was" : "were") + " not added");
  return first;
}

// From the player view, as a user does it: stop, the main menu's playlist,
// the cursor to `entry` the shorter way round, then the right soft key
// ("Hrát"). Stopped first, the entry starts at once instead of after what
// the launch put in the ring.
bool ChooseEntry(Session &session, int entry) {
  if (probe::Player().playing)
    session.Press(KeyCode("left-soft"));
  session.ChooseFromMainMenu(probe::kPlaylistRow);
  probe::PlayerView view = probe::Player();
  if (view.menuItems != view.entries || entry >= view.entries)
    return false;
  bool down = entry <= view.entries - entry;
  for (int i = 0, steps = down ? entry : view.entries - entry; i < steps; i++)
    session.Press(KeyCode(down ? "down" : "up"));
  if (probe::Player().cursor != entry)
    return false;
  session.Press(KeyCode("right-soft"));
  view = probe::Player();
  return view.playing && view.entry == entry && view.menuItems == 0;
}

long long Nanoseconds(const timespec &time) { return time.tv_sec * 1000000000LL + time.tv_nsec; }

// A folder or file without any write permission bit, as the drives see a
// write-protected one.
bool WriteProtected(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

} // namespace

Opening PlanOpening(const std::vector<std::string> &files, const DriveMap &drives,
                    bool toPlaylist) {
  Opening opening;
  std::vector<std::string> hostFiles;
  for (const std::string &file : files) {
    std::string host = IsPhonePath(file) ? HostPathOf(drives, file) : file;
    std::error_code ignored;
    if (!host.empty() && fs::is_directory(host, ignored)) {
      for (const std::string &name : FolderMp3s(FolderFiles(host), file, &opening.refused))
        hostFiles.push_back((fs::path(host) / name).string());
      continue;
    }
    Refusal refusal;
    if (!Playable(host, file, &refusal)) {
      opening.refused.push_back(refusal);
      continue;
    }
    if (files.size() == 1 && !toPlaylist) { // one file: launched, as the phone opens it
      DriveMap launchDrives = drives;
      std::string error;
      if (!LaunchPathFor(file, &launchDrives, &opening.launch, &error))
        opening.refused.push_back(Refused(file, error, "cannot be opened"));
      else if (launchDrives.count('1'))
        opening.drive1 = launchDrives['1'];
      return opening;
    }
    hostFiles.push_back(host);
  }
  std::vector<std::pair<std::string, std::string>> why;
  std::vector<std::string> paths = EntryPathsFor(hostFiles, drives, &opening.drive1, &why);
  for (const auto &file : why)
    opening.refused.push_back(Refused(file.first, file.second, "cannot be opened"));
  for (const std::string &path : paths)
    if (!path.empty() && IndexOf(opening.entries, path) < 0)
      opening.entries.push_back(path);
  return opening;
}

std::vector<std::string> HostPathsOf(const std::vector<std::string> &files,
                                     const DriveMap &drives) {
  std::vector<std::string> paths;
  for (const std::string &file : files) {
    std::error_code ignored;
    paths.push_back(IsPhonePath(file) ? HostPathOf(drives, file)
                                      : fs::absolute(file, ignored).lexically_normal().string());
  }
  return paths;
}

void ForgetDrive1Entries() {
  std::vector<std::string> saved;
  if (probe::ReadSavedPlaylist(&saved) && DropDrive1(&saved))
    probe::WriteSavedPlaylist(saved);
}

bool LaunchOpening(Session &session, const Opening &opening, std::vector<std::string> *notes,
                   SettingsMark *mark) {
  if (!opening.drive1.empty())
    host::MapDrive('1', opening.drive1);
  std::vector<std::string> saved;
  bool whole = probe::ReadSavedPlaylist(&saved);
  bool changed = DropDrive1(&saved);
  std::string launch = opening.launch;
  int entry = opening.entries.empty() ? (launch.empty() && !saved.empty() ? 0 : -1)
                                      : AddEntries(opening, &saved, &changed, notes);
  if (launch.empty() && entry < 0 && opening.entries.empty())
    return false;
  if (changed && !(whole && probe::WriteSavedPlaylist(saved)) && !opening.entries.empty()) {
    std::string settings = probe::SettingsPhonePath();
    launch = opening.entries[0];
    notes->push_back("the files cannot be added to the playlist: " + settings + " cannot be " +
                     (whole ? "written" : "read whole") + "; " + launch + " plays alone");
    entry = -1;
  } else if (entry < 0 && launch.empty()) { // a full playlist took none of them
    launch = opening.entries[0];
    notes->push_back(launch + " plays alone");
  }
  std::string path = entry >= 0 ? saved[entry] : launch;
  *mark = MarkSettings();
  session.Launch(path.size() < lyrnix::LAUNCH_PATH_BYTES ? path.c_str() : kLaunchNothing);
  if (entry >= 0 && !ChooseEntry(session, entry))
    notes->push_back("the playlist could not be started at " + path);
  return true;
}

SettingsMark MarkSettings() {
  SettingsMark mark;
  mark.hostPath = host::ResolvePhonePath(probe::SettingsPhonePath());
  struct stat info;
  if (!mark.hostPath.empty() && stat(mark.hostPath.c_str(), &info) == 0) {
    mark.exists = true;
    mark.device = info.st_dev;
    mark.inode = info.st_ino;
    mark.modified = Nanoseconds(info.st_mtim);
  }
  return mark;
}

std::string SettingsNotSaved(const SettingsMark &mark) {
  if (!probe::SettingsSaveDue())
    return "";
  SettingsMark now = MarkSettings();
  // A save puts a new file in place of the old one.
  if (now.exists != mark.exists ||
      (now.exists &&
       (now.inode != mark.inode || now.device != mark.device || now.modified != mark.modified)))
    return "";
  std::string folder = fs::path(mark.hostPath).parent_path().string();
  std::string why = mark.hostPath.empty()           ? "drive 0: cannot hold it"
                    : WriteProtected(folder)        ? "its folder " + folder + " is read-only"
                    : WriteProtected(mark.hostPath) ? mark.hostPath + " is read-only"
                                                    : mark.hostPath + " could not be written";
  return "the settings were not saved (" + why +
         "): this session's changes to the playlist and the modes are lost";
}

} // namespace runtime
