// The one place the front end looks into the app: what the player screen
// shows, whether anything still plays or converts, the conversion's progress,
// the saved playlist, and whether the launched file has played once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {
namespace probe {

// What the player screen shows, as one line; `state` replaces the state word
// (playing, paused, stopped, ...) when given.
std::string StatusLine(double seconds, const char *state = nullptr);

// Whether the app plays, still sounds, converts or shows the conversion set-up.
bool Busy();
// Whether the app's MP3 source found a frame it can play in the file it
// opened last (the stream's format is known).
bool StreamFound();

// The main menu's rows the front end walks to with the phone's keys: the
// playlist and the conversion, as the app's menu orders them.
extern const int kPlaylistRow, kConvertRow;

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

// The saved playlist, on a phone that is on with no app loaded: read and
// written by the app's own loader and saver, so that it is what the app
// reads at its start. The app's state is as loaded afterwards.
//
// The playlist's slots.
extern const int kPlaylistSlots;
// The entries of the settings file; false when a settings file is there that
// cannot be read whole (a save would lose what was not read).
bool ReadSavedPlaylist(std::vector<std::string> *entries);
// Saves `entries` (the first kPlaylistSlots) as the playlist, the modes as
// they are saved; whether the settings file now holds them.
bool WriteSavedPlaylist(const std::vector<std::string> &entries);
// The settings file's phone path.
std::string SettingsPhonePath();
// Whether the app, once it has closed, meant to save its settings (it read
// them whole at its start).
bool SettingsSaveDue();

// The player as the playlist screen leaves it: stopped or playing, which
// playlist entry (-1 when it plays a launched file), the playlist's length,
// and the menu shown (0 items when none) with the item under its cursor.
struct PlayerView {
  bool playing = false;
  bool paused = false;
  int entry = -1;
  int entries = 0;
  int menuItems = 0;
  int cursor = 0;
};
PlayerView Player();
// The index of `phonePath` in the loaded app's playlist (names match
// whatever their case, as on the drives), or -1.
int PlaylistIndexOf(const std::string &phonePath);
// Whether a conversion has begun (queued or running): until it ends, the
// red key cannot close the app.
bool ConversionRunning();

// Watches conversions: fed after every redraw (the conversion redraws as it
// starts, after every second it writes and as it ends), it tells once of
// each conversion that was started and has ended.
class ConversionWatch {
public:
  // True once when a conversion has ended since the last look; then the
  // phone path of the file it was to write and whether it wrote it whole.
  bool Ended(std::string *wavPath, bool *complete);

private:
  bool started_ = false;
  std::string wavPath_;
};

// Writes the settings file now, as the app writes it when it closes (only
// when it read the settings at its start). For a face that may go away
// without closing the app first: a web page being left.
void SaveSettingsNow();
// The phone path of the file the app plays or converts, or "".
std::string CurrentFile();

// The player's transport, for the desktop's media controls.
struct Transport {
  // The app's player view is in front and takes the transport keys (no
  // menu, no conversion set-up or conversion).
  bool playerView = false;
  bool playing = false;
  bool paused = false;
  int volume = 0;            // the phone's step, 0 to kLoudest
  bool fromPlaylist = false; // previous and next move through the playlist
  double seconds = 0;        // into the file playing
};
extern const int kLoudest;
Transport TransportState();

// Watches a run for the launched file (or, when it plays from the playlist,
// its last entry) to have played once, repeat or not. Fed every move of the
// clock, it sees each end of a track by the pump's own count of the tracks
// it ended (a file that cannot be opened ends the same way). The watch also
// ends when nothing plays any more, and when a track outlasts what its size
// could hold.
class PlayedOnceWatch {
public:
  // Attended: someone at the keys (a window) may stop or pause playback;
  // neither ends the watch nor counts against the track's time.
  explicit PlayedOnceWatch(bool attended = false) : attended_(attended) {}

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
  long long ended_ = -1; // the pump's count of ended tracks at the last look
  int entry_ = 0;        // the playlist entry at the last look
  bool fromPlaylist_ = false;
  int playlistEnds_ = 0; // tracks ended since playing from the playlist
  bool attended_;
};

} // namespace probe
} // namespace runtime
