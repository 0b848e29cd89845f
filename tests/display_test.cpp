// Tests of the emulated screen: what the firmware drawing operations paint,
// where they stop, what they log, and that the default skin keeps white text
// readable.
#include "platform/firmware.h"
#include "platform/host/display.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::kScreenHeight;
using host::kScreenWidth;

// A wide string as the application builds one.
class Wide {
public:
  // The body holds the length in its first element and the characters after it, with no
  // terminator. For u"ab" the body is {2, 'a', 'b'} and maxlen is 2.
  explicit Wide(const std::u16string &text) : body_(text.size() + 1) {
    body_[0] = static_cast<u16>(text.size());
    std::copy(text.begin(), text.end(), body_.begin() + 1);
    // The header points into body_, which this object owns, so the pointer stays good only while
    // this Wide lives and body_ is not resized.
    ws_.wsbody = body_.data();
    ws_.maxlen = static_cast<u32>(text.size());
  }
  // The pointer is to a member, so it must not be kept past the life of this Wide.
  const WSHDR *get() const { return &ws_; }

private:
  std::vector<u16> body_;
  WSHDR ws_{};
};

// The temporary Wide lives until the end of the full expression, so it outlives the DrawText call.
// Pen and brush are palette indices. By the palette test, the defaults 0 and 1 are opaque white
// and opaque black.
void Text(const std::u16string &text, int x1, int y1, int x2, int y2, int font, int attributes,
          int pen = 0, int brush = 1) {
  DrawText(Wide(text).get(), x1, y1, x2, y2, font, attributes, PaletteColour(pen),
           PaletteColour(brush));
}

// Only the three colour channels, since the framebuffer holds no alpha.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The framebuffer has three bytes per pixel, and each row starts kScreenStride bytes after the
// last. For example, (2, 1) reads from offset kScreenStride + 6. There is no bounds check, so
// callers keep x and y on the screen.
Rgb PixelAt(int x, int y) {
  const uint8_t *p = host::Framebuffer() + y * host::kScreenStride + x * 3;
  return {p[0], p[1], p[2]};
}

// A tolerance of one per channel absorbs the rounding of alpha blending. For example, the
// half-transparent white over grey below works out to about 177.8, and either 177 or 178 passes.
void ExpectPixelNear(int x, int y, const Rgb &expected) {
  const Rgb got = PixelAt(x, y);
  EXPECT_NEAR(got.r, expected.r, 1) << "at " << x << "," << y;
  EXPECT_NEAR(got.g, expected.g, 1) << "at " << x << "," << y;
  EXPECT_NEAR(got.b, expected.b, 1) << "at " << x << "," << y;
}

// The bounding box of the pixels a test of each pixel picks; an empty one
// still gives small numbers, so that a failing test reports instead of overflowing.
struct Ink {
  // The corners start past the far edges and at -1, so the first pixel picked sets all four
  // through min and max.
  int x1 = kScreenWidth, y1 = kScreenHeight, x2 = -1, y2 = -1, count = 0;
  bool Empty() const { return count == 0; }
};

// Scans every pixel row by row and grows the box. count is the number of picked pixels, not the
// area of the box.
template <typename Pick> Ink InkWhere(Pick pick) {
  Ink ink;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (pick(PixelAt(x, y))) {
        ink = {std::min(ink.x1, x), std::min(ink.y1, y), std::max(ink.x2, x), std::max(ink.y2, y),
               ink.count + 1};
      }
    }
  }
  return ink;
}

// The tests expect black after host::DisplayReset, so any other colour counts as drawn. Anything
// painted in pure black is invisible to this.
Ink PaintedInk() {
  return InkWhere([](const Rgb &p) { return !(p == Rgb{0, 0, 0}); });
}

// Exact matches only. Blended pixels that come near the colour are not included.
std::set<std::pair<int, int>> PixelsOf(const Rgb &colour) {
  std::set<std::pair<int, int>> pixels;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (PixelAt(x, y) == colour) {
        pixels.insert({x, y});
      }
    }
  }
  return pixels;
}

// Uses libpng's simplified writer with 8-bit RGBA. A row stride of 0 means rows packed at width *
// 4 bytes, so rgba must hold width * height * 4 bytes. Returns false when libpng fails.
bool WritePng(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Red, half-transparent green, fully transparent, white.
const std::vector<uint8_t> kFourPixels = {255, 0, 0, 255, 0,   255, 0,   128,
                                          9,   9, 9, 0,   255, 255, 255, 255};

// Each test gets its own folder, named by process id and test name, so runs in parallel do not
// share files. The picture resolver is cleared for the test and put back afterwards.
class DisplayTest : public support::PartsTest {
protected:
  void SetUp() override {
    PartsTest::SetUp();
    // SetPictureResolver hands back the resolver it replaces, and TearDown restores it. With none
    // set, the picture tests pass host paths straight to DrawPicture.
    previousResolver_ = host::SetPictureResolver(nullptr);
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(::testing::TempDir()) /
              ("lyrnix_display_" + std::to_string(getpid()) + "_" + info->name());
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The resolver is restored before the folder goes, in the reverse order of SetUp.
    host::SetPictureResolver(previousResolver_);
    fs::remove_all(folder_);
    PartsTest::TearDown();
  }
  std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }

  fs::path folder_;
  host::PictureResolver previousResolver_;
};

// ---------------------------------------------------------------- palette

TEST_F(DisplayTest, PaletteHasTheNamedColoursAndTransparentOutOfRange) {
  // Index 0 is opaque white and 1 is opaque black. 32 and every index outside 0..32 (here -1, 33
  // and 100000) give fully transparent black.
  const struct {
    int index;
    host::Rgba rgba;
  } named[] = {{0, {255, 255, 255, 255}}, {1, {0, 0, 0, 255}}, {32, {0, 0, 0, 0}},
               {-1, {0, 0, 0, 0}},        {33, {0, 0, 0, 0}},  {100000, {0, 0, 0, 0}}};
  for (const auto &entry : named) {
    const unsigned char *colour =
        reinterpret_cast<const unsigned char *>(PaletteColour(entry.index));
    EXPECT_EQ(host::Rgba({colour[0], colour[1], colour[2], colour[3]}), entry.rgba)
        << "palette " << entry.index;
    // The same index gives the same pointer, so a caller may keep the colour pointer instead of
    // asking again.
    EXPECT_EQ(PaletteColour(entry.index), PaletteColour(entry.index)) << "stable pointer";
  }
  // Index 2 is the red used as the outline brush further down. Its red channel must beat green and
  // blue by more than 100.
  const auto *red = reinterpret_cast<const unsigned char *>(PaletteColour(2));
  EXPECT_GT(red[0], red[1] + 100);
  EXPECT_GT(red[0], red[2] + 100);
  // The usual sRGB luminance weights, the same ones as Luminance below.
  const auto luminance = [](int index) {
    const auto *c = reinterpret_cast<const unsigned char *>(PaletteColour(index));
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  // Index 9 is the cursor frame's pen and 15 its fill (see DrawMockMenu). Index 4 is the accent of
  // the volume bars.
  EXPECT_LT(luminance(9), luminance(15)) << "the cursor frame is the darker accent";
  EXPECT_LT(luminance(15), luminance(4)) << "the bright accent outshines the cursor fill";
}

// ---------------------------------------------------------------- clipping

TEST_F(DisplayTest, FramesAndTextStayInsideTheScreenAndTheirRectangle) {
  // Each case holds the expected visible part of the frame. With white as both pen and brush,
  // count is the clipped area. For example, the first case clips to 0..10 by 0..12, which is 11 *
  // 13 = 143 pixels.
  const struct {
    int x1, y1, x2, y2;
    Ink expected; // the visible part; empty when nothing shows
  } cases[] = {
      {-50, -40, 10, 12, {0, 0, 10, 12, 11 * 13}},
      {120, 170, 300, 400, {120, 170, 131, 175, 12 * 6}},
      {-5, 100, 200, 100, {0, 100, 131, 100, 132}},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, {0, 0, 131, 175, 132 * 176}},
      {-1000, -1000, -900, -900, {}},
      {132, 0, 200, 175, {}},
      {60, 60, 50, 70, {}}, // reversed: an empty rectangle
  };
  // The same colour for pen and brush fills the whole rectangle, so its pixel count equals its
  // clipped area.
  const char *white = PaletteColour(0);
  for (const auto &c : cases) {
    host::DisplayReset();
    DrawRoundFrame(c.x1, c.y1, c.x2, c.y2, 0, 0, 0, white, white);
    const Ink frame = PaintedInk();
    // count is checked in every case. The corners are checked only when something shows, because
    // an empty Ink keeps its starting corners.
    EXPECT_EQ(frame.count, c.expected.count) << "frame " << c.x1 << "," << c.y1;
    if (!c.expected.Empty()) {
      EXPECT_EQ(std::vector<int>({frame.x1, frame.y1, frame.x2, frame.y2}),
                std::vector<int>({c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2}));
    }

    // Two texts with different fonts and alignments, one outlined in red. Glyph shapes vary, so
    // only containment in the visible part is checked.
    host::DisplayReset();
    Text(u"WWWWWWWWWWWWWWWWWWWW", c.x1, c.y1, c.x2, c.y2, 8, TEXT_ALIGN_CENTRE | TEXT_OUTLINE, 0,
         2);
    Text(u"Ѫgjy Щ", c.x1, c.y1, c.x2, c.y2, 7, TEXT_ALIGN_RIGHT, 0, 2);
    const Ink text = PaintedInk();
    if (c.expected.Empty()) {
      EXPECT_TRUE(text.Empty()) << "text " << c.x1 << "," << c.y1;
    } else {
      EXPECT_GE(text.x1, c.expected.x1);
      EXPECT_GE(text.y1, c.expected.y1);
      EXPECT_LE(text.x2, c.expected.x2);
      EXPECT_LE(text.y2, c.expected.y2);
    }
  }
}

// The rectangle spans 20..49 across and 30..36 down, 7 rows. The ink is expected from row 29 to
// row 37 and up to column 49.
TEST_F(DisplayTest, TextIsCutAtItsRectangle) {
  // A rectangle narrower and lower than the text: only its part shows, and
  // the line, taller than the rectangle, reaches a single pixel above and
  // below it.
  Text(u"██████████████", 20, 30, 49, 36, 7, TEXT_ALIGN_LEFT);
  const Ink ink = PaintedInk();
  ASSERT_FALSE(ink.Empty());
  EXPECT_GE(ink.x1, 20);
  EXPECT_EQ(ink.x2, 49) << "the blocks run on past the right edge";
  EXPECT_EQ(ink.y1, 29);
  EXPECT_EQ(ink.y2, 37) << "the blocks go on below the bottom edge";
}

// The non-black pixels, with their colours.
std::map<std::pair<int, int>, Rgb> Painted() {
  // A map from (x, y) to colour lets two screens be compared pixel for pixel, colour included, in
  // one equality.
  std::map<std::pair<int, int>, Rgb> pixels;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!(PixelAt(x, y) == Rgb{0, 0, 0})) {
        pixels[{x, y}] = PixelAt(x, y);
      }
    }
  }
  return pixels;
}

// A menu row, drawn as the menu draws it: plain rows outlined in black in a
// box from 8 to 20 pixels below the row's top, the cursor bar's text without
// outline from 9 to 19. Every pixel of accents, descenders and underscores
// shows, as in a box of room to spare, and stays inside the row's 14 pixels.
TEST_F(DisplayTest, MenuRowsShowDescendersAndUnderscoresWhole) {
  // Rows are 14 pixels apart starting at y 8, as in DrawMockMenu, so the third row's box begins at
  // 36, that is top + 8.
  const int top = 28; // the third row
  const struct {
    const char *what;
    int x1, y1, x2, y2, attributes, brush;
  } rows[] = {{"plain row", 3, top + 8, 130, top + 20, TEXT_ALIGN_LEFT | TEXT_OUTLINE, 1},
              {"cursor bar", 3, top + 9, 132, top + 19, TEXT_ALIGN_LEFT, 32}};
  // Each kind of row and each text is drawn twice: once in a box 50 pixels tall that cuts nothing,
  // and once in the row's own box.
  for (const auto &row : rows) {
    const std::u16string texts[] = {u"bigpic_10s.mp3", u"Přehled_gp.mp3", u"ČŘŽ jpg_q.mp3"};
    for (size_t i = 0; i < 3; ++i) {
      const std::u16string &text = texts[i];
      host::DisplayReset();
      // This roomy drawing is the reference: all its pixels, with colours, are what the row must
      // show.
      Text(text, row.x1, 80, row.x2, 130, 7, row.attributes, 0, row.brush);
      const Ink roomy = PaintedInk();
      const auto whole = Painted();
      host::DisplayReset();
      Text(text, row.x1, row.y1, row.x2, row.y2, 7, row.attributes, 0, row.brush);
      const Ink inRow = PaintedInk();
      const std::string name = std::string(row.what) + ", text " + std::to_string(i);
      // The ink must stay in rows top + 7 to top + 20, that is 35..48, the 14 rows of the menu
      // row.
      EXPECT_GE(inRow.y1, top + 7) << name;
      EXPECT_LE(inRow.y2, top + 20) << name;
      std::map<std::pair<int, int>, Rgb> moved;
      for (const auto &[at, colour] : whole) {
        // Each reference pixel is shifted down by inRow.y1 - roomy.y1. For example, if roomy.y1 is
        // 81 and inRow.y1 is 36, every pixel moves up 45 rows. If the row box cut off a descender
        // or an accent, the two maps would differ.
        moved[{at.first, at.second - roomy.y1 + inRow.y1}] = colour;
      }
      EXPECT_TRUE(Painted() == moved)
          << name << ": " << inRow.y2 - inRow.y1 + 1 << " rows of " << roomy.y2 - roomy.y1 + 1;
    }
  }
}

// ---------------------------------------------------------------- text

TEST_F(DisplayTest, AlignmentPlacesTheTextInsideItsRectangle) {
  // Left-aligned text serves as the reference for width and top. Its first ink may sit a pixel or
  // two inside x1 because of the glyph's side bearing.
  const int x1 = 10, x2 = 120;
  Text(u"Lyrnix", x1, 20, x2, 40, 7, TEXT_ALIGN_LEFT);
  const Ink left = PaintedInk();
  ASSERT_FALSE(left.Empty());
  const int width = left.x2 - left.x1;
  EXPECT_LE(left.x1 - x1, 2);

  // With x1 = 10 and x2 = 120, centred text is expected at 65 - width / 2 and right-aligned text
  // at 120 - width, each within 2 pixels.
  const struct {
    int attributes;
    int expectedX1;
  } cases[] = {
      {0, left.x1}, // no alignment bit reads as left
      {TEXT_ALIGN_LEFT, left.x1},
      {TEXT_ALIGN_CENTRE, (x1 + x2) / 2 - width / 2},
      {TEXT_ALIGN_RIGHT, x2 - width},
  };
  for (const auto &c : cases) {
    host::DisplayReset();
    Text(u"Lyrnix", x1, 20, x2, 40, 7, c.attributes);
    const Ink ink = PaintedInk();
    EXPECT_NEAR(ink.x1, c.expectedX1, 2) << "attributes " << c.attributes;
    EXPECT_EQ(ink.x2 - ink.x1, width) << "attributes " << c.attributes;
    // Horizontal alignment does not move the text vertically. Its top stays within 4 pixels of y1.
    EXPECT_EQ(ink.y1, left.y1) << "the text top stays at y1";
    EXPECT_LE(ink.y1 - 20, 4);
  }
}

TEST_F(DisplayTest, OutlineSurroundsThePenInTheBrushColour) {
  const Rgb white{255, 255, 255};
  // Picks pixels of brush index 2, the red, which is the only reddish colour these drawings use.
  const auto reddish = [](const Rgb &p) { return p.r > p.g + 60; };
  Text(u"Ab 1:23", 10, 10, 120, 30, 3, TEXT_ALIGN_LEFT, 0, 2);
  const Ink plain = PaintedInk();
  const auto plainWhite = PixelsOf(white);
  // Without TEXT_OUTLINE the brush is not painted at all, not even as a background behind the
  // text.
  EXPECT_TRUE(InkWhere(reddish).Empty()) << "no brush without the outline bit";

  host::DisplayReset();
  Text(u"Ab 1:23", 10, 10, 120, 30, 3, TEXT_ALIGN_LEFT | TEXT_OUTLINE, 0, 2);
  const Ink outlined = PaintedInk();
  EXPECT_FALSE(InkWhere(reddish).Empty());
  // The text moves one pixel in for its outline, which grows it one pixel
  // on every side; the solid letter pixels stay the pen's.
  EXPECT_EQ(std::vector<int>({outlined.x1, outlined.y1, outlined.x2, outlined.y2}),
            std::vector<int>({plain.x1, plain.y1, plain.x2 + 2, plain.y2 + 2}));
  // The white pen pixels of the plain text are moved one pixel right and down, the shift the
  // outlined text is expected to have.
  std::set<std::pair<int, int>> shifted;
  for (const auto &[x, y] : plainWhite) {
    shifted.insert({x + 1, y + 1});
  }
  // Exact equality means the outline neither covers a pen pixel nor adds one in white.
  EXPECT_EQ(PixelsOf(white), shifted);
  // All eight neighbours of each pen pixel must be painted, pen or outline, so the outline has no
  // gap next to the letters.
  for (const auto &[x, y] : shifted) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        EXPECT_FALSE(PixelAt(x + dx, y + dy) == (Rgb{0, 0, 0}))
            << "gap at " << x + dx << "," << y + dy;
      }
    }
  }
}

// Font 3 is expected to fit a 16-pixel line and font 7 a 14-pixel one, matching the menu's
// 14-pixel rows.
TEST_F(DisplayTest, FontsFitTheirLines) {
  const struct {
    int font;
    int lineHeight;
  } cases[] = {{3, 16}, {7, 14}};
  for (const auto &c : cases) {
    host::DisplayReset();
    // Tall accents and deep descenders, in a rectangle far taller than the line.
    Text(u"ŘÁÉgjyq|", 4, 40, 127, 100, c.font, TEXT_ALIGN_LEFT);
    const Ink ink = PaintedInk();
    EXPECT_GE(ink.y1, 40) << "font " << c.font;
    // For font 3, all ink must lie in rows 40..55, including the accents above capitals and the
    // descenders.
    EXPECT_LT(ink.y2, 40 + c.lineHeight) << "font " << c.font;
  }
}

// The same name is drawn in the same box, first with font 7 and then with font 8, centred.
TEST_F(DisplayTest, LargeNameWrapsInsideItsBox) {
  const std::u16string name = u"Přehrávač zkouší velmi dlouhý název skladby, který se nevejde";
  Text(name, 3, 6, 130, 48, 7, TEXT_ALIGN_LEFT);
  const Ink oneLine = PaintedInk();

  host::DisplayReset();
  Text(name, 3, 6, 130, 48, 8, TEXT_ALIGN_CENTRE);
  const Ink wrapped = PaintedInk();
  ASSERT_FALSE(oneLine.Empty());
  EXPECT_GE(wrapped.x1, 3);
  EXPECT_LE(wrapped.x2, 130);
  EXPECT_GE(wrapped.y1, 6);
  EXPECT_LE(wrapped.y2, 48);
  // Font 8's ink must span more than twice the height of font 7's one line, so it takes several
  // lines and still stays in the box.
  EXPECT_GT(wrapped.y2 - wrapped.y1, 2 * (oneLine.y2 - oneLine.y1)) << "more than one line";
}

TEST_F(DisplayTest, CzechAndCyrillicLettersHaveGlyphs) {
  // A private-use character has no glyph: it shows the missing-glyph box.
  Text(u"\uE000", 10, 10, 60, 30, 7, TEXT_ALIGN_LEFT);
  // Snapshot of the missing-glyph box, to compare each letter's drawing against.
  const std::vector<uint8_t> missing = host::FramebufferCopy();
  for (const char16_t letter : std::u16string(u"ěščřžýáíéůúňťďĚŠČŘŽÝÁÍÉŮÚŇŤĎжЖщЩяЯёЁ")) {
    host::DisplayReset();
    Text(std::u16string(1, letter), 10, 10, 60, 30, 7, TEXT_ALIGN_LEFT);
    EXPECT_FALSE(PaintedInk().Empty()) << "U+" << std::hex << int(letter);
    // A letter that drew exactly the missing-glyph screen would have no glyph of its own.
    EXPECT_NE(host::FramebufferCopy(), missing) << "U+" << std::hex << int(letter);
  }
  // The caron rises above the plain letter.
  host::DisplayReset();
  Text(u"s", 10, 10, 60, 30, 7, TEXT_ALIGN_LEFT);
  const Ink plain = PaintedInk();
  host::DisplayReset();
  Text(u"š", 10, 10, 60, 30, 7, TEXT_ALIGN_LEFT);
  // The caron's top must be at least two pixels above the top of the plain s.
  EXPECT_LT(PaintedInk().y1, plain.y1 - 1);
}

// ---------------------------------------------------------------- frames

TEST_F(DisplayTest, RoundFrameHasPenBorderBrushFillAndCutCorners) {
  // The frames below use palette 2 as pen and 7 as brush. The expected red and blue are those two
  // colours on a black screen.
  const Rgb black{0, 0, 0}, red{230, 50, 50}, blue{60, 110, 230};
  const struct {
    int radius;
    int x, y;
    Rgb expected;
  } cases[] = {
      {0, 10, 10, red},     {0, 49, 29, red},    {0, 11, 11, blue},  {0, 9, 10, black},
      {0, 50, 29, black},   {0, 30, 9, black},   {6, 10, 10, black}, {6, 11, 11, black},
      {6, 12, 12, blue},    {6, 11, 12, red},    {6, 16, 10, red},   {6, 16, 11, blue},
      {6, 49, 29, black},   {6, 47, 27, blue},   {6, 48, 27, red},   {6, 10, 20, red},
      {100, 10, 10, black}, // radii beyond half the size make ends round, not odd
      {100, 30, 10, red},   {100, 30, 20, blue},
  };
  for (const auto &c : cases) {
    host::DisplayReset();
    // The frame spans 10..49 by 10..29 with equal x and y radii. With radius 6, the corner pixels
    // (10, 10) and (11, 11) are cut off and stay black, while (16, 10) is already on the straight
    // top border.
    DrawRoundFrame(10, 10, 49, 29, c.radius, c.radius, 0, PaletteColour(2), PaletteColour(7));
    EXPECT_EQ(PixelAt(c.x, c.y), c.expected)
        << "radius " << c.radius << " at " << c.x << "," << c.y;
  }
  host::DisplayReset();
  DrawRoundFrame(10, 10, 49, 29, 0, 0, 0, PaletteColour(2), PaletteColour(7));
  // A 40 by 20 frame has a border of 2 * (40 + 20) - 4 = 116 pixels. The four corners would
  // otherwise be counted twice.
  EXPECT_EQ(PixelsOf(red).size(), 2u * (40 + 20) - 4) << "a one-pixel border";
}

TEST_F(DisplayTest, RoundFrameHonoursColourAlpha) {
  // Raw RGBA colours that do not come from the palette. The fourth byte is alpha.
  const char grey[4] = {100, 100, 100, static_cast<char>(255)};
  const char halfWhite[4] = {static_cast<char>(255), static_cast<char>(255), static_cast<char>(255),
                             static_cast<char>(128)};
  DrawRoundFrame(0, 0, 131, 175, 0, 0, 0, grey, grey);
  // Palette 32 is transparent, so this frame's border leaves the grey underneath.
  DrawRoundFrame(10, 10, 20, 20, 0, 0, 0, PaletteColour(32), halfWhite);
  EXPECT_EQ(PixelAt(10, 10), (Rgb{100, 100, 100})) << "a transparent pen paints nothing";
  EXPECT_EQ(PixelAt(20, 15), (Rgb{100, 100, 100}));
  // Worked: 100 + (255 - 100) * 128 / 255 is about 177.8.
  ExpectPixelNear(15, 15, {178, 178, 178}); // half of 255 over 100
  // A transparent brush with an opaque white pen paints only the border.
  DrawRoundFrame(30, 30, 40, 40, 0, 0, 0, PaletteColour(0), PaletteColour(32));
  EXPECT_EQ(PixelAt(30, 35), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(35, 35), (Rgb{100, 100, 100})) << "a transparent brush leaves the inside";
}

// ---------------------------------------------------------------- pictures

TEST_F(DisplayTest, PictureBlendsItsAlphaAndIsClipped) {
  const std::string path = PathOf("four.png");
  ASSERT_TRUE(WritePng(path, 4, 1, kFourPixels));
  // Fills the screen with palette 7, the blue below, so the blending has a known colour to work
  // on.
  DrawRoundFrame(0, 0, 131, 175, 0, 0, 0, PaletteColour(7), PaletteColour(7));
  const Rgb blue{60, 110, 230};

  DrawPicture(20, 30, path.c_str());
  ExpectPixelNear(20, 30, {255, 0, 0});
  // Worked: red 60 * 127 / 255 ≈ 30; green 255 * 128 / 255 + 110 * 127 / 255 ≈ 183; blue 230 * 127
  // / 255 ≈ 115.
  ExpectPixelNear(21, 30, {30, 183, 115}); // green at alpha 128 over blue
  // Alpha 0 leaves the blue, whatever the pixel's own 9, 9, 9.
  ExpectPixelNear(22, 30, blue);
  ExpectPixelNear(23, 30, {255, 255, 255});
  // The picture is 4 pixels wide and 1 high, so (24, 30) and (20, 31) are outside it.
  ExpectPixelNear(24, 30, blue);
  ExpectPixelNear(20, 31, blue);

  // Half off the left and right edges: only the visible pixels land.
  DrawPicture(-3, 50, path.c_str());
  ExpectPixelNear(0, 50, {255, 255, 255});
  ExpectPixelNear(1, 50, blue);
  // In the bottom-right corner only the first two pixels fit, at columns 130 and 131.
  DrawPicture(130, 175, path.c_str());
  ExpectPixelNear(130, 175, {255, 0, 0});
  ExpectPixelNear(131, 175, {30, 183, 115});
  // Coordinates at the ends of int. Only the log size is checked, which shows both calls are still
  // recorded.
  DrawPicture(INT_MAX, INT_MIN, path.c_str());
  DrawPicture(INT_MIN, INT_MAX, path.c_str());
  const auto log = host::FrameLog();
  // Six records: the full-screen frame and the five pictures. So log[1] is the first picture, with
  // the file's size of 4 by 1.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(std::vector<int>({log[1].x1, log[1].y1, log[1].width, log[1].height}),
            std::vector<int>({20, 30, 4, 1}));
}

TEST_F(DisplayTest, MissingOrBrokenPictureDrawsNothingButIsLogged) {
  const std::string broken = PathOf("broken.png");
  // The file starts with the PNG signature byte, followed by text that is not a PNG.
  FILE *file = std::fopen(broken.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("\x89PNG not really", file);
  std::fclose(file);
  // A filled screen of palette 12, so a stray pixel from any of the calls below would show in the
  // comparison.
  DrawRoundFrame(0, 0, 131, 175, 0, 0, 0, PaletteColour(12), PaletteColour(12));
  const std::vector<uint8_t> before = host::FramebufferCopy();
  // Starts a fresh log, so only the five picture calls are recorded.
  host::BeginFrameLog();

  const std::string missing = PathOf("missing.png");
  // A FIFO in a picture's place would wait for a writer if it were opened.
  const std::string fifo = PathOf("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  DrawPicture(5, 6, missing.c_str());
  DrawPicture(5, 6, broken.c_str());
  // A directory, a null path and a FIFO join the missing and broken files as pictures that cannot
  // be drawn.
  DrawPicture(5, 6, folder_.string().c_str());
  DrawPicture(5, 6, nullptr);
  DrawPicture(5, 6, fifo.c_str());
  EXPECT_EQ(host::FramebufferCopy(), before);
  const auto log = host::FrameLog();
  ASSERT_EQ(log.size(), 5u);
  for (const auto &record : log) {
    EXPECT_EQ(record.op, "picture");
    // Each failed picture is logged at its position with a size of 0 by 0.
    EXPECT_EQ(std::vector<int>({record.x1, record.y1, record.width, record.height}),
              std::vector<int>({5, 6, 0, 0}))
        << "nothing drawn";
  }
  // The log keeps the path as the caller gave it.
  EXPECT_EQ(log[0].path, missing);
}

TEST_F(DisplayTest, PictureGoesThroughTheResolverAndFollowsFileChanges) {
  const std::string path = PathOf("dot.png");
  ASSERT_TRUE(WritePng(path, 1, 1, {255, 0, 0, 255}));
  // The resolver maps the one phone path to the host file and gives an empty string for anything
  // else. As the next lines show, an empty result draws nothing.
  host::SetPictureResolver([&path](const char *phonePath) {
    return std::string(phonePath) == "0:\\ZBin\\mp3\\dot.png" ? path : std::string();
  });
  DrawPicture(1, 1, "0:\\ZBin\\mp3\\dot.png");
  // The host path goes through the resolver too and resolves to nothing, so (2, 2) stays black.
  DrawPicture(2, 2, path.c_str()); // a host path means nothing to the phone
  EXPECT_EQ(PixelAt(1, 1), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(2, 2), (Rgb{0, 0, 0}));

  // A new picture under the same name, with a different time: drawn anew.
  const auto time = fs::last_write_time(path);
  // The file is rewritten in green, and its time is moved 10 seconds on, so its time surely
  // differs from the one seen at the first draw.
  ASSERT_TRUE(WritePng(path, 1, 1, {0, 255, 0, 255}));
  fs::last_write_time(path, time + std::chrono::seconds(10));
  DrawPicture(1, 1, "0:\\ZBin\\mp3\\dot.png");
  EXPECT_EQ(PixelAt(1, 1), (Rgb{0, 255, 0}));
}

// The pixels are worked out only when they are read; whenever that happens,
// they are the same. One sequence of calls, read after every call and read
// only at the end, over the same start: alpha frames, outlined text,
// half-transparent and opaque pictures, an opaque picture over the whole
// screen in the middle, and more calls than are ever kept waiting.
TEST_F(DisplayTest, PixelsAreTheSameWheneverTheyAreRead) {
  const std::string dots = PathOf("dots.png");
  const std::string screen = PathOf("screen.png");
  // A 2 by 2 picture from the same four pixels: red and half-green on top, transparent and white
  // below.
  ASSERT_TRUE(WritePng(dots, 2, 2, kFourPixels));
  std::vector<uint8_t> gradient;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      gradient.insert(gradient.end(), {(uint8_t)x, (uint8_t)y, (uint8_t)(x ^ y), 255});
  ASSERT_TRUE(WritePng(screen, kScreenWidth, kScreenHeight, gradient));
  // A raw colour with alpha 100, blended over the opaque screen picture drawn before it.
  const char veil[4] = {(char)200, 40, 90, 100};
  // The same sequence, read after every call or only at the end, must give the same bytes. Both
  // runs start from host::DisplayReset. Attributes 34 in the last text are TEXT_ALIGN_CENTRE |
  // TEXT_OUTLINE, as the log test shows.
  auto draw = [&](bool readEach) {
    host::DisplayReset();
    std::vector<std::function<void()>> calls = {
        [] { DrawRoundFrame(3, 3, 120, 160, 6, 9, 0, PaletteColour(4), PaletteColour(20)); },
        [] { Text(u"Přehrávání", 0, 20, 131, 60, 8, TEXT_ALIGN_CENTRE | TEXT_OUTLINE, 0, 1); },
        [&] { DrawPicture(30, 40, dots.c_str()); },
        [&] { DrawPicture(0, 0, screen.c_str()); },
        [&] { DrawRoundFrame(10, 100, 90, 130, 0, 0, 0, veil, veil); },
        [] { Text(u"0:42", 0, 82, 130, 102, 3, 34, 0, 1); },
    };
    // 600 small frames cycle their pen through indices 0..31 and their positions through the
    // screen.
    for (int i = 0; i < 600; i++)
      calls.push_back([i] {
        DrawRoundFrame(i % 130, i % 170, i % 130 + 2, i % 170 + 3, 1, 1, 0, PaletteColour(i % 32),
                       PaletteColour(20));
      });
    // A half-transparent picture after the long run, so blending on top of many queued frames is
    // checked as well.
    calls.push_back([&] { DrawPicture(100, 150, dots.c_str()); });
    for (auto &call : calls) {
      call();
      if (readEach)
        host::FramebufferCopy();
    }
    return host::FramebufferCopy();
  };
  const std::vector<uint8_t> readEach = draw(true);
  EXPECT_EQ(draw(false), readEach);
  // Guards against both runs comparing equal only because nothing was drawn.
  EXPECT_NE(readEach, std::vector<uint8_t>(readEach.size(), 0));
}

// A picture shows as it was when drawn, though its file changes before the
// pixels are read.
TEST_F(DisplayTest, PictureShowsAsItWasWhenDrawn) {
  const std::string path = PathOf("dot.png");
  ASSERT_TRUE(WritePng(path, 1, 1, {255, 0, 0, 255}));
  // Drawn red and not read until after the file has changed.
  DrawPicture(1, 1, path.c_str());
  const auto time = fs::last_write_time(path);
  ASSERT_TRUE(WritePng(path, 1, 1, {0, 255, 0, 255}));
  fs::last_write_time(path, time + std::chrono::seconds(10));
  // The pixel keeps the red the file had at the draw, though the file is now green with a newer
  // time.
  EXPECT_EQ(PixelAt(1, 1), (Rgb{255, 0, 0}));
  fs::remove(path);
  // Once the file is removed, drawing it again paints nothing, so the earlier red remains.
  DrawPicture(1, 1, path.c_str());
  EXPECT_EQ(PixelAt(1, 1), (Rgb{255, 0, 0})) << "a missing picture draws nothing";
}

// ---------------------------------------------------------------- log

TEST_F(DisplayTest, LogRecordsEveryCallOfTheRedraw) {
  // Drawn before BeginFrameLog, so it is not among the records checked below.
  Text(u"before", 0, 0, 50, 20, 7, 1);
  host::BeginFrameLog();
  const char custom[4] = {10, 20, 30, 40};
  Text(u"Žluťoučký кінь", 3, 6, 130, 48, 8, TEXT_ALIGN_CENTRE | TEXT_OUTLINE, 0, 1);
  // A raw pen colour and a null brush. The log gives both index -1 and records the null brush as
  // all-zero RGBA.
  DrawText(Wide(u"x").get(), -1, 2, 3, 4, 3, 4, custom, nullptr);
  DrawRoundFrame(2, 20, 129, 33, 3, 4, 5, PaletteColour(9), PaletteColour(15));
  DrawPicture(58, 158, "0:\\ZBin\\mp3\\play.png");

  const auto log = host::FrameLog();
  // Four records, one for each call after BeginFrameLog.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].op, "text");
  EXPECT_EQ(log[0].text, "Žluťoučký кінь");
  EXPECT_EQ(std::vector<int>({log[0].x1, log[0].y1, log[0].x2, log[0].y2, log[0].font,
                              log[0].attributes, log[0].penIndex, log[0].brushIndex}),
            std::vector<int>({3, 6, 130, 48, 8, 34, 0, 1}));
  EXPECT_EQ(log[0].pen, host::Rgba({255, 255, 255, 255}));
  EXPECT_EQ(log[0].brush, host::Rgba({0, 0, 0, 255}));

  EXPECT_EQ(log[1].text, "x");
  EXPECT_EQ(log[1].pen, host::Rgba({10, 20, 30, 40}));
  EXPECT_EQ(log[1].penIndex, -1) << "not a palette colour";
  EXPECT_EQ(log[1].brush, host::Rgba({0, 0, 0, 0}));
  EXPECT_EQ(log[1].brushIndex, -1);

  EXPECT_EQ(log[2].op, "frame");
  EXPECT_EQ(std::vector<int>({log[2].x1, log[2].y1, log[2].x2, log[2].y2, log[2].xRadius,
                              log[2].yRadius, log[2].flags, log[2].penIndex, log[2].brushIndex}),
            std::vector<int>({2, 20, 129, 33, 3, 4, 5, 9, 15}));

  EXPECT_EQ(log[3].op, "picture");
  EXPECT_EQ(log[3].path, "0:\\ZBin\\mp3\\play.png");
  EXPECT_EQ(std::vector<int>({log[3].x1, log[3].y1}), std::vector<int>({58, 158}));

  // A second BeginFrameLog empties the log again.
  host::BeginFrameLog();
  EXPECT_TRUE(host::FrameLog().empty());
}

// ---------------------------------------------------------------- screenshots

std::vector<uint8_t> ReadRgb(const std::string &path, png_uint_32 &width, png_uint_32 &height) {
  // Reads through libpng's simplified API and converts to RGB, three bytes per pixel like the
  // framebuffer. On failure it returns an empty vector and leaves width and height as they were.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    return {};
  }
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE is taken after the format is set to RGB, so the buffer matches the converted
  // rows.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    return {};
  }
  width = image.width;
  height = image.height;
  return pixels;
}

TEST_F(DisplayTest, ScreenshotHoldsTheFramebuffer) {
  DrawRoundFrame(5, 5, 126, 170, 8, 8, 0, PaletteColour(4), PaletteColour(26));
  Text(u"Snímek obrazovky", 0, 80, 131, 100, 8, TEXT_ALIGN_CENTRE | TEXT_OUTLINE, 5, 2);
  const std::string path = PathOf("screen.png");
  ASSERT_TRUE(host::SaveScreenshot(path));
  png_uint_32 width = 0, height = 0;
  // The saved file, read back as RGB, must equal the framebuffer byte for byte.
  EXPECT_EQ(ReadRgb(path, width, height), host::FramebufferCopy());
  EXPECT_EQ(width, 132u);
  EXPECT_EQ(height, 176u);
  // Saving fails and returns false when the folder does not exist.
  EXPECT_FALSE(host::SaveScreenshot(PathOf("no/such/folder/screen.png")));
}

// ---------------------------------------------------------------- skin

// The player as the application draws it, over the default skin.
void DrawMockPlayer(const std::string &skin) {
  // skin ends in a slash, so the names are simply appended.
  DrawPicture(0, 0, (skin + "main.png").c_str());
  Text(u"Žluťoučký kůň úpěl ďábelské ódy – Черный кот.mp3", 3, 6, 130, 48, 8,
       TEXT_ALIGN_CENTRE | TEXT_OUTLINE);
  for (int step = 0; step < 4; ++step) {
    // Four volume bars, 3 pixels wide and 5 apart, rising from y 62 for step 0 to y 50 for step 3.
    // The last has a transparent brush, so only its frame shows.
    const int top = 62 - step * 4;
    DrawRoundFrame(113 + step * 5, top, 116 + step * 5, 64, 0, 0, 0, PaletteColour(9),
                   PaletteColour(step < 3 ? 4 : 32));
  }
  Text(u"1:23", 0, 82, 130, 102, 3, TEXT_ALIGN_CENTRE | TEXT_OUTLINE);
  Text(u"128 kbit/s · 44 kHz", 3, 132, 130, 146, 3, TEXT_ALIGN_CENTRE);
  Text(u"Stop               Menu", 4, 160, 132, 176, 3, TEXT_ALIGN_LEFT | TEXT_OUTLINE);
  DrawPicture(58, 158, (skin + "play.png").c_str());
}

// A menu with rows of 14 pixels and the cursor on the third.
void DrawMockMenu(const std::string &skin) {
  DrawPicture(0, 0, (skin + "menu.png").c_str());
  const std::u16string rows[] = {u"Přehrát složku", u"Náhodné pořadí", u"Opakovat",  u"Hlasitost",
                                 u"Vzhled",         u"Плейлист",       u"O programu"};
  // The rows start at y 8 and are 14 apart, so the third row begins at 36, the box the menu-row
  // test checks.
  int y = 8;
  for (int row = 0; row < 7; ++row, y += 14) {
    if (row == 2) {
      // The cursor frame is drawn before the row's text, so the text lies on top of it.
      DrawRoundFrame(2, y, 129, y + 13, 3, 3, 0, PaletteColour(9), PaletteColour(15));
    }
    Text(rows[row], 6, y, 125, y + 13, 7, TEXT_ALIGN_LEFT);
  }
  Text(u"Vybrat               Zpět", 4, 160, 132, 176, 3, TEXT_ALIGN_LEFT | TEXT_OUTLINE);
}

// sRGB luminance weights, on the 0..255 scale of the pixels.
double Luminance(const Rgb &p) { return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b; }

// The brightest pixel of a region of the screen.
double Brightest(int x1, int y1, int x2, int y2) {
  // Both bounds are inclusive, and the result never falls below 0.
  double most = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      most = std::max(most, Luminance(PixelAt(x, y)));
    }
  }
  return most;
}

TEST_F(DisplayTest, SkinKeepsWhiteTextReadable) {
  const std::string skin = LYRNIX_SOURCE_DIR "/assets/skin/";
  // The regions where the mock views draw white text: the song name, time, bit rate, soft keys and
  // volume bars on main.png, and the rows and soft keys on menu.png.
  const struct {
    const char *picture;
    int x1, y1, x2, y2;
  } calm[] = {
      {"main.png", 3, 6, 130, 48},    {"main.png", 0, 82, 131, 102},
      {"main.png", 3, 132, 130, 146}, {"main.png", 0, 160, 131, 175},
      {"main.png", 112, 47, 131, 65}, {"menu.png", 0, 0, 131, 158},
      {"menu.png", 0, 160, 131, 175},
  };
  for (const auto &region : calm) {
    host::DisplayReset();
    DrawPicture(0, 0, (skin + region.picture).c_str());
    // A picture that could not be drawn is logged with width 0. A width of 132 shows the skin
    // picture was found and loaded.
    ASSERT_EQ(host::FrameLog().at(0).width, 132) << region.picture << " is missing";
    // White on anything darker than this has a contrast ratio above 7:1.
    EXPECT_LT(Brightest(region.x1, region.y1, region.x2, region.y2), 70)
        << region.picture << " at " << region.x1 << "," << region.y1;
  }
  // The play and pause icons must show and stay inside 16 by 16 pixels at (58, 158), where
  // DrawMockPlayer places them.
  for (const char *icon : {"play.png", "pause.png"}) {
    host::DisplayReset();
    DrawPicture(58, 158, (skin + icon).c_str());
    const Ink ink = PaintedInk();
    EXPECT_FALSE(ink.Empty()) << icon;
    EXPECT_GE(ink.x1, 58);
    EXPECT_LE(ink.x2, 58 + 15);
    EXPECT_GE(ink.y1, 158);
    EXPECT_LE(ink.y2, 158 + 15);
  }

  // With LYRNIX_SCREENSHOTS set, the mock views are kept there to look at.
  const char *keep = std::getenv("LYRNIX_SCREENSHOTS");
  // Each view is saved under its own name, either in the folder from LYRNIX_SCREENSHOTS or in the
  // test's temporary folder.
  const std::pair<const char *, void (*)(const std::string &)> views[] = {
      {"player.png", DrawMockPlayer}, {"menu.png", DrawMockMenu}};
  for (const auto &[name, draw] : views) {
    host::DisplayReset();
    draw(skin);
    const std::string path = keep != nullptr ? std::string(keep) + "/" + name : PathOf(name);
    EXPECT_TRUE(host::SaveScreenshot(path)) << path;
  }
}

} // namespace
