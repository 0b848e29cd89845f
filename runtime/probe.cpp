#include "runtime/probe.h"

#include "app/settings.h"
#include "app/state.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "rip/rip.h"
#include "runtime/mp3length.h"
#include "ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace runtime {
namespace probe {

using namespace lyrnix;

namespace {

// A track lasts as long as its frames, as a scan of the file finds them,
// plus the pump's silent tail and a margin. Where a scan falls short of what
// the player hears (frames it reads otherwise than the player, as in a
// free-format stream whose frames change their length), the size at the
// lowest fixed bit rate of Layer III (8 kbit/s, 1000 bytes a second) bounds
// the track instead; only a free-format stream can be slower, and the scan
// follows those whose frames keep their length.
const double kLowestBytesPerSecond = 1000;
const double kTrackMarginSeconds = 30;

} // namespace

const int kShortestConversion = RIP_SHORTEST, kLongestConversion = RIP_LONGEST;
const int kPlaylistRow = ITEM_PLAYLIST, kConvertRow = ITEM_CONVERT;

std::string StatusLine(double seconds, const char *state) {
  char line[512];
  if (!state)
    state = Ripping     ? "converting"
            : RipFailed ? "conversion failed"
            : RipLen    ? "conversion set-up"
            : !Playing  ? "stopped"
            : Paused    ? "paused"
                        : "playing";
  std::snprintf(line, sizeof line, "[%7.1f s] %u:%02u  %s  %dkbs %dkHz %dch  %s", seconds,
                PlayTime / 960000, (PlayTime / 16000) % 60, showfilename ? showfilename : "",
                mp3FrameInfo.frameBitRate / 1000, mp3FrameInfo.frameSampleRate / 1000,
                mp3FrameInfo.frameChannels, state);
  return line;
}

bool Busy() { return Playing || host::MelodyPlaying() || ConversionState().underWay; }

bool StreamFound() { return mp3FrameInfo.frameSampleRate > 0 && mp3FrameInfo.frameChannels > 0; }

int ConversionLength() { return RipLen; }

Conversion ConversionState() {
  Conversion state;
  state.total = Ripping;
  state.left = RipLen;
  state.underWay = Ripping || RipLen || RipBusy();
  return state;
}

void ForgetConversionOutcome() { RipOk = 0; }

bool ConversionComplete() { return RipOk != 0; }

bool ConversionWatch::Ended(std::string *wavPath, bool *complete) {
  if (!started_) {
    if (Ripping < 1)
      return false;
    // The start key: the outcome of an earlier conversion no longer counts.
    started_ = true;
    wavPath_ = filename ? std::string(filename, strnlen(filename, PATH_BYTES)) + ".wav" : "";
    ForgetConversionOutcome();
    return false;
  }
  if (ConversionState().underWay)
    return false;
  started_ = false;
  *wavPath = wavPath_;
  *complete = ConversionComplete();
  return true;
}

void SaveSettingsNow() {
  if (SettingsRead && files)
    SaveParams();
}

std::string CurrentFile() {
  return filename ? std::string(filename, strnlen(filename, PATH_BYTES)) : "";
}

const int kLoudest = 4;

Transport TransportState() {
  Transport transport;
  transport.playerView = host::FrontScreen() && !MenuActive && !RipLen && !Ripping;
  transport.playing = Playing != 0;
  transport.paused = Playing && Paused;
  transport.volume = (unsigned char)Volume;
  transport.fromPlaylist = fromplaylist && numfiles > 0;
  transport.seconds = PlayTime / 16000.0;
  return transport;
}

const int kPlaylistSlots = PLAYLIST_SLOTS;

namespace {

// The app's settings as its start reads them, in a playlist block of the
// app's own; false when the file is there but was not read whole.
bool LoadSettings() {
  files = (char *)MemAlloc(PLAYLIST_BLOCK);
  if (!files)
    return false;
  MemZero(files, PLAYLIST_SLOTS * SLOT_BYTES);
  numfiles = 0;
  SoftVol = 1; // the defaults the app's start sets before it loads them
  loop = 0;
  randomplay = 0;
  return LoadParams() != 0;
}

std::vector<std::string> LoadedEntries() {
  std::vector<std::string> entries;
  for (int i = 0; files && i < numfiles; i++)
    entries.emplace_back(PlaylistSlot(i), strnlen(PlaylistSlot(i), SLOT_BYTES));
  return entries;
}

void ForgetSettings() {
  MemFree(files);
  StateLoad();
}

} // namespace

bool ReadSavedPlaylist(std::vector<std::string> *entries) {
  bool whole = LoadSettings();
  *entries = LoadedEntries();
  ForgetSettings();
  return whole;
}

bool WriteSavedPlaylist(const std::vector<std::string> &entries) {
  if (!LoadSettings()) {
    ForgetSettings();
    return false;
  }
  numfiles = 0;
  MemZero(files, PLAYLIST_SLOTS * SLOT_BYTES);
  for (const std::string &entry : entries) {
    if (numfiles >= PLAYLIST_SLOTS || entry.empty() || entry.size() >= SLOT_BYTES)
      continue;
    memcpy(PlaylistSlot(numfiles), entry.data(), entry.size());
    numfiles++;
  }
  std::vector<std::string> wanted = LoadedEntries();
  SaveParams();
  MemZero(files, PLAYLIST_SLOTS * SLOT_BYTES);
  bool saved = LoadParams() != 0 && LoadedEntries() == wanted;
  ForgetSettings();
  return saved;
}

std::string SettingsPhonePath() { return SettingsPath; }

bool SettingsSaveDue() { return SettingsRead != 0; }

PlayerView Player() {
  PlayerView view;
  view.playing = Playing != 0;
  view.paused = Paused != 0;
  view.entry = fromplaylist ? currentfile : -1;
  view.entries = numfiles;
  view.menuItems = MenuActive ? NumOfItems : 0;
  view.cursor = Selected;
  return view;
}

int PlaylistIndexOf(const std::string &phonePath) {
  for (int i = 0; files && i < numfiles; i++)
    if (host::SameName(std::string(PlaylistSlot(i), strnlen(PlaylistSlot(i), SLOT_BYTES)),
                       phonePath))
      return i;
  return -1;
}

bool ConversionRunning() { return Ripping > 0 || RipBusy(); }

void PlayedOnceWatch::NewTrack(int64_t now) {
  struct stat info;
  std::string host = host::ResolvePhonePath(track_);
  double bytes = !host.empty() && stat(host.c_str(), &info) == 0 ? (double)info.st_size : 0;
  double seconds = 0;
  std::string why;
  if (host.empty() || !Mp3Seconds(host, &seconds, &why))
    seconds = 0;
  double longest = std::max(seconds, bytes / kLowestBytesPerSecond);
  deadline_ = now + host::Seconds(longest + kTrackMarginSeconds);
}

void PlayedOnceWatch::Observe(int64_t now) {
  if (Done() || host::Unloaded())
    return;
  std::string track = filename ? std::string(filename, strnlen(filename, PATH_BYTES)) : "";
  if (track != track_ || deadline_ < 0) {
    track_ = track;
    NewTrack(now);
  }
  // The pump counts each track it ends (a key that picks another track is
  // not counted).
  if (ended_ >= 0 && TracksEnded != ended_) {
    if (!fromPlaylist_) {
      why_ = "played once";
      return;
    }
    playlistEnds_++;
    bool last = randomplay ? playlistEnds_ >= numfiles : entry_ >= numfiles - 1;
    if (last) {
      why_ = "the playlist has played once";
      return;
    }
    NewTrack(now);
  } else if (attended_ && (!Busy() || Paused)) {
    deadline_ = -1; // counted afresh once it plays again
  } else if (!Busy()) {
    why_ = "stopped";
    return;
  } else if (now > deadline_) {
    why_ = kOverdue;
    return;
  }
  ended_ = TracksEnded;
  entry_ = currentfile;
  fromPlaylist_ = fromplaylist;
  if (!fromplaylist)
    playlistEnds_ = 0;
}

} // namespace probe
} // namespace runtime
