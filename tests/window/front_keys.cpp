// Prints where the window draws the phone at a scale, for the window test to
// click: "front W H", "screen X Y W H", then for each phone key by its script
// name "NAME X Y W H", all in window pixels. With "pixels", writes instead the
// front as the window shows it with no key lit nor pressed: raw RGB rows.
//
//   front_keys [SCALE] [pixels]   (default scale 3)
#include "platform/host/display.h"
#include "runtime/phone_front.h"
#include "runtime/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void PrintKeys(int scale) {
  std::printf("front %d %d\n", runtime::kFrontWidth * scale, runtime::kFrontHeight * scale);
  std::printf("screen %d %d %d %d\n", runtime::kFrontScreenX * scale,
              runtime::kFrontScreenY * scale, host::kScreenWidth * scale,
              host::kScreenHeight * scale);
  const char *names[] = {"left-soft", "right-soft", "red",  "vol-up", "vol-down",
                         "ok",        "up",         "down", "left",   "right"};
  int count;
  const runtime::FrontKey *keys = runtime::FrontKeys(&count);
  for (const char *name : names) {
    int code = runtime::KeyCode(name);
    for (int i = 0; i < count; i++)
      if (keys[i].code == code)
        std::printf("%s %d %d %d %d\n", name, keys[i].x * scale, keys[i].y * scale,
                    keys[i].w * scale, keys[i].h * scale);
  }
}

void WritePlainFront(int scale) {
  int width = runtime::kFrontWidth * scale, height = runtime::kFrontHeight * scale;
  std::vector<uint32_t> pixels((size_t)width * height);
  runtime::DrawFront(
      pixels.data(), scale, [](int) { return runtime::KeyLook::Plain; },
      runtime::PixelRect{0, 0, width, height});
  for (uint32_t pixel : pixels) {
    unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8),
                            (unsigned char)pixel};
    std::fwrite(rgb, 1, 3, stdout);
  }
}

} // namespace

int main(int argc, char **argv) {
  int scale = argc > 1 ? std::atoi(argv[1]) : 3;
  bool pixels = argc > 2 && std::strcmp(argv[2], "pixels") == 0;
  if (scale < 1 || scale > 10 || argc > 3 || (argc == 3 && !pixels)) {
    std::fprintf(stderr, "usage: front_keys [SCALE 1..10] [pixels]\n");
    return 2;
  }
  if (pixels)
    WritePlainFront(scale);
  else
    PrintKeys(scale);
  return 0;
}
