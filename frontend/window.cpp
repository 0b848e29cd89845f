// Window mode over SDL2: the phone's screen scaled up, a legend of the keys
// beside it, the PC keyboard as the keypad (with the phone's key repeat), and
// what the melody player plays on the sound card.
#include "frontend/window.h"

#include "platform/firmware.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"

#include <SDL.h>
#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace frontend {

namespace {

const int kLegendWidth = 240;
const char kLegendFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const int kRepeatFirst = 600, kRepeatNext = 150; // milliseconds

// The one PC keymap: keyboard keys to the phone's key codes.
const std::map<SDL_Keycode, int> kKeymap = {
    {SDLK_F1, 1},        {SDLK_LEFTBRACKET, 1}, {SDLK_F2, 4},        {SDLK_RIGHTBRACKET, 4},
    {SDLK_ESCAPE, 12},   {SDLK_BACKSPACE, 12},  {SDLK_PLUS, 13},     {SDLK_EQUALS, 13},
    {SDLK_KP_PLUS, 13},  {SDLK_PAGEUP, 13},     {SDLK_MINUS, 14},    {SDLK_KP_MINUS, 14},
    {SDLK_PAGEDOWN, 14}, {SDLK_RETURN, 26},     {SDLK_KP_ENTER, 26}, {SDLK_UP, 59},
    {SDLK_DOWN, 60},     {SDLK_LEFT, 61},       {SDLK_RIGHT, 62},
};

// The legend: a key and what it does, in two columns.
const char *const kLegend[][2] = {
    {"Keys", ""},
    {"F1 or [", "left soft key"},
    {"F2 or ]", "right soft key"},
    {"Esc, Backspace", "red key"},
    {"+ - PgUp PgDn", "volume"},
    {"Arrows", "joystick"},
    {"Enter", "joystick press"},
};
const int kLegendColumn = 126;
const char *const kNoSound[2] = {"Sound", "no sound device"};

struct Window {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *screen = nullptr;
  SDL_Texture *legend = nullptr;
  SDL_AudioDeviceID audio = 0;
  int scale = 3;
  bool closeRequested = false;
  bool dirty = true;
  std::map<int, Uint32> held; // phone key -> time of its next repeat
};

Window *window;

void DrawLegendText(FT_Face face, const char *text, int x, int y, std::vector<Uint32> &pixels,
                    int height) {
  for (const char *c = text; *c; c++) {
    if (FT_Load_Char(face, (unsigned char)*c, FT_LOAD_RENDER))
      continue;
    FT_Bitmap &glyph = face->glyph->bitmap;
    for (unsigned row = 0; row < glyph.rows; row++)
      for (unsigned col = 0; col < glyph.width; col++) {
        int px = x + face->glyph->bitmap_left + (int)col;
        int py = y - face->glyph->bitmap_top + (int)row;
        if (px < 0 || py < 0 || px >= kLegendWidth || py >= height)
          continue;
        Uint32 a = glyph.buffer[row * glyph.pitch + col];
        Uint32 v = 0x28 + a * (0xE8 - 0x28) / 255;
        pixels[(size_t)py * kLegendWidth + px] = 0xFF000000 | v << 16 | v << 8 | v;
      }
    x += (int)(face->glyph->advance.x >> 6);
  }
}

// The legend, drawn once with FreeType into a texture; below the keys, a
// line says when there is no sound device.
SDL_Texture *MakeLegend(SDL_Renderer *renderer, int height, bool sound) {
  std::vector<Uint32> pixels((size_t)kLegendWidth * height, 0xFF202428);
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) == 0) {
    if (FT_New_Face(library, kLegendFont, 0, &face) == 0) {
      FT_Set_Pixel_Sizes(face, 0, 13);
      int y = 24;
      for (auto &line : kLegend) {
        DrawLegendText(face, line[0], 12, y, pixels, height);
        DrawLegendText(face, line[1], kLegendColumn, y, pixels, height);
        y += &line == &kLegend[0] ? 26 : 20;
      }
      if (!sound) {
        DrawLegendText(face, kNoSound[0], 12, y, pixels, height);
        DrawLegendText(face, kNoSound[1], kLegendColumn, y, pixels, height);
      }
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kLegendWidth, height);
  if (texture)
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kLegendWidth * 4);
  return texture;
}

void Present() {
  SDL_UpdateTexture(window->screen, nullptr, host::Framebuffer(), host::kScreenStride);
  SDL_RenderClear(window->renderer);
  SDL_Rect phone{0, 0, host::kScreenWidth * window->scale, host::kScreenHeight * window->scale};
  SDL_RenderCopy(window->renderer, window->screen, nullptr, &phone);
  SDL_Rect legend{phone.w, 0, kLegendWidth, phone.h};
  if (window->legend)
    SDL_RenderCopy(window->renderer, window->legend, nullptr, &legend);
  SDL_RenderPresent(window->renderer);
  window->dirty = false;
}

void KeyEvent(const SDL_KeyboardEvent &key, bool down) {
  auto it = kKeymap.find(key.keysym.sym);
  if (it == kKeymap.end() || key.repeat)
    return;
  int code = it->second;
  if (down) {
    window->held[code] = SDL_GetTicks() + kRepeatFirst;
    host::SendKey(code, KEY_DOWN);
  } else {
    window->held.erase(code);
    host::SendKey(code, KEY_UP);
  }
}

// Polled by the firmware while its real-time clock waits.
void Poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT)
      window->closeRequested = true;
    else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
      KeyEvent(event.key, event.type == SDL_KEYDOWN);
    else if (event.type == SDL_WINDOWEVENT)
      window->dirty = true;
  }
  Uint32 now = SDL_GetTicks();
  for (auto &key : window->held) {
    if (SDL_TICKS_PASSED(now, key.second)) {
      key.second = now + kRepeatNext;
      host::SendKey(key.first, LONG_PRESS);
    }
  }
  if (window->dirty)
    Present();
}

// Sound reaches the card as the melody player plays it; a little silence
// ahead of it keeps the card from running dry between blocks.
void QueueSound(const int16_t *samples, size_t count) {
  if (SDL_GetQueuedAudioSize(window->audio) == 0) {
    std::vector<int16_t> lead(1600, 0);
    SDL_QueueAudio(window->audio, lead.data(), (Uint32)(lead.size() * 2));
  }
  SDL_QueueAudio(window->audio, samples, (Uint32)(count * 2));
}

// The sound libraries write their own complaints to standard error when
// there is no device; while the card is looked for they go to /dev/null, and
// the user gets one line of ours instead.
class QuietStandardError {
public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }

private:
  int saved_;
};

// The sound card at 16 kHz mono, or 0 (with the reason) when there is none.
SDL_AudioDeviceID OpenSound(std::string *why) {
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = SDL_GetError();
    return 0;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 16000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device)
    *why = SDL_GetError();
  return device;
}

// The largest scale up to `scale` at which the window fits the display.
int FittingScale(int scale) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
    return scale;
  int fits =
      std::min((usable.w - kLegendWidth) / host::kScreenWidth, usable.h / host::kScreenHeight);
  return std::max(1, std::min(scale, fits));
}

} // namespace

bool OpenWindow(int scale, std::vector<std::string> *notes, std::string *error) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no display: ") + SDL_GetError();
    return false;
  }
  int fitting = FittingScale(scale);
  if (fitting < scale) {
    SDL_Rect usable;
    SDL_GetDisplayUsableBounds(0, &usable);
    notes->push_back("--scale " + std::to_string(scale) + " does not fit the " +
                     std::to_string(usable.w) + " x " + std::to_string(usable.h) +
                     " display; using " + std::to_string(fitting));
    scale = fitting;
  }
  window = new Window;
  window->scale = scale;
  int width = host::kScreenWidth * scale + kLegendWidth, height = host::kScreenHeight * scale;
  window->window =
      SDL_CreateWindow("Lyrnix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  window->renderer = window->window ? SDL_CreateRenderer(window->window, -1, 0) : nullptr;
  if (!window->renderer) {
    *error = std::string("no window: ") + SDL_GetError();
    CloseWindow();
    return false;
  }
  window->screen =
      SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                        host::kScreenWidth, host::kScreenHeight);
  std::string why;
  window->audio = OpenSound(&why);
  window->legend = MakeLegend(window->renderer, height, window->audio != 0);
  if (window->audio) {
    SDL_PauseAudioDevice(window->audio, 0);
    host::SetSoundSink(QueueSound);
  } else {
    notes->push_back("no sound device (" + why + "); playing without sound");
  }
  host::SetIdleHook(Poll);
  host::SetRedrawHooks([] { host::BeginFrameLog(); }, [] { window->dirty = true; });
  Present();
  return true;
}

bool WindowCloseRequested() { return window && window->closeRequested; }

void CloseWindow() {
  if (!window)
    return;
  host::SetSoundSink(nullptr);
  if (window->audio)
    SDL_CloseAudioDevice(window->audio);
  if (window->legend)
    SDL_DestroyTexture(window->legend);
  if (window->screen)
    SDL_DestroyTexture(window->screen);
  if (window->renderer)
    SDL_DestroyRenderer(window->renderer);
  if (window->window)
    SDL_DestroyWindow(window->window);
  SDL_Quit();
  delete window;
  window = nullptr;
}

} // namespace frontend
