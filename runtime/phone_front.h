// The phone's front as the window shows it: a drawing of the phone around
// its screen, with the keys a mouse can press. Everything is measured in
// front units (one unit is one pixel of the phone's screen) and drawn at any
// whole scale, crisp, from shapes rather than from a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace runtime {

constexpr int kFrontWidth = 188, kFrontHeight = 312;
// Where the phone's 132 x 176 screen sits in the front.
constexpr int kFrontScreenX = 28, kFrontScreenY = 40;

// What a drawn key looks like: at rest, under the pointer, held down.
enum class KeyLook { Plain, Hover, Pressed };

// The mark printed on a key.
enum class KeyMark { None, Bar, Plus, Minus, Up, Down, Left, Right, Dot };

// One drawn key: the phone key it presses and the rectangle it takes.
struct FrontKey {
  int code;       // the phone's key code (platform/firmware.h)
  int x, y, w, h; // front units
  int radius;     // of the rounded corners; half the side makes a round key
  KeyMark mark;
  uint32_t colour; // 0xRRGGBB of the key's face
};

// The drawn keys; `count` gets their number.
const FrontKey *FrontKeys(int *count);
// The key under window pixel x, y of a front drawn at `scale`, or null.
const FrontKey *FrontKeyAt(int x, int y, int scale);

// A rectangle of pixels.
struct PixelRect {
  int x, y, w, h;
};
// The pixels a key's drawing can change at `scale` (its face, shadow, glow).
PixelRect KeyPixels(const FrontKey &key, int scale);

// Draws the front at `scale` into `pixels` (0xAARRGGBB rows of
// kFrontWidth * scale), each key as `look` says; only pixels inside `clip`
// are touched.
void DrawFront(uint32_t *pixels, int scale, const std::function<KeyLook(int code)> &look,
               PixelRect clip);

// Draws `text` (UTF-8) of `size` pixels in DejaVu Sans (`bold`), its
// baseline starting at x, y, blended in `colour` (0xRRGGBB) into `pixels`
// (0xAARRGGBB rows of `stride`), touching only pixels inside `clip`. Returns
// the pen's x after it; null `pixels` only measures.
int DrawLabel(uint32_t *pixels, int stride, PixelRect clip, const std::string &text, int x, int y,
              int size, bool bold, uint32_t colour);

} // namespace runtime
