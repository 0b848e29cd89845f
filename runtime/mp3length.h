// Whether an MP3 file can play, and its length, worked out on the host from
// its frames (every frame is counted, so a VBR file's length is exact).
#pragma once

#include <string>

namespace runtime {

// Whether the file at path holds audio the player can play, the one check
// that playing, the page and `lyrnix convert` make before a launch: true when
// the app's MP3 source finds a frame to start the stream with, looking where
// and as it looks (past the ID3v2 tags, within its input buffer's first
// fill). Then `seconds` gets the seconds of audio in it, without the
// encoder's delay and padding when the file says how much they are: junk
// between frames is searched through, and where the frames cannot be
// followed to the end, the rest is estimated at the rate of those read.
// False, with the reason, when the player finds no frame.
bool Mp3Seconds(const std::string &path, double *seconds, std::string *why);

} // namespace runtime
