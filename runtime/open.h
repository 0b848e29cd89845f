// What a launch of the app opens: the files named on the command line,
// dropped onto the window or handed over by a second copy, worked out into a
// file to launch or entries for the playlist; and the launch itself, which
// starts playlist entries as if they were chosen on the playlist screen.
#pragma once

#include "runtime/launch.h"
#include "runtime/session.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace runtime {

// A file named that is not taken: the line that says why, and for a screen
// too small for it, the file's own name and a few words ("is not an MP3
// file").
struct Refusal {
  std::string line;
  std::string name;
  std::string words;
};

struct Opening {
  // A single file: launched as the phone's file manager opens it, the
  // playlist left as it is.
  std::string launch;
  // Several files or a folder: phone paths that go to the end of the saved
  // playlist (those already in it stay where they are); playback starts at
  // the first of them.
  std::vector<std::string> entries;
  // The host folder drive 1: maps for files outside drives 0: and 4:, or "".
  std::string drive1;
  // Why a file named was not taken, a line each.
  std::vector<Refusal> refused;
  bool Empty() const { return launch.empty() && entries.empty(); }
};

// Works out what `files` (host paths, or phone paths on `drives`) open. One
// file is launched; several, or a folder (its MP3 files by name, not its
// subfolders), go into the playlist, and so does one file `toPlaylist` (the
// one a folder gave, or one left of several). Each file named must be a
// readable regular file holding an MP3 frame; one that is not is refused with
// a line and the others are still taken.
Opening PlanOpening(const std::vector<std::string> &files, const DriveMap &drives,
                    bool toPlaylist = false);

// Whether the host file at `hostPath`, named `shown` for the user, can play:
// a readable regular file, not empty, holding an MP3 frame. When not,
// `refusal` says why, in the words every face uses.
bool Playable(const std::string &hostPath, const std::string &shown, Refusal *refusal);

// What a folder (named `shown`) opens of its files `paths` ('/' between
// folders, relative to it): its own MP3 files, not its subfolders', hidden
// files and names not ending in ".mp3" (in any case) left out, the rest by
// name whatever its case. A folder without one gets a refusal in `refused`.
std::vector<std::string> FolderMp3s(const std::vector<std::string> &paths, const std::string &shown,
                                    std::vector<Refusal> *refused);

// The files refused, in one note however many there are: the first few
// lines, and how many there are in all.
std::string RefusalNote(const std::vector<Refusal> &refused);

// The host paths `files` name (phone paths on `drives`, host paths made
// absolute), for handing them to another copy of the program.
std::vector<std::string> HostPathsOf(const std::vector<std::string> &files, const DriveMap &drives);

// The settings file before a launch, to tell after the app has closed
// whether it saved them.
struct SettingsMark {
  std::string hostPath;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  long long modified = 0; // nanoseconds
};
// Launches the app on the phone that is on, as `opening` asks; without a
// file, the saved playlist's first entry is chosen. Before that, entries of
// an earlier run on drive 1: leave the saved playlist. What the user should
// know goes to `notes`, a line each. False when there is nothing to launch
// (no file and an empty playlist).
// `mark` is taken just before the launch.
bool LaunchOpening(Session &session, const Opening &opening, std::vector<std::string> *notes,
                   SettingsMark *mark);

// Takes entries on drive 1: out of the saved playlist, on a phone that is on
// with no app loaded: drive 1: is another folder in every run, so no later
// run may meet them.
void ForgetDrive1Entries();

SettingsMark MarkSettings();
// Once the app has closed: why the settings it meant to save were not
// saved, or "".
std::string SettingsNotSaved(const SettingsMark &mark);

} // namespace runtime
