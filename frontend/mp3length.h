// The length of an MP3 file, worked out on the host from its frames (every
// frame is counted, so a VBR file's length is exact).
#pragma once

#include <string>

namespace frontend {

// The seconds of audio in the MPEG Layer III stream at path, without the
// encoder's delay and padding when the file says how much they are. False,
// with the reason, when the file holds no Layer III frame.
bool Mp3Seconds(const std::string &path, double *seconds, std::string *why);

} // namespace frontend
