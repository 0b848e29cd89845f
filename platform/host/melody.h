// Host-side control of the emulated melody player of the phone that is on:
// where its sound goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Brings the player to clock time `now`: every block whose turn has come is
// read from the image and played.
void MelodyAdvanceTo(int64_t now);
// Writes everything played from now on to a 16-bit mono 16 kHz WAV file;
// false (with the reason) when the file cannot be made a regular file with
// its header written.
bool RecordTo(const std::string &wavPath, std::string *error);
// Completes the header for what was written and closes the recording.
void StopRecording();
// Why the recording stopped early (a write that failed, a full disk), or ""
// while all went well; kept until the next RecordTo.
const std::string &RecordingError();
// Seconds of sound the recording holds.
double RecordedSeconds();
// Also hands every played sample to sink (the sound card in window mode).
void SetSoundSink(std::function<void(const int16_t *, size_t)> sink);
// Keeps what is played in memory for PlayedSamples and PlayedBlocks.
void CaptureSound(bool on);
// Every sample played since power-on, after the volume (for tests).
const std::vector<int16_t> &PlayedSamples();
// The 256-byte blocks played since power-on, in order (for tests).
const std::vector<std::vector<uint8_t>> &PlayedBlocks();
// Whether an image is playing.
bool MelodyPlaying();
int MelodyVolume();

} // namespace host
