// The emulated display's four jobs, each in a file of its own: the raster
// (raster.cpp), text laid out with FreeType (text_layout.cpp), pictures and
// screenshots as PNG (pictures.cpp) and the draw log (draw_log.cpp).
// display.cpp holds the display part of the phone and the firmware's drawing
// operations that use them. Private to the emulation.
#pragma once

#include "platform/firmware.h"
#include "platform/host/display.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/types.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

// ---------------------------------------------------------------- raster

// An inclusive rectangle; empty when x2 < x1 or y2 < y1.
struct Box {
  long long x1, y1, x2, y2;
  bool Empty() const { return x2 < x1 || y2 < y1; }
};

inline Box Intersect(const Box &a, const Box &b) {
  return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

constexpr Box kScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// Blends colour over the pixel at x, y of the framebuffer `pixels` with the
// given coverage (0..255).
void Blend(uint8_t *pixels, long long x, long long y, const Rgba &colour, unsigned coverage);

// Coverage values over a rectangle of the screen.
struct Layer {
  Box box;
  std::vector<uint8_t> alpha;

  explicit Layer(const Box &b)
      : box(b), alpha(b.Empty() ? 0 : (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1)) {}
  bool Holds(long long x, long long y) const {
    return x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2;
  }
  uint8_t &At(long long x, long long y) {
    return alpha[(y - box.y1) * (box.x2 - box.x1 + 1) + (x - box.x1)];
  }
  uint8_t Get(long long x, long long y) const {
    return Holds(x, y) ? alpha[(y - box.y1) * (box.x2 - box.x1 + 1) + (x - box.x1)] : 0;
  }
};

// Blends colour over the clip with the layer's coverage.
void PaintLayer(uint8_t *pixels, const Layer &layer, const Box &clip, const Rgba &colour);
// The layer grown by one pixel in all eight directions: the text's outline.
Layer Dilate(const Layer &ink);

// A frame with elliptic corners: pen on the border, brush inside.
void RenderFrame(uint8_t *pixels, const Box &box, long long xRadius, long long yRadius,
                 const Rgba &pen, const Rgba &brush);

struct Picture {
  timespec mtime{};
  off_t size = 0;
  int width = 0, height = 0;
  bool opaque = false; // every pixel's alpha is 255
  std::vector<uint8_t> rgba;
};

// Blends a picture with its top left corner at x, y.
void RenderPicture(uint8_t *pixels, const Picture &picture, long long x, long long y);

// ---------------------------------------------------------------- text layout

struct Glyph {
  int left = 0, top = 0, width = 0, rows = 0;
  long advance = 0; // 26.6 fixed point
  std::vector<uint8_t> alpha;
};

struct Face {
  FT_Face face = nullptr;
  bool tried = false;
  int ascent = 0, descent = 0, lineHeight = 0;
  std::unordered_map<char32_t, Glyph> glyphs;
};

constexpr int kStyleCount = 3;

// The faces of the firmware's fonts, each loaded on first use.
struct Fonts {
  FT_Library library = nullptr;
  Face faces[kStyleCount];
  ~Fonts();
};

// The characters of a wide string (pairs of UTF-16 surrogates joined).
std::u32string DecodeUtf16(const WSHDR *ws);
// Lays text out in its rectangle in a firmware font and draws it.
void RenderText(uint8_t *pixels, Fonts &fonts, const std::u32string &text, const Box &box, int font,
                int attributes, const Rgba &pen, const Rgba &brush);
// The width in pixels of one line of UTF-8 text; 0 when the font is missing.
int LineWidth(Fonts &fonts, const std::string &utf8, int font);

// ---------------------------------------------------------------- pictures

// Decoded pictures by host path.
using PictureCache = std::map<std::string, std::shared_ptr<const Picture>>;
// The decoded picture at path, decoded again whenever the file changes;
// null when there is no such file. An undecodable file gives an empty one.
// A picture replaced in the cache lives on in the calls that drew it.
std::shared_ptr<const Picture> PictureAt(PictureCache &cache, const std::string &path);

// ---------------------------------------------------------------- draw log

// The characters as UTF-8.
std::string EncodeUtf8(const std::u32string &text);
// The log's record of a call, its colours as given (pen and brush may be
// null, or point into the palette).
DrawRecord LogRecord(const char *op, int x1, int y1, int x2, int y2, const char *pen,
                     const char *brush);
// The colour a colour pointer names (transparent for null), and its palette
// index or -1 (display.cpp keeps the palette).
Rgba ColourOf(const char *colour);
int PaletteIndexOf(const char *colour);

// ---------------------------------------------------------------- the part

// A drawing call waiting to be rasterized.
struct Pending {
  enum class Kind { Text, Frame, Picture };
  Pending(Kind k, const Box &b) : kind(k), box(b) {}
  Kind kind;
  Box box; // a picture: its top left corner in x1, y1
  std::u32string text;
  int font = 0, attributes = 0;
  long long xRadius = 0, yRadius = 0;
  Rgba pen{}, brush{};
  std::shared_ptr<const Picture> picture; // the picture as it was when drawn
};

// More calls than a screen's redraw makes are rasterized at once, so that the
// list stays short whatever the program draws.
constexpr size_t kMaxPending = 512;

struct Display {
  std::mutex mutex; // the window's thread reads the pixels
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenStride * kScreenHeight);
  std::vector<Pending> pending; // drawn since the pixels were last worked out
  std::vector<DrawRecord> log;
  PictureResolver resolver;
  Fonts fonts;
  PictureCache pictures;
};

// The display of the phone that is on.
Display &TheDisplay();

} // namespace host
