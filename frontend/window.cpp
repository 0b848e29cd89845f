// Window mode over SDL2: the phone's screen inside a drawing of the phone's
// front, whose keys the mouse presses; a legend of the keyboard beside it;
// the PC keyboard as the keypad (with the phone's key repeat); and what the
// melody player plays on the sound card.
#include "frontend/window.h"

#include "frontend/phone_front.h"
#include "platform/firmware.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace frontend {

namespace {

const int kLegendWidth = 240;
const uint32_t kLegendBackground = 0xFF202428, kLegendInk = 0xE8E8E8;
const int kRepeatFirst = 600, kRepeatNext = 150; // milliseconds

// The one PC keymap: keyboard keys to the phone's keys.
const std::map<SDL_Keycode, int> kKeymap = {
    {SDLK_F1, LEFT_SOFT},
    {SDLK_LEFTBRACKET, LEFT_SOFT},
    {SDLK_F2, RIGHT_SOFT},
    {SDLK_RIGHTBRACKET, RIGHT_SOFT},
    {SDLK_ESCAPE, RED_BUTTON},
    {SDLK_BACKSPACE, RED_BUTTON},
    {SDLK_PLUS, VOL_UP_BUTTON},
    {SDLK_EQUALS, VOL_UP_BUTTON},
    {SDLK_KP_PLUS, VOL_UP_BUTTON},
    {SDLK_PAGEUP, VOL_UP_BUTTON},
    {SDLK_MINUS, VOL_DOWN_BUTTON},
    {SDLK_KP_MINUS, VOL_DOWN_BUTTON},
    {SDLK_PAGEDOWN, VOL_DOWN_BUTTON},
    {SDLK_RETURN, ENTER_BUTTON},
    {SDLK_KP_ENTER, ENTER_BUTTON},
    {SDLK_UP, UP_BUTTON},
    {SDLK_DOWN, DOWN_BUTTON},
    {SDLK_LEFT, LEFT_BUTTON},
    {SDLK_RIGHT, RIGHT_BUTTON},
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
    {"Mouse", "the drawn keys"},
};
const int kLegendColumn = 126;
const char *const kNoSound[2] = {"Sound", "no sound device"};

// A phone key held down, by the keyboard, the mouse or both.
struct HeldKey {
  int holders = 0;
  Uint32 nextRepeat = 0;
};

struct Window {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *screen = nullptr;
  SDL_Texture *front = nullptr;
  SDL_Texture *legend = nullptr;
  SDL_AudioDeviceID audio = 0;
  int scale = 3;
  bool closeRequested = false;
  bool dirty = true;
  std::vector<uint32_t> frontPixels;
  std::map<int, HeldKey> held; // by phone key
  int hover = 0;               // the drawn key under the pointer, or 0
  int mouseKey = 0;            // the drawn key the mouse holds down, or 0
};

Window *window;

// The legend, drawn once into a texture; below the keys, a line says when
// there is no sound device.
SDL_Texture *MakeLegend(SDL_Renderer *renderer, int height, bool sound) {
  std::vector<uint32_t> pixels((size_t)kLegendWidth * height, kLegendBackground);
  PixelRect all{0, 0, kLegendWidth, height};
  auto line = [&](const char *const text[2], int y) {
    DrawLabel(pixels.data(), kLegendWidth, all, text[0], 12, y, 13, false, kLegendInk);
    DrawLabel(pixels.data(), kLegendWidth, all, text[1], kLegendColumn, y, 13, false, kLegendInk);
  };
  int y = 24;
  for (auto &text : kLegend) {
    line(text, y);
    y += &text == &kLegend[0] ? 26 : 20;
  }
  if (!sound)
    line(kNoSound, y);
  SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kLegendWidth, height);
  if (texture)
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kLegendWidth * 4);
  return texture;
}

KeyLook LookOf(int code) {
  if (window->held.count(code))
    return KeyLook::Pressed;
  return code == window->hover ? KeyLook::Hover : KeyLook::Plain;
}

// Draws `clip` of the front again and hands it to its texture.
void RedrawFront(PixelRect clip) {
  int width = kFrontWidth * window->scale, height = kFrontHeight * window->scale;
  clip.w = std::min(clip.x + clip.w, width) - std::max(clip.x, 0);
  clip.h = std::min(clip.y + clip.h, height) - std::max(clip.y, 0);
  clip.x = std::max(clip.x, 0);
  clip.y = std::max(clip.y, 0);
  if (clip.w <= 0 || clip.h <= 0)
    return;
  DrawFront(window->frontPixels.data(), window->scale, LookOf, clip);
  SDL_Rect rect{clip.x, clip.y, clip.w, clip.h};
  SDL_UpdateTexture(window->front, &rect, &window->frontPixels[(size_t)clip.y * width + clip.x],
                    width * 4);
  window->dirty = true;
}

// Draws a key again after its look has changed.
void RedrawKey(int code) {
  int count;
  const FrontKey *keys = FrontKeys(&count);
  for (int i = 0; i < count; i++)
    if (keys[i].code == code)
      RedrawFront(KeyPixels(keys[i], window->scale));
}

// ---------------------------------------------------------------- drops, notes, a message on the
// screen

// Files dropped onto the window: SDL gives a drop's files one by one
// between its begin and complete events.
struct Drops {
  std::vector<std::string> arriving; // the drop under way
  std::vector<std::string> dropped;  // whole drops not taken yet
};
Drops drops;

void DropEvent(const SDL_DropEvent &drop) {
  if (drop.type == SDL_DROPFILE && drop.file)
    drops.arriving.push_back(drop.file);
  SDL_free(drop.file);
  if (drop.type == SDL_DROPCOMPLETE) {
    drops.dropped.insert(drops.dropped.end(), drops.arriving.begin(), drops.arriving.end());
    drops.arriving.clear();
  }
}

bool IsDropEvent(Uint32 type) {
  return type == SDL_DROPBEGIN || type == SDL_DROPFILE || type == SDL_DROPTEXT ||
         type == SDL_DROPCOMPLETE;
}

// What the window draws itself: a message in place of the phone's screen,
// and the newest note under the legend until it expires.
struct OwnDrawing {
  SDL_Texture *message = nullptr;
  SDL_Texture *note = nullptr;
  int noteHeight = 0;
  Uint32 noteUntil = 0;
};
OwnDrawing own;

const uint32_t kMessageBackground = 0xFF14181C, kMessageInk = 0xF0F0F0;
const Uint32 kNoteMilliseconds = 6000;
const int kNoteSize = 13, kNoteLine = 18;

// The text drawn with the ASCII the labels have: every other character
// becomes '?'.
std::string Printable(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x80)
      out += c >= ' ' ? (char)c : ' ';
    else if ((c & 0xC0) != 0x80)
      out += '?';
  }
  return out;
}

// `text` cut (with "...") to fit `width` pixels.
std::string Fitted(std::string text, int width, int size) {
  auto measure = [&](const std::string &t) {
    return DrawLabel(nullptr, 0, {}, t, 0, 0, size, false, 0);
  };
  if (measure(text) <= width)
    return text;
  while (!text.empty() && measure(text + "...") > width)
    text.pop_back();
  return text + "...";
}

// Lines of at most `width` pixels, broken between words.
std::vector<std::string> Wrapped(const std::string &text, int width, int size) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && DrawLabel(nullptr, 0, {}, longer, 0, 0, size, false, 0) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty())
    lines.push_back(Fitted(line, width, size));
  return lines;
}

SDL_Texture *TextureOf(const std::vector<uint32_t> &pixels, int width, int height) {
  SDL_Texture *texture = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, width, height);
  if (texture)
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
  return texture;
}

void DrawOwn(const SDL_Rect &screen, const SDL_Rect &legend) {
  if (own.message)
    SDL_RenderCopy(window->renderer, own.message, nullptr, &screen);
  if (own.note && !SDL_TICKS_PASSED(SDL_GetTicks(), own.noteUntil)) {
    SDL_Rect place{legend.x, legend.y + legend.h - own.noteHeight, kLegendWidth, own.noteHeight};
    SDL_RenderCopy(window->renderer, own.note, nullptr, &place);
  }
}

// A note that has just expired is taken off.
void ExpireNote() {
  if (own.note && SDL_TICKS_PASSED(SDL_GetTicks(), own.noteUntil)) {
    SDL_DestroyTexture(own.note);
    own.note = nullptr;
    window->dirty = true;
  }
}

void ForgetOwnDrawing() {
  if (own.message)
    SDL_DestroyTexture(own.message);
  if (own.note)
    SDL_DestroyTexture(own.note);
  own = OwnDrawing();
  drops = Drops();
}

void Present() {
  SDL_UpdateTexture(window->screen, nullptr, host::Framebuffer(), host::kScreenStride);
  SDL_RenderClear(window->renderer);
  int scale = window->scale;
  SDL_Rect front{0, 0, kFrontWidth * scale, kFrontHeight * scale};
  if (window->front)
    SDL_RenderCopy(window->renderer, window->front, nullptr, &front);
  SDL_Rect screen{kFrontScreenX * scale, kFrontScreenY * scale, host::kScreenWidth * scale,
                  host::kScreenHeight * scale};
  SDL_RenderCopy(window->renderer, window->screen, nullptr, &screen);
  SDL_Rect legend{front.w, 0, kLegendWidth, front.h};
  if (window->legend)
    SDL_RenderCopy(window->renderer, window->legend, nullptr, &legend);
  DrawOwn(screen, legend);
  SDL_RenderPresent(window->renderer);
  window->dirty = false;
}

// A phone key goes down with its first holder and up with its last, so that
// the keyboard and the mouse on one key press it once.
void Hold(int code) {
  HeldKey &key = window->held[code];
  if (key.holders++ > 0)
    return;
  key.nextRepeat = SDL_GetTicks() + kRepeatFirst;
  host::SendKey(code, KEY_DOWN);
  RedrawKey(code);
}

void Release(int code) {
  auto it = window->held.find(code);
  if (it == window->held.end() || --it->second.holders > 0)
    return;
  window->held.erase(it);
  host::SendKey(code, KEY_UP);
  RedrawKey(code);
}

void KeyEvent(const SDL_KeyboardEvent &key, bool down) {
  auto it = kKeymap.find(key.keysym.sym);
  if (it == kKeymap.end() || key.repeat)
    return;
  if (down)
    Hold(it->second);
  else
    Release(it->second);
}

void HoverOver(int code) {
  if (code == window->hover)
    return;
  int old = window->hover;
  window->hover = code;
  RedrawKey(old);
  RedrawKey(code);
}

int KeyUnder(int x, int y) {
  const FrontKey *key = FrontKeyAt(x, y, window->scale);
  return key ? key->code : 0;
}

// The left button holds the drawn key it went down on until it comes up,
// wherever the pointer has gone meanwhile, as a finger on a key would.
void MouseButton(const SDL_MouseButtonEvent &button, bool down) {
  if (button.button != SDL_BUTTON_LEFT)
    return;
  if (down && !window->mouseKey) {
    window->mouseKey = KeyUnder(button.x, button.y);
    if (window->mouseKey)
      Hold(window->mouseKey);
  } else if (!down && window->mouseKey) {
    Release(window->mouseKey);
    window->mouseKey = 0;
  }
}

void WindowEvent(const SDL_WindowEvent &event) {
  if (event.event == SDL_WINDOWEVENT_LEAVE)
    HoverOver(0);
  // A button released in another window would leave the key held for ever.
  if (event.event == SDL_WINDOWEVENT_FOCUS_LOST && window->mouseKey) {
    Release(window->mouseKey);
    window->mouseKey = 0;
  }
  window->dirty = true;
}

// Polled by the firmware while its real-time clock waits.
void Poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT)
      window->closeRequested = true;
    else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
      KeyEvent(event.key, event.type == SDL_KEYDOWN);
    else if (event.type == SDL_MOUSEMOTION)
      HoverOver(KeyUnder(event.motion.x, event.motion.y));
    else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
      MouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
    else if (event.type == SDL_WINDOWEVENT)
      WindowEvent(event.window);
    else if (IsDropEvent(event.type))
      DropEvent(event.drop);
  }
  ExpireNote();
  Uint32 now = SDL_GetTicks();
  for (auto &key : window->held) {
    if (SDL_TICKS_PASSED(now, key.second.nextRepeat)) {
      key.second.nextRepeat = now + kRepeatNext;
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
  int fits = std::min((usable.w - kLegendWidth) / kFrontWidth, usable.h / kFrontHeight);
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
  int width = kFrontWidth * scale + kLegendWidth, height = kFrontHeight * scale;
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
  window->frontPixels.assign((size_t)kFrontWidth * scale * height, 0);
  window->front = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STATIC, kFrontWidth * scale, height);
  RedrawFront({0, 0, kFrontWidth * scale, height});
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
  ForgetOwnDrawing();
  host::SetSoundSink(nullptr);
  if (window->audio)
    SDL_CloseAudioDevice(window->audio);
  if (window->legend)
    SDL_DestroyTexture(window->legend);
  if (window->front)
    SDL_DestroyTexture(window->front);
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

void ShowNote(const std::string &text) {
  if (!window)
    return;
  std::vector<std::string> lines = Wrapped(Printable(text), kLegendWidth - 24, kNoteSize);
  int height = (int)lines.size() * kNoteLine + 16;
  std::vector<uint32_t> pixels((size_t)kLegendWidth * height, 0xFF3A2A10);
  PixelRect all{0, 0, kLegendWidth, height};
  for (size_t i = 0; i < lines.size(); i++)
    DrawLabel(pixels.data(), kLegendWidth, all, lines[i], 12, 8 + kNoteSize + (int)i * kNoteLine,
              kNoteSize, false, kLegendInk);
  if (own.note)
    SDL_DestroyTexture(own.note);
  own.note = TextureOf(pixels, kLegendWidth, height);
  own.noteHeight = height;
  own.noteUntil = SDL_GetTicks() + kNoteMilliseconds;
  window->dirty = true;
}

std::vector<std::string> TakeDroppedFiles() {
  std::vector<std::string> files;
  files.swap(drops.dropped);
  return files;
}

void RaiseWindow() {
  if (!window)
    return;
  SDL_RestoreWindow(window->window);
  SDL_RaiseWindow(window->window);
}

void ShowScreenMessage(const std::vector<std::string> &lines) {
  if (!window)
    return;
  if (own.message)
    SDL_DestroyTexture(own.message);
  own.message = nullptr;
  window->dirty = true;
  if (lines.empty())
    return;
  int scale = window->scale, width = host::kScreenWidth * scale,
      height = host::kScreenHeight * scale;
  int size = 9 * scale, step = 14 * scale;
  std::vector<uint32_t> pixels((size_t)width * height, kMessageBackground);
  PixelRect all{0, 0, width, height};
  int y = (height - (int)lines.size() * step) / 2 + size;
  for (const std::string &line : lines) {
    std::string text = Fitted(Printable(line), width - 8 * scale, size);
    int x = (width - DrawLabel(nullptr, 0, all, text, 0, 0, size, false, 0)) / 2;
    DrawLabel(pixels.data(), width, all, text, x, y, size, false, kMessageInk);
    y += step;
  }
  own.message = TextureOf(pixels, width, height);
}

} // namespace frontend
