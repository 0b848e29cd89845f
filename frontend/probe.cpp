#include "frontend/probe.h"

#include "app/settings.h"
#include "app/state.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "rip/rip.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace frontend {
namespace probe {

using namespace lyrnix;

namespace {

// The lowest bit rate of Layer III (8 kbit/s) is 1000 bytes a second: no
// track lasts longer than its size at that rate, plus the pump's silent tail
// and a margin.
const double kLowestBytesPerSecond = 1000;
const double kTrackMarginSeconds = 30;

} // namespace

const int kShortestConversion = RIP_SHORTEST, kLongestConversion = RIP_LONGEST;

std::string StatusLine(double seconds, const char *state) {
  char line[512];
  if (!state)
    state = Ripping    ? "converting"
            : RipLen   ? "conversion set-up"
            : !Playing ? "stopped"
            : Paused   ? "paused"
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

std::vector<std::string> SavedPlaylist() {
  std::vector<std::string> entries;
  files = (char *)MemAlloc(PLAYLIST_BLOCK);
  if (!files)
    return entries;
  MemZero(files, PLAYLIST_SLOTS * SLOT_BYTES);
  numfiles = 0;
  LoadParams();
  for (int i = 0; i < numfiles; i++)
    entries.push_back(std::string(PlaylistSlot(i), strnlen(PlaylistSlot(i), SLOT_BYTES)));
  MemFree(files);
  StateLoad();
  return entries;
}

std::string SavedFirstEntry() {
  std::vector<std::string> entries = SavedPlaylist();
  return entries.empty() ? "" : entries[0];
}

void SaveSettingsNow() {
  if (SettingsRead && files)
    SaveParams();
}

std::string CurrentFile() {
  return filename ? std::string(filename, strnlen(filename, PATH_BYTES)) : "";
}

void PlayedOnceWatch::NewTrack(int64_t now) {
  struct stat info;
  std::string host = host::ResolvePhonePath(track_);
  double bytes = !host.empty() && stat(host.c_str(), &info) == 0 ? (double)info.st_size : 0;
  deadline_ = now + host::Seconds(bytes / kLowestBytesPerSecond + kTrackMarginSeconds);
}

void PlayedOnceWatch::Observe(int64_t now) {
  if (Done() || host::Unloaded())
    return;
  std::string track = filename ? std::string(filename, strnlen(filename, PATH_BYTES)) : "";
  if (track != track_ || deadline_ < 0) {
    track_ = track;
    NewTrack(now);
  }
  // The pump ends a track after some silent refills of a source run dry: it
  // starts their count again and asks for the next track or stops. (A key
  // that picks another track leaves the count alone.)
  if (tail_ && silentRefills_ > 0 && offcount == 0 && (!Playing || newfile)) {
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
  } else if (!Busy()) {
    why_ = "stopped";
    return;
  } else if (now > deadline_) {
    why_ = kOverdue;
    return;
  }
  tail_ = Playing && !PlayMp3;
  silentRefills_ = offcount;
  entry_ = currentfile;
  fromPlaylist_ = fromplaylist;
  if (!fromplaylist)
    playlistEnds_ = 0;
}

} // namespace probe
} // namespace frontend
