/*
 * Turns drawing calls into text lines through host::DescribeDraw, and builds the line that a
 * picture, text or frame call would give by filling a host::DrawRecord the same way. Expected and
 * recorded calls therefore pass through one formatter and compare as plain strings. Redraw draws
 * the screen at once and hands back the frame log.
 */
#include "support/draw_lines.h"

#include "platform/firmware.h"

namespace support {

std::string Describe(const host::DrawRecord &r) { return host::DescribeDraw(r); }

std::vector<std::string> Describe(const std::vector<host::DrawRecord> &log) {
  std::vector<std::string> lines;
  for (auto &record : log)
    lines.push_back(Describe(record));
  return lines;
}

std::string Picture(const std::string &path, int x, int y) {
  host::DrawRecord r;
  r.op = "picture";
  r.path = path;
  // A picture call carries only its top-left corner; x2 and y2 stay as the record has them.
  r.x1 = x, r.y1 = y;
  return Describe(r);
}

std::string Text(const std::string &text, int x1, int y1, int x2, int y2, int font, int attributes,
                 int pen, int brush) {
  host::DrawRecord r;
  r.op = "text";
  r.text = text;
  r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
  r.font = font, r.attributes = attributes;
  r.penIndex = pen, r.brushIndex = brush;
  return Describe(r);
}

std::string Frame(int x1, int y1, int x2, int y2, int radius, int pen, int brush) {
  host::DrawRecord r;
  r.op = "frame";
  r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
  // One radius serves both axes of the corners.
  r.xRadius = r.yRadius = radius;
  r.penIndex = pen, r.brushIndex = brush;
  return Describe(r);
}

std::vector<host::DrawRecord> Redraw() {
  RedrawNow();
  return host::FrameLog();
}

} // namespace support
