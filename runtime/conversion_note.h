// What a conversion did, in the one line both faces give the user: the
// window's side panel and `lyrnix convert` on a terminal.
#pragma once

#include <string>

namespace runtime {

// "Saved NAME.mp3.wav (30 s)" for the converted file at `wavHostPath`, the
// seconds as its header counts them; or, when it was not written whole,
// "Nothing saved: " and why (WhyNotWritten).
std::string ConversionNote(const std::string &wavHostPath, bool complete, int writeError = 0);

// Why the converted file at `wavHostPath` was not written, in a sentence
// that names it, from the host's error of the write that failed
// (`writeError`, as host::LastWriteError gives it; ENOSPC: "the drive of
// NAME.mp3.wav is full") and what the host shows ("NAME.mp3.wav is a
// folder").
std::string WhyNotWritten(const std::string &wavHostPath, int writeError);

} // namespace runtime
