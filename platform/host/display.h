// Emulates the phone's 132 x 176 screen: the firmware's drawing operations of
// platform/firmware.h render into an RGB framebuffer that the desktop window
// shows, that tests inspect and that screenshots save. Unlike the phone, the
// text comes from DejaVu Sans through FreeType (so glyph shapes and widths
// differ from the firmware's own fonts), and every drawing call is also kept
// in a log so that tests can check what the application asked for.
#ifndef LYRNIX_PLATFORM_HOST_DISPLAY_H
#define LYRNIX_PLATFORM_HOST_DISPLAY_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

constexpr int kScreenWidth = 132;
constexpr int kScreenHeight = 176;
// Bytes per framebuffer row: red, green, blue for each pixel.
constexpr int kScreenStride = kScreenWidth * 3;

using Rgba = std::array<uint8_t, 4>;

// One DrawText, DrawRoundFrame or DrawPicture call as the application made it.
struct DrawRecord {
  std::string op;                     // "text", "frame" or "picture"
  std::string text;                   // text: the characters as UTF-8
  std::string path;                   // picture: the phone path as given
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // as given; picture: its corner, twice
  int width = 0, height = 0;          // picture: its size; 0 when it could not load
  int font = 0, attributes = 0;
  int xRadius = 0, yRadius = 0, flags = 0;
  Rgba pen{}, brush{}; // transparent when the call had no colour
  int penIndex = -1;   // the palette index when pen came from PaletteColour
  int brushIndex = -1; // likewise for brush
};

// The framebuffer: kScreenHeight rows of kScreenStride bytes, with every call
// drawn so far rasterized into it. The pointer is for readers on the drawing
// thread; others take FramebufferCopy().
const uint8_t *Framebuffer();
std::vector<uint8_t> FramebufferCopy();

// A black screen and an empty log, as at power-on; the fonts and decoded
// pictures stay cached and the picture resolver stays set.
void DisplayReset();

// Writes the framebuffer at 1x as an RGB PNG; false when it cannot.
bool SaveScreenshot(const std::string &pngPath);

// The width in pixels of one line of text (UTF-8) in a firmware font, as
// DrawText lays it out; 0 when the font is missing.
int TextWidth(const std::string &utf8, int font);

// Starts the log of a new redraw; FrameLog() returns the calls made since.
void BeginFrameLog();
std::vector<DrawRecord> FrameLog();
// One drawing call as a line of text, so that draw logs compare as lists.
std::string DescribeDraw(const DrawRecord &record);

// Maps a phone path ("0:\ZBin\mp3\main.png") to a host file path, or to ""
// when there is none. The display knows no drives; without a resolver (until
// one is set, or after an empty one) it takes the path as a host path.
// Returns the resolver it replaces.
using PictureResolver = std::function<std::string(const char *phonePath)>;
PictureResolver SetPictureResolver(PictureResolver resolver);

} // namespace host

#endif
