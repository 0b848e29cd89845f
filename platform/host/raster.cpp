// The emulated screen's raster: blending into the 132 x 176 RGB framebuffer,
// coverage layers, frames with round corners and pictures. Unlike the
// phone, colours blend by their alpha, and a frame's corners are elliptic
// arcs tested at pixel centres.
#include "platform/host/display_parts.h"

#include <algorithm>

namespace host {

// The colour's alpha is scaled by coverage with rounding: alpha 255 at coverage 128 gives
// (255*128+127)/255 = 128. A zero result leaves the pixel untouched. Otherwise each channel mixes
// toward the colour: colour 200 over 100 at alpha 128 gives (25600+12700+127)/255 = 150. No bounds
// check is made, so callers pass only on-screen coordinates.
void Blend(uint8_t *pixels, long long x, long long y, const Rgba &colour, unsigned coverage) {
  const unsigned alpha = (colour[3] * coverage + 127) / 255;
  if (alpha == 0) {
    return;
  }
  uint8_t *p = &pixels[y * kScreenStride + x * 3];
  for (int i = 0; i < 3; ++i) {
    p[i] = static_cast<uint8_t>((colour[i] * alpha + p[i] * (255 - alpha) + 127) / 255);
  }
}

// Every pixel of the clip is blended with the layer's value there as its coverage, so the clip
// must already lie within the screen.
void PaintLayer(uint8_t *pixels, const Layer &layer, const Box &clip, const Rgba &colour) {
  for (long long y = clip.y1; y <= clip.y2; ++y) {
    for (long long x = clip.x1; x <= clip.x2; ++x) {
      Blend(pixels, x, y, colour, layer.Get(x, y));
    }
  }
}

// Each pixel takes the largest coverage of its 3 x 3 neighbourhood, so ink grows by one pixel in
// every direction; RenderText paints this under the ink as the outline.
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

// A rectangle with elliptic corners, tested at pixel centres.
struct RoundShape {
  Box box;
  double rx, ry;

  // Outside the box is never inside; with a zero radius the box is a plain rectangle.
  bool Inside(long long x, long long y) const {
    if (x < box.x1 || x > box.x2 || y < box.y1 || y > box.y2) {
      return false;
    }
    if (rx <= 0 || ry <= 0) {
      return true;
    }
    const double px = x + 0.5;
    const double py = y + 0.5;
    // The pixel centre is clamped into the corner circle's centre range, so along straight edges
    // dx or dy is 0. For box x 0..9 with rx 3, pixel 0 has centre 0.5, cx 3, dx = -2.5/3.
    const double cx = px < box.x1 + rx ? box.x1 + rx : px > box.x2 + 1 - rx ? box.x2 + 1 - rx : px;
    const double cy = py < box.y1 + ry ? box.y1 + ry : py > box.y2 + 1 - ry ? box.y2 + 1 - ry : py;
    const double dx = (px - cx) / rx;
    const double dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  }
  // A pixel is on the border when any of its four neighbours falls outside the shape; the pen then
  // draws a one-pixel line.
  bool OnBorder(long long x, long long y) const {
    return !Inside(x - 1, y) || !Inside(x + 1, y) || !Inside(x, y - 1) || !Inside(x, y + 1);
  }
};

void RenderFrame(uint8_t *pixels, const Box &box, long long xRadius, long long yRadius,
                 const Rgba &pen, const Rgba &brush) {
  const Box clip = Intersect(box, kScreen);
  if (clip.Empty()) {
    return;
  }
  // Radii are clamped to half the side, so corners cannot overlap: a 10-pixel-wide box allows at
  // most 5.
  const long long halfWidth = (box.x2 - box.x1 + 1) / 2;
  const long long halfHeight = (box.y2 - box.y1 + 1) / 2;
  const RoundShape shape{box, static_cast<double>(std::clamp(xRadius, 0LL, halfWidth)),
                         static_cast<double>(std::clamp(yRadius, 0LL, halfHeight))};
  for (long long y = clip.y1; y <= clip.y2; ++y) {
    for (long long x = clip.x1; x <= clip.x2; ++x) {
      if (shape.Inside(x, y)) {
        Blend(pixels, x, y, shape.OnBorder(x, y) ? pen : brush, 255);
      }
    }
  }
}

void RenderPicture(uint8_t *pixels, const Picture &picture, long long x, long long y) {
  // The picture's rectangle is clipped to the screen, and the source index uses the offset from
  // the picture's origin: drawn at x = -3, its column 3 lands on screen column 0.
  const Box clip = Intersect(Box{x, y, x + picture.width - 1, y + picture.height - 1}, kScreen);
  for (long long py = clip.y1; py <= clip.y2; ++py) {
    for (long long px = clip.x1; px <= clip.x2; ++px) {
      const uint8_t *source = &picture.rgba[((py - y) * picture.width + (px - x)) * 4];
      Blend(pixels, px, py, Rgba{source[0], source[1], source[2], source[3]}, 255);
    }
  }
}

} // namespace host
