#include "runtime/phone_front.h"

#include "platform/firmware.h"
#include "platform/host/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace runtime {

namespace {

// The joystick: a round base with four arms and a centre button on it.
const int kStickX = 94, kStickY = 262, kStickRadius = 29;
const int kArm = 9, kArmReach = 27, kHub = 9, kArmGap = 2;

const uint32_t kSoftKey = 0xC9CED6, kRedKey = 0xD8343A, kSideKey = 0x8E96A3, kArmKey = 0x3A414C,
               kHubKey = 0xC9CED6;

// The phone's keys on the front: two soft keys under the screen's corners,
// the red key below the right one, the joystick between them and the volume
// keys on the left side.
const FrontKey kKeys[] = {
    {LEFT_SOFT, 20, 231, 44, 15, 7, KeyMark::Bar, kSoftKey},
    {RIGHT_SOFT, 124, 231, 44, 15, 7, KeyMark::Bar, kSoftKey},
    {RED_BUTTON, 130, 262, 38, 18, 9, KeyMark::Bar, kRedKey},
    {VOL_UP_BUTTON, 3, 82, 9, 30, 4, KeyMark::Plus, kSideKey},
    {VOL_DOWN_BUTTON, 3, 116, 9, 30, 4, KeyMark::Minus, kSideKey},
    {UP_BUTTON, kStickX - kArm, kStickY - kArmReach, 2 * kArm, kArmReach - kHub - kArmGap, 5,
     KeyMark::Up, kArmKey},
    {DOWN_BUTTON, kStickX - kArm, kStickY + kHub + kArmGap, 2 * kArm, kArmReach - kHub - kArmGap, 5,
     KeyMark::Down, kArmKey},
    {LEFT_BUTTON, kStickX - kArmReach, kStickY - kArm, kArmReach - kHub - kArmGap, 2 * kArm, 5,
     KeyMark::Left, kArmKey},
    {RIGHT_BUTTON, kStickX + kHub + kArmGap, kStickY - kArm, kArmReach - kHub - kArmGap, 2 * kArm,
     5, KeyMark::Right, kArmKey},
    {ENTER_BUTTON, kStickX - kHub, kStickY - kHub, 2 * kHub, 2 * kHub, kHub, KeyMark::Dot, kHubKey},
};

// How far a key's drawing reaches beyond its rectangle (shadow, glow).
const double kKeyHalo = 3;

struct Colour {
  double r, g, b;
};

Colour FromRgb(uint32_t rgb) {
  return {double(rgb >> 16 & 0xFF), double(rgb >> 8 & 0xFF), double(rgb & 0xFF)};
}

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Channels are never negative: adding a half and cutting rounds them (the
// front is drawn once per pixel and scale, at start, where time counts).
uint32_t Packed(Colour c) {
  return 0xFF000000 | (uint32_t)(c.r + 0.5) << 16 | (uint32_t)(c.g + 0.5) << 8 |
         (uint32_t)(c.b + 0.5);
}

const Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kAccent{70, 210, 255};

// A rounded rectangle in front units.
struct Shape {
  double x, y, w, h, radius;
  Shape Grown(double by) const {
    return {x - by, y - by, w + 2 * by, h + 2 * by, std::max(0.0, radius + by)};
  }
  Shape Moved(double dx, double dy) const { return {x + dx, y + dy, w, h, radius}; }
  // Signed distance from the edge, negative inside.
  double Distance(double px, double py) const {
    double r = std::min(radius, std::min(w, h) / 2);
    double qx = std::fabs(px - (x + w / 2)) - (w / 2 - r);
    double qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
    if (qx <= 0 || qy <= 0) // beside an edge, not a corner
      return std::max(qx, qy) - r;
    return std::sqrt(qx * qx + qy * qy) - r;
  }
};

// A convex polygon in front units (a key's arrow).
struct Polygon {
  std::vector<std::pair<double, double>> points; // clockwise on screen
  double Distance(double px, double py) const {
    double d = -1e9;
    for (size_t i = 0; i < points.size(); i++) {
      auto [ax, ay] = points[i];
      auto [bx, by] = points[(i + 1) % points.size()];
      double ex = bx - ax, ey = by - ay, length = std::hypot(ex, ey);
      // The outward normal of a clockwise edge (y grows downwards).
      d = std::max(d, ((px - ax) * ey - (py - ay) * ex) / length);
    }
    return d;
  }
};

// Pixels of one front at one scale, drawn only inside the clip.
class Canvas {
public:
  Canvas(uint32_t *pixels, int scale, PixelRect clip) : pixels_(pixels), scale_(scale) {
    int width = kFrontWidth * scale, height = kFrontHeight * scale;
    x1_ = std::max(0, clip.x);
    y1_ = std::max(0, clip.y);
    x2_ = std::min(width, clip.x + clip.w);
    y2_ = std::min(height, clip.y + clip.h);
  }

  void Clear(Colour colour) {
    for (int y = y1_; y < y2_; y++)
      for (int x = x1_; x < x2_; x++)
        Put(x, y, colour);
  }

  // Fills a shape with a vertical gradient from `top` to `bottom`. A
  // positive `soft` blurs the edge over that many units (a shadow).
  template <typename Area>
  void Fill(const Area &area, double left, double top_, double right, double bottom_, Colour top,
            Colour bottom, double alpha = 1, double soft = 0) {
    double reach = soft + 1.0 / scale_;
    ForPixels(left - reach, top_ - reach, right + reach, bottom_ + reach,
              [&](int x, int y, double fx, double fy) {
                double d = area.Distance(fx, fy);
                double cover = soft > 0 ? std::clamp(0.5 - d / soft, 0.0, 1.0)
                                        : std::clamp(0.5 - d * scale_, 0.0, 1.0);
                if (cover <= 0)
                  return;
                double t = std::clamp((fy - top_) / std::max(1.0, bottom_ - top_), 0.0, 1.0);
                Blend(x, y, Mix(top, bottom, t), alpha * cover);
              });
  }

  void Fill(const Shape &s, Colour top, Colour bottom, double alpha = 1, double soft = 0) {
    Fill(s, s.x, s.y, s.x + s.w, s.y + s.h, top, bottom, alpha, soft);
  }

  // A band `width` units wide just inside the shape's edge.
  void Rim(const Shape &s, double width, Colour colour, double alpha) {
    Shape inner = s.Grown(-width);
    // Between the corners, only the strips along the left and right edges
    // can be in the band.
    double reach = width + 1, r = std::min(s.radius, std::min(s.w, s.h) / 2);
    double middleTop = s.y + r + reach, middleBottom = s.y + s.h - r - reach;
    ForPixels(
        s.x - 1, s.y - 1, s.x + s.w + 1, s.y + s.h + 1, [&](int x, int y, double fx, double fy) {
          if (fy > middleTop && fy < middleBottom && fx > s.x + reach && fx < s.x + s.w - reach)
            return;
          double outer = std::clamp(0.5 - s.Distance(fx, fy) * scale_, 0.0, 1.0);
          double in = std::clamp(0.5 - inner.Distance(fx, fy) * scale_, 0.0, 1.0);
          if (outer > in)
            Blend(x, y, colour, alpha * (outer - in));
        });
  }

  void Polygon(const runtime::Polygon &p, Colour colour, double alpha) {
    double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
    for (auto [x, y] : p.points) {
      x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
    Fill(p, x1, y1, x2, y2, colour, colour, alpha);
  }

private:
  // Calls fn for each pixel of the clip within the unit box, with the
  // pixel's centre in units.
  template <typename Fn> void ForPixels(double ux1, double uy1, double ux2, double uy2, Fn fn) {
    int px1 = std::max(x1_, (int)std::floor(ux1 * scale_));
    int py1 = std::max(y1_, (int)std::floor(uy1 * scale_));
    int px2 = std::min(x2_, (int)std::ceil(ux2 * scale_));
    int py2 = std::min(y2_, (int)std::ceil(uy2 * scale_));
    for (int y = py1; y < py2; y++)
      for (int x = px1; x < px2; x++)
        fn(x, y, (x + 0.5) / scale_, (y + 0.5) / scale_);
  }

  void Put(int x, int y, Colour c) { pixels_[(size_t)y * kFrontWidth * scale_ + x] = Packed(c); }

  void Blend(int x, int y, Colour c, double alpha) {
    uint32_t old = pixels_[(size_t)y * kFrontWidth * scale_ + x];
    Put(x, y, Mix(FromRgb(old), c, std::clamp(alpha, 0.0, 1.0)));
  }

  uint32_t *pixels_;
  int scale_;
  int x1_, y1_, x2_, y2_;
};

Shape ShapeOf(const FrontKey &key) {
  return {(double)key.x, (double)key.y, (double)key.w, (double)key.h, (double)key.radius};
}

// The mark printed on a key, centred in it.
void DrawMark(Canvas &canvas, const FrontKey &key, Colour ink, double alpha) {
  double cx = key.x + key.w / 2.0, cy = key.y + key.h / 2.0;
  auto arrow = [&](double dx, double dy) {
    // A small triangle pointing along (dx, dy).
    double px = -dy, py = dx;
    runtime::Polygon p{{{cx + dx * 3.5, cy + dy * 3.5},
                        {cx - dx * 2.5 + px * 4, cy - dy * 2.5 + py * 4},
                        {cx - dx * 2.5 - px * 4, cy - dy * 2.5 - py * 4}}};
    // Keep the points clockwise on screen whatever the direction.
    auto &q = p.points;
    double cross = (q[1].first - q[0].first) * (q[2].second - q[0].second) -
                   (q[1].second - q[0].second) * (q[2].first - q[0].first);
    if (cross < 0)
      std::swap(q[1], q[2]);
    canvas.Polygon(p, ink, alpha);
  };
  switch (key.mark) {
  case KeyMark::None:
    break;
  case KeyMark::Bar:
    canvas.Fill(Shape{cx - key.w * 0.22, cy - 1, key.w * 0.44, 2, 1}, ink, ink, alpha);
    break;
  case KeyMark::Plus:
    canvas.Fill(Shape{cx - 0.75, cy - 3, 1.5, 6, 0.5}, ink, ink, alpha);
    canvas.Fill(Shape{cx - 3, cy - 0.75, 6, 1.5, 0.5}, ink, ink, alpha);
    break;
  case KeyMark::Minus:
    canvas.Fill(Shape{cx - 3, cy - 0.75, 6, 1.5, 0.5}, ink, ink, alpha);
    break;
  case KeyMark::Up:
    arrow(0, -1);
    break;
  case KeyMark::Down:
    arrow(0, 1);
    break;
  case KeyMark::Left:
    arrow(-1, 0);
    break;
  case KeyMark::Right:
    arrow(1, 0);
    break;
  case KeyMark::Dot:
    canvas.Fill(Shape{cx - 2.5, cy - 2.5, 5, 5, 2.5}, ink, ink, alpha * 0.6);
    break;
  }
}

// A key: its shadow, its face lit from above, its rim and mark. Under the
// pointer it glows in the accent; held down it sinks and darkens.
void DrawKey(Canvas &canvas, const FrontKey &key, KeyLook look) {
  Shape face = ShapeOf(key);
  Colour base = FromRgb(key.colour);
  bool pressed = look == KeyLook::Pressed;
  if (look == KeyLook::Hover) {
    canvas.Fill(face.Grown(1.5), kAccent, kAccent, 0.55, 1.5);
    base = Mix(base, kWhite, 0.22);
  }
  if (pressed)
    base = Mix(base, kBlack, 0.28);
  else
    canvas.Fill(face.Moved(0, 1), kBlack, kBlack, 0.45, 1.2);
  Colour top = pressed ? Mix(base, kBlack, 0.15) : Mix(base, kWhite, 0.25);
  Colour bottom = pressed ? Mix(base, kWhite, 0.08) : Mix(base, kBlack, 0.2);
  canvas.Fill(face, top, bottom);
  canvas.Rim(face, 0.8, pressed ? kBlack : kWhite, pressed ? 0.35 : 0.25);
  double luminance = 0.3 * base.r + 0.59 * base.g + 0.11 * base.b;
  DrawMark(canvas, key, luminance > 140 ? Mix(base, kBlack, 0.55) : Mix(base, kWhite, 0.75), 0.9);
}

// The phone around the keys: body, screen glass, earpiece, joystick base.
void DrawBody(Canvas &canvas) {
  canvas.Clear(FromRgb(0x202428));
  Shape body{10, 6, 168, 300, 26};
  canvas.Fill(body.Moved(0, 3), kBlack, kBlack, 0.5, 5);
  canvas.Fill(body, FromRgb(0x5C6573), FromRgb(0x2B3038));
  canvas.Rim(body, 1.2, kWhite, 0.18);
  // The front's lighter upper half, as a phone catches the light.
  canvas.Fill(Shape{24, 16, 140, 110, 30}, kWhite, FromRgb(0x5C6573), 0.07, 14);
  // Earpiece.
  canvas.Fill(Shape{78, 13, 32, 4, 2}, FromRgb(0x15181D), FromRgb(0x3A404A));
  // Glass around the screen.
  Shape glass{kFrontScreenX - 7.0, kFrontScreenY - 7.0, 132 + 14.0, 176 + 14.0, 6};
  canvas.Fill(glass, FromRgb(0x101318), FromRgb(0x07080A));
  canvas.Rim(glass, 1, kWhite, 0.12);
  // The joystick's base.
  Shape base{double(kStickX - kStickRadius), double(kStickY - kStickRadius), 2.0 * kStickRadius,
             2.0 * kStickRadius, double(kStickRadius)};
  canvas.Fill(base.Moved(0, 1), kBlack, kBlack, 0.35, 2);
  canvas.Fill(base, FromRgb(0x262A31), FromRgb(0x3B414B));
  canvas.Rim(base, 1, kWhite, 0.15);
}

// The maker's name between the earpiece and the screen.
void DrawBrand(uint32_t *pixels, int scale, PixelRect clip) {
  const char brand[] = "LYRNIX";
  int width = kFrontWidth * scale, size = 7 * scale;
  int textWidth = DrawLabel(nullptr, 0, clip, brand, 0, 0, size, true, 0);
  DrawLabel(pixels, width, clip, brand, (width - textWidth) / 2, 30 * scale, size, true, 0xAEB6C2);
}

// The labels' fonts, loaded once: the side panel draws and measures many
// labels whenever the phone's screen changes. Null when the font is missing.
FT_Face LabelFace(bool bold) {
  static FT_Library library;
  static FT_Face faces[2];
  static bool tried[2];
  if (!tried[bold]) {
    tried[bold] = true;
    std::string font =
        std::string(host::kFontFolder) + (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    if ((library || FT_Init_FreeType(&library) == 0) &&
        FT_New_Face(library, font.c_str(), 0, &faces[bold]) != 0)
      faces[bold] = nullptr;
  }
  return faces[bold];
}

} // namespace

const FrontKey *FrontKeys(int *count) {
  *count = (int)(sizeof kKeys / sizeof kKeys[0]);
  return kKeys;
}

const FrontKey *FrontKeyAt(int x, int y, int scale) {
  if (scale <= 0 || x < 0 || y < 0)
    return nullptr;
  int ux = x / scale, uy = y / scale;
  for (const FrontKey &key : kKeys)
    if (ux >= key.x && ux < key.x + key.w && uy >= key.y && uy < key.y + key.h)
      return &key;
  return nullptr;
}

PixelRect KeyPixels(const FrontKey &key, int scale) {
  int halo = (int)std::ceil(kKeyHalo * scale);
  return {key.x * scale - halo, key.y * scale - halo, key.w * scale + 2 * halo,
          key.h * scale + 2 * halo};
}

void DrawFront(uint32_t *pixels, int scale, const std::function<KeyLook(int code)> &look,
               PixelRect clip) {
  Canvas canvas(pixels, scale, clip);
  DrawBody(canvas);
  for (const FrontKey &key : kKeys)
    DrawKey(canvas, key, look(key.code));
  DrawBrand(pixels, scale, clip);
}

int DrawLabel(uint32_t *pixels, int stride, PixelRect clip, const std::string &text, int x, int y,
              int size, bool bold, uint32_t colour) {
  FT_Face face = LabelFace(bold);
  if (!face)
    return x;
  FT_Set_Pixel_Sizes(face, 0, size);
  Colour ink = FromRgb(colour);
  for (char32_t c : host::Utf8Characters(text)) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
      continue;
    const FT_Bitmap &glyph = face->glyph->bitmap;
    for (unsigned row = 0; pixels && row < glyph.rows; row++)
      for (unsigned col = 0; col < glyph.width; col++) {
        int px = x + face->glyph->bitmap_left + (int)col;
        int py = y - face->glyph->bitmap_top + (int)row;
        if (px < clip.x || py < clip.y || px >= clip.x + clip.w || py >= clip.y + clip.h)
          continue;
        uint32_t &pixel = pixels[(size_t)py * stride + px];
        pixel = Packed(Mix(FromRgb(pixel), ink, glyph.buffer[row * glyph.pitch + col] / 255.0));
      }
    x += (int)(face->glyph->advance.x >> 6);
  }
  return x;
}

} // namespace runtime
