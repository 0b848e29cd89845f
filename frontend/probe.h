// The one place the front end looks into the app: what the player screen
// shows, whether anything still plays or converts, the conversion's progress,
// the saved playlist, and whether the launched file has played once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frontend {
namespace probe {

// What the player screen shows, as one line; `state` replaces the state word
// (playing, paused, stopped, ...) when given.
std::string StatusLine(double seconds, const char *state = nullptr);

// Whether the app plays, still sounds, converts or shows the conversion set-up.
bool Busy();
// Whether the app's MP3 source found a frame it can play in the file it
// opened last (the stream's format is known).
bool StreamFound();

// The lengths in seconds the conversion set-up offers.
extern const int kShortestConversion, kLongestConversion;

// The conversion: its length in the set-up view (0 when not shown), and while
// it runs the seconds it was started with and the seconds still to write.
int ConversionLength();
struct Conversion {
  int total = 0;
  int left = 0;
  bool underWay = false; // shown in the set-up view, queued or running
};
Conversion ConversionState();
// Forgets the last conversion's outcome; then whether a conversion since
// wrote its file whole.
void ForgetConversionOutcome();
bool ConversionComplete();

// The playlist in the settings file, read by the app's own loader, and its
// first entry ("" when it has none). The app's state is as loaded afterwards.
std::vector<std::string> SavedPlaylist();
std::string SavedFirstEntry();
// Writes the settings file now, as the app writes it when it closes (only
// when it read the settings at its start). For a face that may go away
// without closing the app first: a web page being left.
void SaveSettingsNow();
// The phone path of the file the app plays or converts, or "".
std::string CurrentFile();

// Watches a run for the launched file (or, when it plays from the playlist,
// its last entry) to have played once, repeat or not. Fed every move of the
// clock, it sees each end of a track: the pump's silent refills after the
// source ran dry, then their count started again with the next track asked
// for or playback stopped. A file that cannot be opened ends the same way. The watch also ends when
// nothing plays any more, and when a track outlasts what its size could hold.
class PlayedOnceWatch {
public:
  // Why a watch ends when a track outlasts the longest its file could play.
  static constexpr const char *kOverdue = "did not end within the longest its file can last";

  void Observe(int64_t now);
  bool Done() const { return !why_.empty(); }
  // What ended the run, for the status line: "played once", ...
  const std::string &Why() const { return why_; }

private:
  void NewTrack(int64_t now);
  std::string why_;
  std::string track_; // the file playing, by its phone path
  int64_t deadline_ = -1;
  bool tail_ = false;     // at the last look the source had run dry
  int silentRefills_ = 0; // and the pump had refilled this often since
  int entry_ = 0;         // the playlist entry at the last look
  bool fromPlaylist_ = false;
  int playlistEnds_ = 0; // tracks ended since playing from the playlist
};

} // namespace probe
} // namespace frontend
