// Window mode over SDL2: the phone's screen inside a drawing of the phone's
// front, whose keys the mouse presses; a side panel with the keyboard's keys,
// the English of what the screen shows and notes; the PC keyboard as the
// keypad (with the phone's key repeat); and what the melody player plays on
// the sound card.
//
// Quick and quiet: the window is drawn by SDL's software renderer, which
// needs no GL driver to load and set up (on a machine without a GPU that
// took seconds), and appears with the phone already drawn. Between the
// phone's events the process sleeps until input comes or the next event, key
// repeat or note is due; a redraw that leaves the screen as it was is not
// shown again.
#include "desktop/window.h"

#include "desktop/file_chooser.h"
#include "desktop/media_keys.h"
#include "desktop/mpris.h"
#include "platform/firmware.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "platform/host/phone.h"
#include "runtime/conversion_note.h"
#include "runtime/embedded.h"
#include "runtime/keypad.h"
#include "runtime/legend.h"
#include "runtime/mp3length.h"
#include "runtime/phone_front.h"
#include "runtime/probe.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace runtime;

namespace desktop {

namespace {

const Uint32 kNoteMilliseconds = 8000;
// While the melody player plays, the sound card is fed at least this often
// (it holds kSoundLead ahead, so a late wake-up is never heard).
const Uint32 kSoundFeedMilliseconds = 60;
// While the file chooser is open, the window looks for its answer this often.
const Uint32 kChooserLookMilliseconds = 100;
const int kSoundLead = 3200;          // samples: 0.2 s
const int kSoundDeviceSamples = 1024; // the card's own buffer: 64 ms

void RedrawKey(int code);

// The keyboard's media keys, as the desktop's media controls.
const std::map<SDL_Keycode, MediaAction> kMediaKeys = {
    {SDLK_AUDIOPLAY, MediaAction::PlayPause},
    {SDLK_AUDIOSTOP, MediaAction::Stop},
    {SDLK_AUDIONEXT, MediaAction::Next},
    {SDLK_AUDIOPREV, MediaAction::Previous},
};

struct Window {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *screen = nullptr;
  SDL_Texture *front = nullptr;
  SDL_Texture *panel = nullptr;
  SDL_AudioDeviceID audio = 0;
  int scale = 3;
  bool closeRequested = false;
  bool dirty = true;                // the window must be shown again
  bool redrawn = false;             // the phone has redrawn its screen since the last look
  std::vector<uint8_t> shownScreen; // the phone's screen as last shown
  std::vector<uint32_t> frontPixels;
  Keypad keypad{RedrawKey, [] { return true; }};
  int mouseKey = 0;          // the drawn key the mouse holds down, or 0
  PanelContent panelContent; // what the side panel shows
  std::vector<uint32_t> panelPixels;
  Uint32 noteEnds = 0;
  std::string title;
  probe::ConversionWatch conversions;
  std::string convertedPath; // a conversion that has ended, to tell of
  bool converted = false;
  bool convertedWhole = false;
  bool hooked = false; // the phone's hooks lead here
  NowPlaying song;
  std::string songPhonePath; // the file `song` tells of
  int displayFd = -1;        // the X display's connection, where known
  FileChooser chooser;
  bool busReady = true;   // the session bus may have something for the window
  std::thread::id thread; // the one thread that may call SDL: the one that opened it
  // Sound the melody player played on the helper's thread, for the card at
  // the next turn.
  std::vector<int16_t> heldSound;
};

Window *window;

// SDL is called from the window's own thread only. A call from another (the
// helper process's) would be a fault in the program: it is left undone and
// said, so that the player plays on and the fault is seen.
bool OnWindowThread(const char *what) {
  if (std::this_thread::get_id() == window->thread)
    return true;
  std::fprintf(stderr, "lyrnix: %s was asked for off the window's thread, and left undone\n", what);
  return false;
}

int WindowHeight() { return kFrontHeight * window->scale; }

// Draws the side panel again and hands it to its texture.
void RedrawPanel() {
  window->panelPixels.assign((size_t)kPanelWidth * WindowHeight(), 0);
  DrawPanel(window->panelPixels.data(), WindowHeight(), window->panelContent);
  SDL_UpdateTexture(window->panel, nullptr, window->panelPixels.data(), kPanelWidth * 4);
  window->dirty = true;
}

KeyLook LookOf(int code) { return window->keypad.LookOf(code); }

// Draws `clip` of the front again and hands it to its texture.
void RedrawFront(PixelRect clip) {
  int width = kFrontWidth * window->scale, height = kFrontHeight * window->scale;
  clip.w = std::min(clip.x + clip.w, width) - std::max(clip.x, 0);
  clip.h = std::min(clip.y + clip.h, height) - std::max(clip.y, 0);
  clip.x = std::max(clip.x, 0);
  clip.y = std::max(clip.y, 0);
  if (clip.w <= 0 || clip.h <= 0)
    return;
  DrawFront(
      window->frontPixels.data(), window->scale,
      [](int code) { return window->keypad.LookOf(code); }, clip);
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

// ---------------------------------------------------------------- drops and a message on the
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

// A message the window draws in place of the phone's screen, or null.
SDL_Texture *screenMessage = nullptr;

const uint32_t kMessageBackground = 0xFF14181C, kMessageInk = 0xF0F0F0;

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

SDL_Texture *TextureOf(const std::vector<uint32_t> &pixels, int width, int height) {
  SDL_Texture *texture = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, width, height);
  if (texture)
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
  return texture;
}

void DrawScreenMessage(const SDL_Rect &screen) {
  if (screenMessage)
    SDL_RenderCopy(window->renderer, screenMessage, nullptr, &screen);
}

void ForgetOwnDrawing() {
  if (screenMessage)
    SDL_DestroyTexture(screenMessage);
  screenMessage = nullptr;
  drops = Drops();
}

// What X says of the window; false on other displays.
bool X11Info(SDL_SysWMinfo *info) {
  SDL_VERSION(&info->version);
  return SDL_GetWindowWMInfo(window->window, info) && info->subsystem == SDL_SYSWM_X11;
}

// The window's X id, for a dialog to stand over it; 0 on other displays.
unsigned long WindowXid() {
  SDL_SysWMinfo info;
  return X11Info(&info) ? (unsigned long)info.info.x11.window : 0;
}

// What the chooser gave, once it has closed, comes as a drop.
void FollowChooser() {
  std::vector<std::string> chosen;
  if (window->chooser.Ended(&chosen))
    drops.dropped.insert(drops.dropped.end(), chosen.begin(), chosen.end());
}

// A chooser that has just closed is taken first: a key pressed at once
// opens the next.
void OpenChooser(bool folder) {
  FollowChooser();
  std::string why;
  if (!window->chooser.Start(folder, WindowXid(), &why))
    ShowNote("cannot open the file chooser: " + why);
}

// With the window's own message on the phone's screen (nothing launched),
// OK opens the chooser for files and the right soft key for a folder.
bool ChooserKey(SDL_Keycode key) {
  if (!screenMessage || !FileChooser::Available())
    return false;
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
    OpenChooser(false);
  else if (key == SDLK_F2 || key == SDLK_RIGHTBRACKET)
    OpenChooser(true);
  else
    return false;
  return true;
}

void Present() {
  if (window->hooked) // else the phone is not on yet: its screen is dark
    SDL_UpdateTexture(window->screen, nullptr, host::Framebuffer(), host::kScreenStride);
  SDL_RenderClear(window->renderer);
  int scale = window->scale;
  SDL_Rect front{0, 0, kFrontWidth * scale, kFrontHeight * scale};
  if (window->front)
    SDL_RenderCopy(window->renderer, window->front, nullptr, &front);
  SDL_Rect screen{kFrontScreenX * scale, kFrontScreenY * scale, host::kScreenWidth * scale,
                  host::kScreenHeight * scale};
  SDL_RenderCopy(window->renderer, window->screen, nullptr, &screen);
  SDL_Rect panel{front.w, 0, kPanelWidth, front.h};
  if (window->panel)
    SDL_RenderCopy(window->renderer, window->panel, nullptr, &panel);
  DrawScreenMessage(screen);
  SDL_RenderPresent(window->renderer);
  window->dirty = false;
}

// A phone key pressed and let go at once, for the desktop's controls.
void Press(int code) {
  window->keypad.Hold(code);
  window->keypad.Release(code);
}

void KeyEvent(const SDL_KeyboardEvent &key, bool down) {
  auto media = kMediaKeys.find(key.keysym.sym);
  if (media != kMediaKeys.end()) {
    if (down && !key.repeat)
      DoMediaAction(media->second, Press);
    return;
  }
  if (down && !key.repeat && ChooserKey(key.keysym.sym))
    return;
  int code = KeyOfKeyboard(SDL_GetKeyName(key.keysym.sym));
  if (!code || key.repeat)
    return;
  if (down)
    window->keypad.Hold(code);
  else
    window->keypad.Release(code);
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
  int scale = window->scale;
  SDL_Rect screen{kFrontScreenX * scale, kFrontScreenY * scale, host::kScreenWidth * scale,
                  host::kScreenHeight * scale};
  SDL_Point at{button.x, button.y};
  if (down && screenMessage && FileChooser::Available() && SDL_PointInRect(&at, &screen)) {
    OpenChooser(false);
    return;
  }
  if (down && !window->mouseKey) {
    window->mouseKey = KeyUnder(button.x, button.y);
    if (window->mouseKey)
      window->keypad.Hold(window->mouseKey);
  } else if (!down && window->mouseKey) {
    window->keypad.Release(window->mouseKey);
    window->mouseKey = 0;
  }
}

void WindowEvent(const SDL_WindowEvent &event) {
  if (event.event == SDL_WINDOWEVENT_LEAVE)
    window->keypad.Hover(0);
  // A button released in another window would leave the key held for ever.
  if (event.event == SDL_WINDOWEVENT_FOCUS_LOST && window->mouseKey) {
    window->keypad.Release(window->mouseKey);
    window->mouseKey = 0;
  }
  window->dirty = true;
}

void HandleEvent(const SDL_Event &event) {
  if (event.type == SDL_QUIT)
    window->closeRequested = true;
  else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
    KeyEvent(event.key, event.type == SDL_KEYDOWN);
  else if (event.type == SDL_MOUSEMOTION)
    window->keypad.Hover(KeyUnder(event.motion.x, event.motion.y));
  else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
    MouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
  else if (event.type == SDL_WINDOWEVENT)
    WindowEvent(event.window);
  else if (IsDropEvent(event.type))
    DropEvent(event.drop);
}

// Xlib hands the window manager a title in UTF-8 only under a UTF-8 locale
// (the program's own stays "C"); a title in ASCII goes as the plain string
// every tool reads.
void SetTitle(const std::string &title) {
  bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return (c & 0x80) == 0; });
  std::string saved = ascii ? "" : setlocale(LC_CTYPE, nullptr);
  if (!ascii)
    setlocale(LC_CTYPE, "C.UTF-8");
  SDL_SetWindowTitle(window->window, title.c_str());
  if (!ascii)
    setlocale(LC_CTYPE, saved.c_str());
}

// The song the app has chosen, followed when its file changes: its tags,
// its cover written to the user's cache, its length.
void FollowSong() {
  std::string phonePath = probe::CurrentFile();
  if (phonePath == window->songPhonePath)
    return;
  window->songPhonePath = phonePath;
  NowPlaying &song = window->song;
  int number = song.number + 1;
  song = NowPlaying();
  song.number = number;
  if (phonePath.empty())
    return;
  song.hostPath = host::ResolvePhonePath(phonePath);
  song.tags = ReadSongTags(song.hostPath);
  song.name = SongName(song.tags, PhoneFileName(phonePath));
  std::string why;
  song.coverPath = SaveCover(song.tags, CoverFolder(), &why);
  double seconds;
  if (Mp3Seconds(song.hostPath, &seconds, &why))
    song.seconds = seconds;
  if (window->panelContent.song != song.name) {
    window->panelContent.song = song.name;
    RedrawPanel();
  }
}

// The window's title: the song the app has chosen.
void UpdateTitle() {
  const std::string &name = window->song.name;
  std::string title = name.empty() ? "Lyrnix" : name + " - Lyrnix";
  if (title != window->title)
    SetTitle(title);
  window->title = title;
}

// The window follows the phone: a conversion that has ended is told of, the
// panel and the title follow what the screen shows after a redraw, and a
// screen that looks different is shown.
void FollowScreen() {
  if (window->converted) {
    window->converted = false;
    ShowNote(ConversionNote(host::ResolvePhonePath(window->convertedPath), window->convertedWhole,
                            host::LastWriteError()));
  }
  if (window->redrawn) {
    window->redrawn = false;
    std::vector<Meaning> meanings = ScreenMeanings(host::FrameLog());
    if (meanings != window->panelContent.meanings) {
      window->panelContent.meanings = meanings;
      RedrawPanel();
    }
    FollowSong();
    UpdateTitle();
  }
  // The screen is shown again only when it looks different.
  const uint8_t *screen = host::Framebuffer();
  size_t bytes = (size_t)host::kScreenStride * host::kScreenHeight;
  if (window->shownScreen.size() != bytes ||
      std::memcmp(window->shownScreen.data(), screen, bytes)) {
    window->shownScreen.assign(screen, screen + bytes);
    window->dirty = true;
  }
}

// Sound reaches the card as the melody player plays it; a little silence
// ahead of it keeps the card from running dry between blocks. What is
// played while the helper has the CPU waits for the window's next turn.
void QueueSound(const int16_t *samples, size_t count) {
  if (std::this_thread::get_id() != window->thread) {
    window->heldSound.insert(window->heldSound.end(), samples, samples + count);
    return;
  }
  if (SDL_GetQueuedAudioSize(window->audio) == 0) {
    std::vector<int16_t> lead(kSoundLead, 0);
    SDL_QueueAudio(window->audio, lead.data(), (Uint32)(lead.size() * 2));
  }
  SDL_QueueAudio(window->audio, samples, (Uint32)(count * 2));
}

// What the melody player played while the helper had the CPU.
void FeedHeldSound() {
  if (window->heldSound.empty())
    return;
  std::vector<int16_t> held;
  held.swap(window->heldSound);
  QueueSound(held.data(), held.size());
}

// How long the window may sleep before it has something to do of its own
// (a note to take down, sound to hand the card), in milliseconds, at most
// `limit`. A held key's repeats are the phone's own events.
Uint32 OwnWait(Uint32 limit) {
  Uint32 now = SDL_GetTicks();
  auto until = [&](Uint32 at) {
    limit = std::min(limit, SDL_TICKS_PASSED(now, at) ? 0 : at - now);
  };
  if (!window->panelContent.note.empty())
    until(window->noteEnds);
  if (window->audio && host::MelodyPlaying())
    limit = std::min(limit, kSoundFeedMilliseconds);
  if (window->chooser.Running())
    limit = std::min(limit, kChooserLookMilliseconds);
  return limit;
}

// Waits at most `milliseconds` for the desktop's next event, which goes to
// `event`, or for the session bus: SDL's own wait cannot watch the bus, so
// where both the display's connection and the bus are known the process
// sleeps on the two itself. Without the display's connection the wait is cut
// short for the bus.
bool WaitForInput(Uint32 milliseconds, SDL_Event *event) {
  const Uint32 kBusLatency = 100;
  int bus = MprisFd();
  if (bus < 0)
    return SDL_WaitEventTimeout(event, (int)milliseconds);
  if (window->displayFd < 0) {
    window->busReady = true;
    return SDL_WaitEventTimeout(event, (int)std::min(milliseconds, kBusLatency));
  }
  SDL_PumpEvents();
  if (SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    return true;
  pollfd watched[2] = {{window->displayFd, POLLIN, 0}, {bus, MprisEvents(), 0}};
  if (poll(watched, 2, (int)milliseconds) > 0 && watched[1].revents)
    window->busReady = true;
  SDL_PumpEvents();
  return SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// A turn of the window between the phone's: handles what has come in,
// shows what has changed, then sleeps until input comes, the clock reaches
// `due` or the window has something of its own to do.
void Turn(int64_t due) {
  if (!OnWindowThread("the window's turn"))
    return;
  // What the last wait brought in; the wait below looks for more.
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    HandleEvent(event);
  FollowChooser();
  if (!window->panelContent.note.empty() && SDL_TICKS_PASSED(SDL_GetTicks(), window->noteEnds)) {
    window->panelContent.note.clear();
    RedrawPanel();
  }
  FollowScreen();
  FeedHeldSound();
  ServeMpris(window->song, window->busReady);
  window->busReady = false;
  if (window->dirty)
    Present();
  if (window->closeRequested)
    return;
  int64_t ahead = due - host::Now();
  // Whole milliseconds, rounded up: waking before the event would only wait again.
  Uint32 wait = ahead <= 0 ? 0
                           : (Uint32)std::min<int64_t>(
                                 (ahead * 1000 + host::kClockRate - 1) / host::kClockRate, 1000);
  if (WaitForInput(OwnWait(wait), &event))
    HandleEvent(event);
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
  want.samples = kSoundDeviceSamples;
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
  int fits = std::min((usable.w - kPanelWidth) / kFrontWidth, usable.h / kFrontHeight);
  return std::max(1, std::min(scale, fits));
}

// The program's icon, built into it, for the window manager.
void SetIcon() {
  const EmbeddedFile &icon = kProgramIcon[0];
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, icon.data, icon.size))
    return;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return;
  }
  SDL_Surface *surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), (int)image.width, (int)image.height, 32,
                                         (int)image.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    SDL_SetWindowIcon(window->window, surface);
    SDL_FreeSurface(surface);
  }
}

// Draws the phone's front and the side panel at the window's scale, the
// slowest part of opening the window.
void DrawFrontAndPanel() {
  int height = WindowHeight();
  window->frontPixels.assign((size_t)kFrontWidth * window->scale * height, 0);
  DrawFront(window->frontPixels.data(), window->scale, LookOf,
            {0, 0, kFrontWidth * window->scale, height});
  window->panelPixels.assign((size_t)kPanelWidth * height, 0);
  DrawPanel(window->panelPixels.data(), height, window->panelContent);
}

// The X display's connection, for the window's wait; -1 on other displays.
int DisplayFd() {
  SDL_SysWMinfo info;
  return X11Info(&info) ? ConnectionNumber(info.info.x11.display) : -1;
}

// The desktop's media controls reach the window through the session bus.
void JoinSessionBus(std::vector<std::string> *notes) {
  MprisHooks hooks;
  hooks.press = Press;
  hooks.raise = RaiseWindow;
  hooks.quit = [] { window->closeRequested = true; };
  hooks.open = [](const std::string &path) { drops.dropped.push_back(path); };
  // Where no session bus is named at all there is nothing to tell.
  const char *named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string why;
  if (!OpenMpris(hooks, &why) && named && *named)
    notes->push_back("no session bus (" + why +
                     "): media keys and the desktop's media controls "
                     "do not reach the window");
  window->displayFd = DisplayFd();
}

// Where the desktop's display cannot be opened, SDL falls back to a display
// of its own in memory, where the window would play unseen: that is no
// display, unless the user asked for it by name.
bool UnseenDisplay(std::string *error) {
  const char *asked = std::getenv("SDL_VIDEODRIVER");
  const char *driver = SDL_GetCurrentVideoDriver();
  if ((asked && *asked) || !driver ||
      (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
    return false;
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display)
    display = std::getenv("WAYLAND_DISPLAY");
  *error = std::string("no display: cannot open \"") + (display ? display : "") + "\"";
  return true;
}

// SDL's video on the desktop's display, or false and why. The desktop
// libraries complain on standard error of displays they cannot reach; the
// user gets our one line instead.
bool StartVideo(std::string *error) {
  {
    QuietStandardError quiet;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *error = std::string("no display: ") + SDL_GetError();
      return false;
    }
  }
  return !UnseenDisplay(error);
}

} // namespace

bool OpenWindow(int scale, std::vector<std::string> *notes, std::string *error) {
  // The software renderer, straight onto the window (SDL would otherwise
  // set up GL underneath), unless the user's environment says otherwise.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window = new Window;
  window->scale = scale;
  window->thread = std::this_thread::get_id();
  // The pictures are drawn while SDL sets up (again should the display
  // take a smaller scale); only that thread draws text meanwhile.
  std::thread drawing(DrawFrontAndPanel);
  if (!StartVideo(error)) {
    drawing.join();
    CloseWindow();
    return false;
  }
  int fitting = FittingScale(scale);
  if (fitting < scale) {
    SDL_Rect usable;
    SDL_GetDisplayUsableBounds(0, &usable);
    notes->push_back("--scale " + std::to_string(scale) + " does not fit the " +
                     std::to_string(usable.w) + " x " + std::to_string(usable.h) +
                     " display; using " + std::to_string(fitting));
    drawing.join();
    window->scale = fitting;
    drawing = std::thread(DrawFrontAndPanel);
  }
  int width = kFrontWidth * window->scale + kPanelWidth, height = WindowHeight();
  // Hidden until the phone is drawn in it: no black window meanwhile.
  window->window = SDL_CreateWindow("Lyrnix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_HIDDEN);
  window->renderer = window->window ? SDL_CreateRenderer(window->window, -1, 0) : nullptr;
  if (!window->renderer) {
    *error = std::string("no window: ") + SDL_GetError();
    drawing.join();
    CloseWindow();
    return false;
  }
  SetIcon();
  window->screen =
      SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                        host::kScreenWidth, host::kScreenHeight);
  window->front = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STATIC, kFrontWidth * window->scale, height);
  window->panel = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STATIC, kPanelWidth, height);
  drawing.join();
  std::vector<uint8_t> dark((size_t)host::kScreenStride * host::kScreenHeight, 0);
  SDL_UpdateTexture(window->screen, nullptr, dark.data(), host::kScreenStride);
  SDL_UpdateTexture(window->front, nullptr, window->frontPixels.data(),
                    kFrontWidth * window->scale * 4);
  SDL_UpdateTexture(window->panel, nullptr, window->panelPixels.data(), kPanelWidth * 4);
  // Drawn once shown: what an unmapped window is given is not kept.
  SDL_ShowWindow(window->window);
  Present();
  std::string why;
  window->audio = OpenSound(&why);
  if (window->audio) {
    SDL_PauseAudioDevice(window->audio, 0);
  } else {
    notes->push_back("no sound device (" + why + "); playing without sound");
    window->panelContent.sound = false;
    RedrawPanel();
  }
  JoinSessionBus(notes);
  return true;
}

void HookWindow() {
  if (window->audio)
    host::SetSoundSink(QueueSound);
  window->hooked = true;
  host::SetRedrawHooks(
      [] { host::BeginFrameLog(); },
      [] {
        window->redrawn = true;
        if (window->conversions.Ended(&window->convertedPath, &window->convertedWhole))
          window->converted = true;
      });
}

void WindowTurn(int64_t due) {
  if (window)
    Turn(due);
}

void ShowNote(const std::string &text) {
  if (!window || !OnWindowThread("a note"))
    return;
  window->panelContent.note = text;
  window->noteEnds = SDL_GetTicks() + kNoteMilliseconds;
  RedrawPanel();
}

bool WindowCloseRequested() { return window && window->closeRequested; }

void CloseWindow() {
  if (!window || !OnWindowThread("closing the window"))
    return;
  ForgetOwnDrawing();
  CloseMpris();
  // The phone may run on headless (its parts go when it is powered off).
  if (window->hooked && host::thePhone) {
    host::SetSoundSink(nullptr);
    host::SetRedrawHooks([] { host::BeginFrameLog(); }, nullptr);
  }
  if (window->audio)
    SDL_CloseAudioDevice(window->audio);
  if (window->panel)
    SDL_DestroyTexture(window->panel);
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

bool CanChooseFiles() { return window && FileChooser::Available(); }

std::vector<std::string> TakeDroppedFiles() {
  std::vector<std::string> files;
  files.swap(drops.dropped);
  return files;
}

bool FilesDropped() { return !drops.dropped.empty(); }

void RaiseWindow() {
  if (!window || !OnWindowThread("raising the window"))
    return;
  SDL_RestoreWindow(window->window);
  SDL_RaiseWindow(window->window);
}

void ShowScreenMessage(const std::vector<std::string> &lines) {
  if (!window || !OnWindowThread("the screen's message"))
    return;
  if (screenMessage)
    SDL_DestroyTexture(screenMessage);
  screenMessage = nullptr;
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
  screenMessage = TextureOf(pixels, width, height);
}

} // namespace desktop
