// Test support for the files and texts around the player: settings files,
// the texts on screen, outside commands (ffmpeg's view of a WAV file among
// them) and MP3s made at test time. The signal work is in audio_check.h.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace support {

// The bytes of a settings file: the count, each path with its length and
// NUL, then the mode bytes given (loop, SoftVol, randomplay, Volume).
std::vector<uint8_t> SettingsFile(const std::vector<std::string> &paths,
                                  const std::vector<uint8_t> &modes);

// The texts the last redraw drew, as UTF-8.
std::vector<std::string> ScreenTexts();
bool ScreenShows(const std::string &text);

struct CommandResult {
  int status = -1; // exit status, or -1 when it did not exit normally
  std::string out, err;
};
// Runs a shell command line; stdout and stderr are kept apart.
CommandResult RunCommand(const std::string &command);
// Single-quoted for the shell.
std::string Quoted(const std::string &text);

// Runs the lyrnix executable with `arguments` (quoted as needed) as a user
// whose home folder is `home`, with no XDG folders set (nor the desktop's
// user-dirs.dirs outside `home`); a run that has not
// ended after `limitSeconds` is killed (status 124), so that a hang fails.
CommandResult RunLyrnixAt(const std::string &home, const std::string &arguments,
                          int limitSeconds = 120);

// Every file and folder under folder, as paths relative to it.
std::set<std::string> FolderTree(const std::string &folder);

// Runs the lyrnix executable headless and quiet on the file 4:\a.mp3: drive
// 0 is folder/d0, drive 4 is folder/d4 with a copy of `mp3` as a.mp3, and the
// keys come from `script`, written to folder/script.txt. `options` go into
// the call as given, e.g. " --record x.wav".
CommandResult RunKeyScript(const std::string &folder, const std::string &mp3,
                           const std::string &script, const std::string &options = "");

// Takes every write permission away from a folder, as a write-protected
// folder has none.
void LockFolder(const std::string &folder);

// Decodes a WAV file with ffmpeg (-v warning) into 16-bit samples. Returns
// what ffmpeg said beyond what it says of every mono IMA ADPCM WAV file, its
// own included (this ffmpeg always notes the channel layout it guessed and
// the several blocks in a packet); "" when it had nothing to say.
std::string FfmpegComplaints(const std::string &wavPath, std::vector<int16_t> *samples);

// Makes folder/name (an MP3 made by lame from a sox signal) and its reference
// decode beside it, as the fixtures have theirs. `synth` is what follows
// "sox -n -r RATE -c CHANNELS out.wav synth SECONDS".
std::string MakeMp3(const std::string &folder, const std::string &name, int rate, int channels,
                    double seconds, const std::string &synth,
                    const std::string &lameOptions = "-b 128");

} // namespace support
