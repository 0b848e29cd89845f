// The draw log of the emulated screen: every drawing call as the program
// made it, kept from the start of each redraw so that tests can check what
// the application asked for, whatever the pixels show.
#include "platform/host/display_parts.h"

#include "platform/host/text.h"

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

} // namespace host
