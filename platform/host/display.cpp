// Emulates the phone's screen and the firmware's drawing operations: text,
// rounded frames and PNG pictures land in a 132 x 176 RGB framebuffer.
// Differences from the phone: glyphs come from DejaVu Sans through FreeType,
// anti-aliased; the large name font wraps at word boundaries and ends a text
// that does not fit with an ellipsis; the flags of DrawRoundFrame are only
// recorded; pictures are decoded with libpng and cached by file and time.
// The pixels are worked out only when someone looks: each call is kept, with
// all it needs as it stood when made, and the calls are rasterized in order
// when the framebuffer is read (the window's next present, a screenshot, a
// test). A headless run, which redraws far more often than anyone looks,
// thus spends nothing on frames nobody sees; every picture is the same.
#include "platform/host/display.h"

#include "platform/firmware.h"
#include "platform/host/drives.h"
#include "platform/host/phone.h"

#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

using host::kScreenHeight;
using host::kScreenStride;
using host::kScreenWidth;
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

// The palette index of a colour pointer, or -1 when it points elsewhere.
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

// An inclusive rectangle; empty when x2 < x1 or y2 < y1.
struct Box {
  long long x1, y1, x2, y2;
  bool Empty() const { return x2 < x1 || y2 < y1; }
};

Box Intersect(const Box &a, const Box &b) {
  return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

constexpr Box kScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// Styles of the firmware's font numbers: 3 for soft keys and the time (a
// 16-px line), 8 for the name line, all others like the 14-px menu rows.
// The small and the row style match today; apart, either can be tuned alone.
struct FontStyle {
  const char *file;
  int pixels;
  bool wraps;
};
const FontStyle kFontStyles[] = {
    {"DejaVuSans.ttf", 11, false},     // small
    {"DejaVuSans.ttf", 11, false},     // rows
    {"DejaVuSans-Bold.ttf", 13, true}, // name
};
constexpr int kStyleCount = sizeof kFontStyles / sizeof kFontStyles[0];
const char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";

int StyleOf(int font) {
  switch (font) {
  case 3:
    return 0;
  case 8:
    return 2;
  default:
    return 1;
  }
}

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

struct Picture {
  timespec mtime{};
  off_t size = 0;
  int width = 0, height = 0;
  bool opaque = false; // every pixel's alpha is 255
  std::vector<uint8_t> rgba;
};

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

} // namespace

namespace host {

struct Display {
  std::mutex mutex;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenStride * kScreenHeight);
  std::vector<Pending> pending; // drawn since the pixels were last worked out
  std::vector<host::DrawRecord> log;
  host::PictureResolver resolver;
  FT_Library library = nullptr;
  Face faces[kStyleCount];
  std::map<std::string, std::shared_ptr<const Picture>> pictures;

  ~Display() {
    for (Face &face : faces) {
      if (face.face != nullptr) {
        FT_Done_Face(face.face);
      }
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }
};

Part<Display> MakeDisplay() { return Part<Display>(new Display); }

void PartEnd::operator()(Display *part) const { delete part; }

} // namespace host

namespace {

using host::Display;

// The display of the phone that is on.
Display &State() { return *host::thePhone->display; }

// ---------------------------------------------------------------- pixels

// Blends colour over the pixel with the given coverage (0..255).
void Blend(Display &d, long long x, long long y, const Rgba &colour, unsigned coverage) {
  const unsigned alpha = (colour[3] * coverage + 127) / 255;
  if (alpha == 0) {
    return;
  }
  uint8_t *p = &d.pixels[y * kScreenStride + x * 3];
  for (int i = 0; i < 3; ++i) {
    p[i] = static_cast<uint8_t>((colour[i] * alpha + p[i] * (255 - alpha) + 127) / 255);
  }
}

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

void PaintLayer(Display &d, const Layer &layer, const Box &clip, const Rgba &colour) {
  for (long long y = clip.y1; y <= clip.y2; ++y) {
    for (long long x = clip.x1; x <= clip.x2; ++x) {
      Blend(d, x, y, colour, layer.Get(x, y));
    }
  }
}

// The layer grown by one pixel in all eight directions: the text's outline.
Layer Dilate(const Layer &ink) {
  Layer grown(ink.box);
  for (long long y = ink.box.y1; y <= ink.box.y2; ++y) {
    for (long long x = ink.box.x1; x <= ink.box.x2; ++x) {
      uint8_t most = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          most = std::max(most, ink.Get(x + dx, y + dy));
        }
      }
      grown.At(x, y) = most;
    }
  }
  return grown;
}

// ---------------------------------------------------------------- text

std::u32string DecodeUtf16(const WSHDR *ws) {
  std::u32string text;
  if (ws == nullptr || ws->wsbody == nullptr) {
    return text;
  }
  const u16 *units = ws->wsbody + 1;
  const u32 length = ws->wsbody[0];
  for (u32 i = 0; i < length; ++i) {
    const char32_t unit = units[i];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    if (high && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      text.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      text.push_back(0xFFFD);
    } else {
      text.push_back(unit);
    }
  }
  return text;
}

std::string EncodeUtf8(const std::u32string &text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 to characters; a byte that starts no valid sequence stands for itself.
std::u32string DecodeUtf8(const std::string &utf8) {
  std::u32string text;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    size_t n = 1;
    for (; n <= static_cast<size_t>(extra) && i + n < utf8.size() &&
           (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80;
         ++n) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + n]) & 0x3F);
    }
    if (n != static_cast<size_t>(extra) + 1) {
      c = lead, n = 1;
    }
    text.push_back(c);
    i += n;
  }
  return text;
}

const Glyph &GlyphOf(Face &face, char32_t c) {
  auto found = face.glyphs.find(c);
  if (found != face.glyphs.end()) {
    return found->second;
  }
  Glyph &glyph = face.glyphs[c];
  // Control characters take no room; anything the font lacks shows its
  // missing-glyph box, as a reminder that the text needs a better font.
  if (c < 0x20 || FT_Load_Char(face.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
    return glyph;
  }
  const FT_GlyphSlot slot = face.face->glyph;
  const FT_Bitmap &bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.advance = slot->advance.x;
  glyph.alpha.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  for (int row = 0; row < glyph.rows; ++row) {
    std::memcpy(&glyph.alpha[static_cast<size_t>(row) * glyph.width],
                bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch, glyph.width);
  }
  return glyph;
}

// Lines as tall as the letters the application writes, not as the font's
// generous ascender: the phone's fonts fill their lines, and the rectangles
// the application gives are cut that close. The tallest letters are Czech
// capitals with accents, the deepest the descenders.
void MeasureLines(Face &face) {
  for (char32_t c : std::u32string(U"ÁÉÍÓÚÝŘŠŽČĎŤŇŮЙЁ")) {
    face.ascent = std::max(face.ascent, GlyphOf(face, c).top);
  }
  for (char32_t c : std::u32string(U"gjpqyЦЩ")) {
    const Glyph &glyph = GlyphOf(face, c);
    face.descent = std::max(face.descent, glyph.rows - glyph.top);
  }
  face.lineHeight = static_cast<int>((face.face->size->metrics.height + 32) >> 6);
}

// The face of a style, loaded on first use; null when the font is missing.
Face *FaceOf(Display &d, int style) {
  Face &face = d.faces[style];
  if (!face.tried) {
    face.tried = true;
    const std::string path = std::string(kFontFolder) + kFontStyles[style].file;
    if ((d.library != nullptr || FT_Init_FreeType(&d.library) == 0) &&
        FT_New_Face(d.library, path.c_str(), 0, &face.face) == 0 &&
        FT_Set_Pixel_Sizes(face.face, 0, kFontStyles[style].pixels) == 0) {
      MeasureLines(face);
    } else if (face.face != nullptr) {
      FT_Done_Face(face.face);
      face.face = nullptr;
    }
  }
  return face.face != nullptr ? &face : nullptr;
}

long long TextWidth(Face &face, const std::u32string &text) {
  long advance = 0;
  for (char32_t c : text) {
    advance += GlyphOf(face, c).advance;
  }
  return (advance + 32) >> 6;
}

// The longest start of text that fits width, followed by an ellipsis.
std::u32string Ellipsize(Face &face, std::u32string text, long long width) {
  const std::u32string ellipsis = U"\u2026";
  while (!text.empty() && TextWidth(face, text + ellipsis) > width) {
    text.pop_back();
  }
  while (!text.empty() && text.back() == U' ') {
    text.pop_back();
  }
  return text + ellipsis;
}

// How many characters from start go on a line of the given width: up to the
// last space that lets the line fit, or as many letters as fit when a single
// word is wider than the line.
size_t FittingLength(Face &face, const std::u32string &text, size_t start, long long width) {
  size_t end = start;
  size_t lastBreak = 0;
  long advance = 0;
  while (end < text.size() && text[end] != U'\n') {
    const long next = advance + GlyphOf(face, text[end]).advance;
    if (((next + 32) >> 6) > width && end > start) {
      if (text[end] == U' ') {
        return end - start;
      }
      return lastBreak > start ? lastBreak - start : end - start;
    }
    advance = next;
    if (text[end] == U' ') {
      lastBreak = end;
    }
    ++end;
  }
  return end - start;
}

// The lines of a wrapping text: as many as the box height holds.
std::vector<std::u32string> WrapLines(Face &face, const std::u32string &text, long long width,
                                      long long height) {
  const long long fitting = (height - face.ascent - face.descent) / face.lineHeight + 1;
  const size_t maxLines = static_cast<size_t>(std::max(1LL, fitting));
  std::vector<std::u32string> lines;
  size_t start = 0;
  while (start < text.size() && lines.size() < maxLines) {
    const size_t length = FittingLength(face, text, start, width);
    lines.push_back(text.substr(start, length));
    start += length;
    while (start < text.size() && (text[start] == U' ' || text[start] == U'\n')) {
      ++start;
    }
  }
  if (start < text.size()) {
    lines.back() = Ellipsize(face, lines.back() + U" " + text.substr(start), width);
  }
  return lines;
}

long long AlignedLeft(const Box &box, long long width, int attributes) {
  if (attributes & TEXT_ALIGN_CENTRE) {
    return box.x1 + (box.x2 - box.x1 + 1 - width) / 2;
  }
  if (attributes & TEXT_ALIGN_RIGHT) {
    return box.x2 + 1 - width;
  }
  return box.x1;
}

void RenderLine(Face &face, const std::u32string &line, long long left, long long baseline,
                Layer &ink) {
  long pen = 0;
  for (char32_t c : line) {
    const Glyph &glyph = GlyphOf(face, c);
    const long long gx = left + ((pen + 32) >> 6) + glyph.left;
    const long long gy = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      for (int col = 0; col < glyph.width; ++col) {
        if (ink.Holds(gx + col, gy + row)) {
          uint8_t &a = ink.At(gx + col, gy + row);
          a = std::max(a, glyph.alpha[static_cast<size_t>(row) * glyph.width + col]);
        }
      }
    }
    pen += glyph.advance;
  }
}

void RenderText(Display &d, const std::u32string &text, const Box &box, int font, int attributes,
                const Rgba &pen, const Rgba &brush) {
  const Box clip = Intersect(box, kScreen);
  Face *face = FaceOf(d, StyleOf(font));
  if (clip.Empty() || text.empty() || face == nullptr) {
    return;
  }
  const bool outline = (attributes & TEXT_OUTLINE) != 0;
  // The outline takes a pixel on every side, inside the box.
  const int margin = outline ? 1 : 0;
  const Box inner{box.x1 + margin, box.y1 + margin, box.x2 - margin, box.y2 - margin};
  const std::vector<std::u32string> lines =
      kFontStyles[StyleOf(font)].wraps
          ? WrapLines(*face, text, inner.x2 - inner.x1 + 1, inner.y2 - inner.y1 + 1)
          : std::vector<std::u32string>{text};
  // One pixel beyond the clip so that ink just outside still outlines inside.
  Layer ink(Box{clip.x1 - 1, clip.y1 - 1, clip.x2 + 1, clip.y2 + 1});
  long long baseline = inner.y1 + face->ascent;
  for (const std::u32string &line : lines) {
    const long long left = AlignedLeft(inner, TextWidth(*face, line), attributes);
    RenderLine(*face, line, left, baseline, ink);
    baseline += face->lineHeight;
  }
  if (outline) {
    PaintLayer(d, Dilate(ink), clip, brush);
  }
  PaintLayer(d, ink, clip, pen);
}

// ---------------------------------------------------------------- frames

// A rectangle with elliptic corners, tested at pixel centres.
struct RoundShape {
  Box box;
  double rx, ry;

  bool Inside(long long x, long long y) const {
    if (x < box.x1 || x > box.x2 || y < box.y1 || y > box.y2) {
      return false;
    }
    if (rx <= 0 || ry <= 0) {
      return true;
    }
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double cx = px < box.x1 + rx ? box.x1 + rx : px > box.x2 + 1 - rx ? box.x2 + 1 - rx : px;
    const double cy = py < box.y1 + ry ? box.y1 + ry : py > box.y2 + 1 - ry ? box.y2 + 1 - ry : py;
    const double dx = (px - cx) / rx;
    const double dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  }
  bool OnBorder(long long x, long long y) const {
    return !Inside(x - 1, y) || !Inside(x + 1, y) || !Inside(x, y - 1) || !Inside(x, y + 1);
  }
};

void RenderFrame(Display &d, const Box &box, long long xRadius, long long yRadius, const Rgba &pen,
                 const Rgba &brush) {
  const Box clip = Intersect(box, kScreen);
  if (clip.Empty()) {
    return;
  }
  const long long halfWidth = (box.x2 - box.x1 + 1) / 2;
  const long long halfHeight = (box.y2 - box.y1 + 1) / 2;
  const RoundShape shape{box, static_cast<double>(std::clamp(xRadius, 0LL, halfWidth)),
                         static_cast<double>(std::clamp(yRadius, 0LL, halfHeight))};
  for (long long y = clip.y1; y <= clip.y2; ++y) {
    for (long long x = clip.x1; x <= clip.x2; ++x) {
      if (shape.Inside(x, y)) {
        Blend(d, x, y, shape.OnBorder(x, y) ? pen : brush, 255);
      }
    }
  }
}

// ---------------------------------------------------------------- pictures

// Larger pictures than this cannot be meant for a 132 x 176 screen; refusing
// them keeps a damaged file from asking for gigabytes.
constexpr png_uint_32 kMaxPictureSide = 4096;

void DecodePngFrom(FILE *file, Picture &picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, file) == 0) {
    return;
  }
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.opaque = true;
  for (size_t alpha = 3; alpha < rgba.size(); alpha += 4)
    picture.opaque = picture.opaque && rgba[alpha] == 255;
  picture.rgba = std::move(rgba);
}

// A picture that is not a regular file (a FIFO put in its place) is never
// opened in a way that could wait.
void DecodePng(const std::string &path, Picture &picture) {
  int fd = host::OpenRegularFile(path, O_RDONLY);
  FILE *file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0)
      close(fd);
    return;
  }
  DecodePngFrom(file, picture);
  std::fclose(file);
}

// The decoded picture at path, decoded again whenever the file changes;
// null when there is no such file. An undecodable file gives an empty one.
// A picture replaced in the cache lives on in the calls that drew it.
std::shared_ptr<const Picture> PictureAt(Display &d, const std::string &path) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    d.pictures.erase(path);
    return nullptr;
  }
  auto found = d.pictures.find(path);
  if (found != d.pictures.end() && found->second->size == status.st_size &&
      found->second->mtime.tv_sec == status.st_mtim.tv_sec &&
      found->second->mtime.tv_nsec == status.st_mtim.tv_nsec) {
    return found->second;
  }
  auto picture = std::make_shared<Picture>();
  picture->mtime = status.st_mtim;
  picture->size = status.st_size;
  DecodePng(path, *picture);
  d.pictures[path] = picture;
  return picture;
}

void RenderPicture(Display &d, const Picture &picture, long long x, long long y) {
  const Box clip = Intersect(Box{x, y, x + picture.width - 1, y + picture.height - 1}, kScreen);
  for (long long py = clip.y1; py <= clip.y2; ++py) {
    for (long long px = clip.x1; px <= clip.x2; ++px) {
      const uint8_t *source = &picture.rgba[((py - y) * picture.width + (px - x)) * 4];
      Blend(d, px, py, Rgba{source[0], source[1], source[2], source[3]}, 255);
    }
  }
}

// ---------------------------------------------------------------- rasterizing

void Rasterize(Display &d) {
  for (const Pending &call : d.pending) {
    switch (call.kind) {
    case Pending::Kind::Text:
      RenderText(d, call.text, call.box, call.font, call.attributes, call.pen, call.brush);
      break;
    case Pending::Kind::Frame:
      RenderFrame(d, call.box, call.xRadius, call.yRadius, call.pen, call.brush);
      break;
    case Pending::Kind::Picture:
      RenderPicture(d, *call.picture, call.box.x1, call.box.y1);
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

host::DrawRecord Record(const char *op, int x1, int y1, int x2, int y2, const char *pen,
                        const char *brush) {
  host::DrawRecord record;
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

} // namespace

// ---------------------------------------------------------------- firmware

const char *PaletteColour(s32 index) {
  return PaletteEntry(index >= 0 && index < kPaletteSize ? index : kTransparent);
}

void DrawText(const WSHDR *text, s32 x1, s32 y1, s32 x2, s32 y2, s32 font, s32 attributes,
              const char *pen, const char *brush) {
  Pending call(Pending::Kind::Text, Box{x1, y1, x2, y2});
  call.text = DecodeUtf16(text);
  host::DrawRecord record = Record("text", x1, y1, x2, y2, pen, brush);
  record.text = EncodeUtf8(call.text);
  record.font = call.font = font;
  record.attributes = call.attributes = attributes;
  call.pen = record.pen;
  call.brush = record.brush;
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  Defer(d, std::move(call));
  d.log.push_back(std::move(record));
}

void DrawRoundFrame(s32 x1, s32 y1, s32 x2, s32 y2, s32 xRadius, s32 yRadius, s32 flags,
                    const char *pen, const char *brush) {
  host::DrawRecord record = Record("frame", x1, y1, x2, y2, pen, brush);
  record.xRadius = xRadius;
  record.yRadius = yRadius;
  record.flags = flags;
  Pending call(Pending::Kind::Frame, Box{x1, y1, x2, y2});
  call.xRadius = xRadius;
  call.yRadius = yRadius;
  call.pen = record.pen;
  call.brush = record.brush;
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  Defer(d, std::move(call));
  d.log.push_back(std::move(record));
}

void DrawPicture(s32 x, s32 y, const char *path) {
  Display &d = State();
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
  host::DrawRecord record = Record("picture", x, y, x, y, nullptr, nullptr);
  record.path = phonePath;
  std::lock_guard<std::mutex> lock(d.mutex);
  std::shared_ptr<const Picture> picture = PictureAt(d, hostPath);
  if (picture != nullptr && !picture->rgba.empty()) {
    record.width = picture->width;
    record.height = picture->height;
    Pending call(Pending::Kind::Picture, Box{x, y, x, y});
    call.picture = std::move(picture);
    Defer(d, std::move(call));
  }
  d.log.push_back(std::move(record));
}

// ---------------------------------------------------------------- host side

namespace host {

const uint8_t *Framebuffer() {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  Rasterize(d);
  return d.pixels.data();
}

std::vector<uint8_t> FramebufferCopy() {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  Rasterize(d);
  return d.pixels;
}

void DisplayReset() {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::fill(d.pixels.begin(), d.pixels.end(), 0);
  d.pending.clear();
  d.log.clear();
}

bool SaveScreenshot(const std::string &pngPath) {
  std::vector<uint8_t> pixels = FramebufferCopy();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_file(&image, pngPath.c_str(), 0, pixels.data(), kScreenStride, nullptr);
  png_image_free(&image);
  return written;
}

int TextWidth(const std::string &utf8, int font) {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  Face *face = FaceOf(d, StyleOf(font));
  return face != nullptr ? static_cast<int>(::TextWidth(*face, DecodeUtf8(utf8))) : 0;
}

void BeginFrameLog() {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.log.clear();
}

std::vector<DrawRecord> FrameLog() {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.log;
}

PictureResolver SetPictureResolver(PictureResolver resolver) {
  Display &d = State();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::swap(d.resolver, resolver);
  return resolver;
}

} // namespace host
