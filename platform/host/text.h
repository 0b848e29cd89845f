// Host-side helpers for the firmware's wide strings and UTF-8.
#pragma once

#include "platform/firmware.h"

#include <string>

namespace host {

// Where the screen's, the front's and the panel's fonts (DejaVu Sans) are;
// the page puts its own copies there.
extern const char kFontFolder[];

// Appends one character as UTF-8.
void AppendUtf8(std::string &out, char32_t c);
// The characters of ws as UTF-8.
std::string WsToUtf8(const WSHDR *ws);
// The characters of a UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::u32string Utf8Characters(const std::string &utf8);

} // namespace host
