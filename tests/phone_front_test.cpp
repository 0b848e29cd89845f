// The phone's front in the window: every phone key drawn once, where a click
// finds it at every scale, clear of the screen and of each other; a key's
// looks (under the pointer, held down) change its own pixels only, and a
// partial redraw paints exactly what a whole one does.
#include "platform/host/display.h"
#include "runtime/phone_front.h"
#include "runtime/session.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace runtime;

namespace {

// The ten key names the front must carry; the first test compares the number of drawn keys with
// this list's length, so the front can hold no unnamed key beyond these.
const char *const kKeyNames[] = {"left-soft", "right-soft", "red",  "vol-up", "vol-down",
                                 "ok",        "up",         "down", "left",   "right"};

// Copies the front's key table into a vector that tests can loop over and index; FrontKeys reports
// the table's length through its out-parameter.
std::vector<FrontKey> Keys() {
  int count;
  const FrontKey *keys = FrontKeys(&count);
  return std::vector<FrontKey>(keys, keys + count);
}

// Each rectangle covers [x, x+w) by [y, y+h), so two that only share an edge do not overlap: a at
// x 0 width 10 and b at x 10 give 10 < 10, which is false.
bool Overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

TEST(PhoneFront, EveryPhoneKeyIsDrawnOnce) {
  std::vector<FrontKey> keys = Keys();
  EXPECT_EQ(keys.size(), std::size(kKeyNames));
  for (const char *name : kKeyNames) {
    int drawn = 0;
    // Counts every match instead of stopping at the first, so a code drawn twice gives 2 and
    // fails; each bool adds 0 or 1.
    for (const FrontKey &key : keys)
      drawn += key.code == KeyCode(name);
    EXPECT_EQ(drawn, 1) << name;
  }
}

TEST(PhoneFront, KeysLieOnTheFrontClearOfTheScreenAndOfEachOther) {
  std::vector<FrontKey> keys = Keys();
  for (size_t i = 0; i < keys.size(); i++) {
    const FrontKey &key = keys[i];
    EXPECT_TRUE(key.x >= 0 && key.y >= 0 && key.x + key.w <= kFrontWidth &&
                key.y + key.h <= kFrontHeight)
        << key.code;
    EXPECT_FALSE(Overlap(key.x, key.y, key.w, key.h, kFrontScreenX, kFrontScreenY,
                         host::kScreenWidth, host::kScreenHeight))
        << key.code;
    // Starting j at i + 1 checks each pair once and never a key against itself.
    for (size_t j = i + 1; j < keys.size(); j++)
      EXPECT_FALSE(Overlap(key.x, key.y, key.w, key.h, keys[j].x, keys[j].y, keys[j].w, keys[j].h))
          << key.code << " and " << keys[j].code;
  }
}

TEST(PhoneFront, AClickFindsTheKeyUnderItAtEveryScale) {
  for (int scale = 1; scale <= 10; scale++) {
    for (const FrontKey &key : Keys()) {
      // Right and bottom are the last pixel inside the key at this scale: a key at x 5 with width
      // 4 at scale 3 spans pixels 15 through 35.
      int left = key.x * scale, top = key.y * scale;
      int right = (key.x + key.w) * scale - 1, bottom = (key.y + key.h) * scale - 1;
      // Probes the top-left corner, the bottom-right corner and the middle of the top edge.
      for (auto [x, y] : {std::pair{left, top}, {right, bottom}, {(left + right) / 2, top}}) {
        const FrontKey *found = FrontKeyAt(x, y, scale);
        ASSERT_NE(found, nullptr) << "scale " << scale << " key " << key.code;
        EXPECT_EQ(found->code, key.code);
      }
      // Just outside its corners there is no key, or another one.
      for (auto [x, y] : {std::pair{left - 1, top}, {left, top - 1}, {right + 1, bottom}}) {
        const FrontKey *found = FrontKeyAt(x, y, scale);
        EXPECT_TRUE(!found || found->code != key.code) << "scale " << scale << " key " << key.code;
      }
    }
    // The centre of the screen, scaled like the keys, must map to no key.
    int screenX = (kFrontScreenX + host::kScreenWidth / 2) * scale;
    int screenY = (kFrontScreenY + host::kScreenHeight / 2) * scale;
    EXPECT_EQ(FrontKeyAt(screenX, screenY, scale), nullptr);
  }
  EXPECT_EQ(FrontKeyAt(-1, -1, 1), nullptr);
  // At scale 3 the last pixel of the front is kFrontWidth * 3 - 1, so this point lies one pixel
  // past the right edge and one past the bottom.
  EXPECT_EQ(FrontKeyAt(kFrontWidth * 3, kFrontHeight * 3, 3), nullptr);
}

// A front drawn at a scale, with one key in one look.
class Drawn {
public:
  // The buffer holds kFrontWidth * scale by kFrontHeight * scale pixels, row after row, and the
  // constructor draws the whole of it.
  Drawn(int scale, int code, KeyLook look)
      : scale_(scale), pixels(size_t(kFrontWidth * scale) * kFrontHeight * scale) {
    Draw(code, look, {0, 0, kFrontWidth * scale, kFrontHeight * scale});
  }
  // Only the key with this code gets the given look and every other key is drawn Plain; with look
  // Plain the result is the plain front whatever the code.
  void Draw(int code, KeyLook look, PixelRect clip) {
    DrawFront(
        pixels.data(), scale_, [&](int c) { return c == code ? look : KeyLook::Plain; }, clip);
  }
  // Turns a flat index back into x and y using the scaled row width: at scale 2 with front width
  // W, index 2 * 2W + 3 is the point (3, 2).
  bool Inside(size_t i, PixelRect r) const {
    int x = int(i % (kFrontWidth * scale_)), y = int(i / (kFrontWidth * scale_));
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
  }
  int scale_;
  std::vector<uint32_t> pixels;
};

TEST(PhoneFront, AKeysLooksChangeItsOwnPixelsOnly) {
  const int scale = 2;
  Drawn plain(scale, 0, KeyLook::Plain);
  for (const FrontKey &key : Keys()) {
    Drawn hover(scale, key.code, KeyLook::Hover), pressed(scale, key.code, KeyLook::Pressed);
    // KeyPixels gives the key's rectangle in scaled pixels; any difference outside it stops the
    // test for that key.
    PixelRect own = KeyPixels(key, scale);
    size_t hoverChanged = 0, pressedChanged = 0, looksDiffer = 0;
    for (size_t i = 0; i < plain.pixels.size(); i++) {
      bool inside = plain.Inside(i, own);
      hoverChanged += hover.pixels[i] != plain.pixels[i];
      pressedChanged += pressed.pixels[i] != plain.pixels[i];
      // Counts pixels where hover and pressed differ from each other, so the two looks cannot be
      // drawn alike.
      looksDiffer += hover.pixels[i] != pressed.pixels[i];
      if (!inside) {
        ASSERT_EQ(hover.pixels[i], plain.pixels[i]) << "key " << key.code << " pixel " << i;
        ASSERT_EQ(pressed.pixels[i], plain.pixels[i]) << "key " << key.code << " pixel " << i;
      }
    }
    // Visibly: at least a fifth of the key's own face.
    size_t face = size_t(key.w * scale) * key.h * scale;
    // Strictly more than a fifth: a 10 by 8 key at scale 2 has 320 face pixels, so at least 65
    // must change.
    EXPECT_GT(hoverChanged, face / 5) << key.code;
    EXPECT_GT(pressedChanged, face / 5) << key.code;
    EXPECT_GT(looksDiffer, face / 5) << key.code;
  }
}

TEST(PhoneFront, ARedrawnPartEqualsTheWholeDrawingAndStaysInside) {
  const int scale = 3;
  const uint32_t untouched = 0x12345678;
  Drawn whole(scale, RED_BUTTON, KeyLook::Hover);
  Drawn part(scale, 0, KeyLook::Plain);
  // Pixels outside the clip must still hold this fill after the clipped draw.
  std::fill(part.pixels.begin(), part.pixels.end(), untouched);
  // At scale 3, x 100 and the bottom edge at 811 are not multiples of 3, so those clip edges cut
  // through a scaled front pixel.
  PixelRect clip{100, 600, 377, 211}; // across keys, the joystick's base and the body
  part.Draw(RED_BUTTON, KeyLook::Hover, clip);
  for (size_t i = 0; i < whole.pixels.size(); i++) {
    // Inside the clip the part must match the whole drawing pixel for pixel, and outside it the
    // fill value must be left alone.
    if (part.Inside(i, clip))
      ASSERT_EQ(part.pixels[i], whole.pixels[i]) << "pixel " << i;
    else
      ASSERT_EQ(part.pixels[i], untouched) << "pixel " << i;
  }
}

} // namespace
