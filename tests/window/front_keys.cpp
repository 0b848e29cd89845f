// Prints where the window draws the phone at a scale, for the window test to
// click: "front W H", "screen X Y W H", then for each phone key by its script
// name "NAME X Y W H", all in window pixels.
//
//   front_keys [SCALE]   (default 3)
#include "frontend/phone_front.h"
#include "frontend/session.h"
#include "platform/host/display.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  int scale = argc > 1 ? std::atoi(argv[1]) : 3;
  if (scale < 1 || scale > 10) {
    std::fprintf(stderr, "usage: front_keys [SCALE 1..10]\n");
    return 2;
  }
  std::printf("front %d %d\n", frontend::kFrontWidth * scale, frontend::kFrontHeight * scale);
  std::printf("screen %d %d %d %d\n", frontend::kFrontScreenX * scale,
              frontend::kFrontScreenY * scale, host::kScreenWidth * scale,
              host::kScreenHeight * scale);
  const char *names[] = {"left-soft", "right-soft", "red",  "vol-up", "vol-down",
                         "ok",        "up",         "down", "left",   "right"};
  int count;
  const frontend::FrontKey *keys = frontend::FrontKeys(&count);
  for (const char *name : names) {
    int code = frontend::KeyCode(name);
    for (int i = 0; i < count; i++)
      if (keys[i].code == code)
        std::printf("%s %d %d %d %d\n", name, keys[i].x * scale, keys[i].y * scale,
                    keys[i].w * scale, keys[i].h * scale);
  }
  return 0;
}
