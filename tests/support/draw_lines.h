// Test support: the drawing calls of a redraw as lines of text, so that a
// whole redraw compares as a list and a mismatch shows which call differs.
#pragma once

#include "platform/host/display.h"

#include <string>
#include <vector>

namespace support {

// One drawing call as a line.
std::string Describe(const host::DrawRecord &record);
std::vector<std::string> Describe(const std::vector<host::DrawRecord> &log);

// The line of the call that draws the picture at `path` with its top-left
// corner at x, y.
std::string Picture(const std::string &path, int x, int y);
// The line of the call that draws `text` into a rectangle.
std::string Text(const std::string &text, int x1, int y1, int x2, int y2, int font, int attributes,
                 int pen, int brush);
// The line of the call that draws a frame with round corners of `radius`.
std::string Frame(int x1, int y1, int x2, int y2, int radius, int pen, int brush);

// Redraws the screen now and returns the calls the redraw made.
std::vector<host::DrawRecord> Redraw();

} // namespace support
