// Text on the emulated screen, laid out with FreeType: the firmware's font
// numbers map to DejaVu Sans styles (glyph shapes and widths differ from
// the phone's own fonts), glyphs are anti-aliased, and the large name font
// wraps at word boundaries and ends a text that does not fit with an
// ellipsis.
#include "platform/host/display_parts.h"
#include "platform/host/text.h"

#include <algorithm>
#include <cstring>

namespace host {

const char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";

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

Fonts::~Fonts() {
  for (Face &face : faces) {
    if (face.face != nullptr) {
      FT_Done_Face(face.face);
    }
  }
  if (library != nullptr) {
    FT_Done_FreeType(library);
  }
}

} // namespace host

namespace {

using host::Box;
using host::Face;
using host::Fonts;
using host::Glyph;
using host::kStyleCount;
using host::Layer;
using host::Rgba;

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
static_assert(sizeof kFontStyles / sizeof kFontStyles[0] == kStyleCount, "a face per style");
// How far a line lower than its box's room may reach past the box, above and below.
constexpr long long kSpill = 1;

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
// capitals with accents, the deepest the descenders and the underscore,
// which sits below them.
void MeasureLines(Face &face) {
  for (char32_t c : std::u32string(U"ÁÉÍÓÚÝŘŠŽČĎŤŇŮЙЁ")) {
    face.ascent = std::max(face.ascent, GlyphOf(face, c).top);
  }
  for (char32_t c : std::u32string(U"gjpqy_ЦЩ")) {
    const Glyph &glyph = GlyphOf(face, c);
    face.descent = std::max(face.descent, glyph.rows - glyph.top);
  }
  face.lineHeight = static_cast<int>((face.face->size->metrics.height + 32) >> 6);
}

// The face of a style, loaded on first use; null when the font is missing.
Face *FaceOf(Fonts &fonts, int style) {
  Face &face = fonts.faces[style];
  if (!face.tried) {
    face.tried = true;
    const std::string path = std::string(host::kFontFolder) + kFontStyles[style].file;
    if ((fonts.library != nullptr || FT_Init_FreeType(&fonts.library) == 0) &&
        FT_New_Face(fonts.library, path.c_str(), 0, &face.face) == 0 &&
        FT_Set_Pixel_Sizes(face.face, 0, kFontStyles[style].pixels) == 0) {
      MeasureLines(face);
    } else if (face.face != nullptr) {
      FT_Done_Face(face.face);
      face.face = nullptr;
    }
  }
  return face.face != nullptr ? &face : nullptr;
}

long long PixelWidth(Face &face, const std::u32string &text) {
  long advance = 0;
  for (char32_t c : text) {
    advance += GlyphOf(face, c).advance;
  }
  return (advance + 32) >> 6;
}

// The longest start of text that fits width, followed by an ellipsis.
std::u32string Ellipsize(Face &face, std::u32string text, long long width) {
  const std::u32string ellipsis = U"\u2026";
  while (!text.empty() && PixelWidth(face, text + ellipsis) > width) {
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

// Where a single line goes: its box less the outline's pixel on each side.
// A menu row's box leaves 11 pixels there, where a line of our row font
// takes 13, from the accent of a capital to the underscore. A line taller
// than its room first takes the outline's pixel above and below (the
// outline is cut there), then at most kSpill pixels beyond the box on each
// side: nothing of the row's text is cut, and it stays inside its row.
Box LineRoom(const Face &face, const Box &box, int margin) {
  Box room{box.x1 + margin, box.y1 + margin, box.x2 - margin, box.y2 - margin};
  const long long excess = face.ascent + face.descent - (room.y2 - room.y1 + 1);
  const long long lent = std::min(excess, 2LL * (margin + kSpill));
  if (lent > 0) {
    room.y1 -= lent / 2;
    room.y2 += lent - lent / 2;
  }
  return room;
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

} // namespace

namespace host {

void RenderText(uint8_t *pixels, Fonts &fonts, const std::u32string &text, const Box &box, int font,
                int attributes, const Rgba &pen, const Rgba &brush) {
  Face *face = FaceOf(fonts, StyleOf(font));
  if (box.Empty() || Intersect(box, host::kScreen).Empty() || text.empty() || face == nullptr) {
    return;
  }
  const bool outline = (attributes & TEXT_OUTLINE) != 0;
  const bool wraps = kFontStyles[StyleOf(font)].wraps;
  // The outline takes a pixel on every side, inside the box.
  const int margin = outline ? 1 : 0;
  const Box inner = wraps ? Box{box.x1 + margin, box.y1 + margin, box.x2 - margin, box.y2 - margin}
                          : LineRoom(*face, box, margin);
  const Box clip = Intersect(
      Box{box.x1, std::min(box.y1, inner.y1), box.x2, std::max(box.y2, inner.y2)}, host::kScreen);
  const std::vector<std::u32string> lines =
      wraps ? WrapLines(*face, text, inner.x2 - inner.x1 + 1, inner.y2 - inner.y1 + 1)
            : std::vector<std::u32string>{text};
  // One pixel beyond the clip so that ink just outside still outlines inside.
  Layer ink(Box{clip.x1 - 1, clip.y1 - 1, clip.x2 + 1, clip.y2 + 1});
  long long baseline = inner.y1 + face->ascent;
  for (const std::u32string &line : lines) {
    const long long left = AlignedLeft(inner, PixelWidth(*face, line), attributes);
    RenderLine(*face, line, left, baseline, ink);
    baseline += face->lineHeight;
  }
  if (outline) {
    PaintLayer(pixels, Dilate(ink), clip, brush);
  }
  PaintLayer(pixels, ink, clip, pen);
}

int LineWidth(Fonts &fonts, const std::string &utf8, int font) {
  Face *face = FaceOf(fonts, StyleOf(font));
  return face != nullptr ? static_cast<int>(PixelWidth(*face, DecodeUtf8(utf8))) : 0;
}

std::u32string Utf8Characters(const std::string &utf8) { return DecodeUtf8(utf8); }

} // namespace host
