// Emulates the phone's screen and the firmware's drawing operations: text,
// rounded frames and PNG pictures land in a 132 x 176 RGB framebuffer, by
// the raster, the text layout and the pictures of display_parts.h, and each
// call goes into the draw log. Differences from the phone: the palette is
// our own; the flags of DrawRoundFrame are only recorded. The pixels are worked out only when
// someone looks: each call is kept, with all it needs as it stood when made, and the calls are
// rasterized in order when the framebuffer is read (the window's next present, a screenshot, a
// test). A headless run, which redraws far more often than anyone looks,
// thus spends nothing on frames nobody sees; every picture is the same.
#include "platform/host/display.h"

#include "platform/host/display_parts.h"
#include "platform/host/phone.h"

#include <algorithm>
#include <cstring>

namespace {

using host::Box;
using host::Display;
using host::kMaxPending;
using host::kScreenHeight;
using host::kScreenWidth;
using host::Pending;
using host::Picture;
using host::Rgba;

// Red, green, blue, alpha. 4, 9 and 15 are the accent the skin is drawn
// around; 20 and 21 are half-transparent veils.
const unsigned char kPalette[][4] = {
    {255, 255, 255, 255}, // 0 white
    {0, 0, 0, 255},       // 1 black
    {230, 50, 50, 255},   // 2 red
    {60, 200, 90, 255},   // 3 green
    {70, 210, 255, 255},  // 4 accent
    {255, 220, 60, 255},  // 5 yellow
    {220, 80, 200, 255},  // 6 magenta
    {60, 110, 230, 255},  // 7 blue
    {255, 150, 40, 255},  // 8 orange
    {20, 95, 140, 255},   // 9 cursor bar frame
    {64, 64, 64, 255},    // 10 dark grey
    {128, 128, 128, 255}, // 11 grey
    {192, 192, 192, 255}, // 12 light grey
    {140, 20, 20, 255},   // 13 dark red
    {20, 110, 50, 255},   // 14 dark green
    {35, 140, 200, 255},  // 15 cursor bar fill
    {20, 40, 110, 255},   // 16 dark blue
    {130, 80, 30, 255},   // 17 brown
    {255, 245, 180, 255}, // 18 pale yellow
    {180, 220, 255, 255}, // 19 pale blue
    {0, 0, 0, 128},       // 20 black veil
    {255, 255, 255, 128}, // 21 white veil
    {0, 150, 150, 255},   // 22 teal
    {120, 70, 200, 255},  // 23 violet
    {255, 150, 190, 255}, // 24 pink
    {140, 140, 40, 255},  // 25 olive
    {12, 18, 40, 255},    // 26 navy
    {30, 34, 42, 255},    // 27 charcoal
    {70, 80, 100, 255},   // 28 slate
    {215, 220, 228, 255}, // 29 silver
    {230, 190, 70, 255},  // 30 gold
    {170, 240, 180, 255}, // 31 pale green
    {0, 0, 0, 0},         // 32 transparent
};
constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];
constexpr int kTransparent = 32;

const char *PaletteEntry(int index) { return reinterpret_cast<const char *>(kPalette[index]); }

void Rasterize(Display &d) {
  for (const Pending &call : d.pending) {
    switch (call.kind) {
    case Pending::Kind::Text:
      RenderText(d.pixels.data(), d.fonts, call.text, call.box, call.font, call.attributes,
                 call.pen, call.brush);
      break;
    case Pending::Kind::Frame:
      RenderFrame(d.pixels.data(), call.box, call.xRadius, call.yRadius, call.pen, call.brush);
      break;
    case Pending::Kind::Picture:
      RenderPicture(d.pixels.data(), *call.picture, call.box.x1, call.box.y1);
      break;
    }
  }
  d.pending.clear();
}

// Whether a call hides every pixel of the screen (an opaque picture over it
// all), so that nothing drawn before it can show.
bool CoversScreen(const Pending &call) {
  const Picture *picture = call.picture.get();
  return call.kind == Pending::Kind::Picture && picture->opaque && call.box.x1 <= 0 &&
         call.box.y1 <= 0 && call.box.x1 + picture->width >= kScreenWidth &&
         call.box.y1 + picture->height >= kScreenHeight;
}

void Defer(Display &d, Pending call) {
  if (CoversScreen(call)) {
    d.pending.clear();
  }
  d.pending.push_back(std::move(call));
  if (d.pending.size() >= kMaxPending) {
    Rasterize(d);
  }
}

} // namespace

namespace host {

int PaletteIndexOf(const char *colour) {
  const char *first = PaletteEntry(0);
  const char *end = first + sizeof kPalette;
  std::less<const char *> before;
  if (colour == nullptr || before(colour, first) || !before(colour, end)) {
    return -1;
  }
  const auto offset = colour - first;
  return offset % 4 == 0 ? static_cast<int>(offset / 4) : -1;
}

Rgba ColourOf(const char *colour) {
  if (colour == nullptr) {
    return Rgba{};
  }
  Rgba rgba;
  std::memcpy(rgba.data(), colour, 4);
  return rgba;
}

} // namespace host

const char *PaletteColour(s32 index) {
  return PaletteEntry(index >= 0 && index < kPaletteSize ? index : kTransparent);
}

void DrawText(const WSHDR *text, s32 x1, s32 y1, s32 x2, s32 y2, s32 font, s32 attributes,
              const char *pen, const char *brush) {
  Pending call(Pending::Kind::Text, Box{x1, y1, x2, y2});
  call.text = host::DecodeUtf16(text);
  host::DrawRecord record = host::LogRecord("text", x1, y1, x2, y2, pen, brush);
  record.text = host::EncodeUtf8(call.text);
  record.font = call.font = font;
  record.attributes = call.attributes = attributes;
  call.pen = record.pen;
  call.brush = record.brush;
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  Defer(d, std::move(call));
  d.log.push_back(std::move(record));
}

void DrawRoundFrame(s32 x1, s32 y1, s32 x2, s32 y2, s32 xRadius, s32 yRadius, s32 flags,
                    const char *pen, const char *brush) {
  host::DrawRecord record = host::LogRecord("frame", x1, y1, x2, y2, pen, brush);
  record.xRadius = xRadius;
  record.yRadius = yRadius;
  record.flags = flags;
  Pending call(Pending::Kind::Frame, Box{x1, y1, x2, y2});
  call.xRadius = xRadius;
  call.yRadius = yRadius;
  call.pen = record.pen;
  call.brush = record.brush;
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  Defer(d, std::move(call));
  d.log.push_back(std::move(record));
}

void DrawPicture(s32 x, s32 y, const char *path) {
  Display &d = host::TheDisplay();
  host::PictureResolver resolver;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    resolver = d.resolver;
  }
  // The resolver belongs to the files emulation and may take its own locks,
  // so it runs outside the display's.
  const std::string phonePath = path != nullptr ? path : "";
  const std::string hostPath = path == nullptr ? std::string()
                               : resolver      ? resolver(path)
                                               : phonePath;
  host::DrawRecord record = host::LogRecord("picture", x, y, x, y, nullptr, nullptr);
  record.path = phonePath;
  std::lock_guard<std::mutex> lock(d.mutex);
  std::shared_ptr<const Picture> picture = PictureAt(d.pictures, hostPath);
  if (picture != nullptr && !picture->rgba.empty()) {
    record.width = picture->width;
    record.height = picture->height;
    Pending call(Pending::Kind::Picture, Box{x, y, x, y});
    call.picture = std::move(picture);
    Defer(d, std::move(call));
  }
  d.log.push_back(std::move(record));
}

namespace host {

Part<Display> MakeDisplay() { return Part<Display>(new Display); }

void PartEnd::operator()(Display *part) const { delete part; }

Display &TheDisplay() { return *thePhone->display; }

const uint8_t *Framebuffer() {
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  Rasterize(d);
  return d.pixels.data();
}

std::vector<uint8_t> FramebufferCopy() {
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  Rasterize(d);
  return d.pixels;
}

void DisplayReset() {
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::fill(d.pixels.begin(), d.pixels.end(), 0);
  d.pending.clear();
  d.log.clear();
}

int TextWidth(const std::string &utf8, int font) {
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  return LineWidth(d.fonts, utf8, font);
}

PictureResolver SetPictureResolver(PictureResolver resolver) {
  Display &d = host::TheDisplay();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::swap(d.resolver, resolver);
  return resolver;
}

} // namespace host
