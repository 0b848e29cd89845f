// The draw log of the emulated screen: every drawing call as the program
// made it, kept from the start of each redraw so that tests can check what
// the application asked for, whatever the pixels show.
#include "platform/host/display_parts.h"

#include "platform/host/text.h"

#include <sstream>

namespace host {

std::string EncodeUtf8(const std::u32string &text) {
  std::string out;
  for (char32_t c : text)
    AppendUtf8(out, c);
  return out;
}

DrawRecord LogRecord(const char *op, int x1, int y1, int x2, int y2, const char *pen,
                     const char *brush) {
  DrawRecord record;
  record.op = op;
  record.x1 = x1;
  record.y1 = y1;
  record.x2 = x2;
  record.y2 = y2;
  record.pen = ColourOf(pen);
  record.brush = ColourOf(brush);
  record.penIndex = PaletteIndexOf(pen);
  record.brushIndex = PaletteIndexOf(brush);
  return record;
}

void BeginFrameLog() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.log.clear();
}

std::vector<DrawRecord> FrameLog() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.log;
}

std::string DescribeDraw(const DrawRecord &r) {
  std::ostringstream out;
  if (r.op == "picture") {
    out << "picture " << r.path << " at " << r.x1 << "," << r.y1;
    return out.str();
  }
  if (r.op == "text")
    out << "text \"" << r.text << "\" ";
  else
    out << r.op << " ";
  out << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
  if (r.op == "text")
    out << " font " << r.font << " attr " << r.attributes;
  else
    out << " radii " << r.xRadius << "," << r.yRadius << " flags " << r.flags;
  out << " pen " << r.penIndex << " brush " << r.brushIndex;
  return out.str();
}

} // namespace host
