// What a conversion did, in the one line both faces give the user: the
// window's side panel and `lyrnix convert` on a terminal.
#pragma once

#include <string>

namespace frontend {

// "Saved NAME.mp3.wav (30 s)" for the converted file at `wavHostPath`, the
// seconds as its header counts them; or, when it was not written whole,
// "Nothing saved: " and why, as far as the host shows ("NAME.mp3.wav is a
// folder").
std::string ConversionNote(const std::string &wavHostPath, bool complete);

} // namespace frontend
