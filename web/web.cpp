// The web page's face (web/page.js calls these): one emulated phone whose
// drives live in the page's memory (drive 0: is kept in the browser's
// storage by the page), with the app launched on the MP3s the user picks.
// The clock is the virtual one in both of the page's modes: in real time the
// page moves it on as the time passes, in its deterministic mode only when a
// test says so, as fast as it goes. Keys held on the page repeat on that
// clock; the front of the phone is drawn here for the page to show; the
// melody player's sound goes to the page's Web Audio.
//
// An export that runs the clock may hand the CPU to the helper process (a
// coroutine that unwinds the call stack), so it returns nothing: the page
// asks for results afterwards.
#include "platform/firmware.h"
#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/kernel.h"
#include "platform/host/melody.h"
#include "platform/host/text.h"
#include "runtime/embedded.h"
#include "runtime/keypad.h"
#include "runtime/launch.h"
#include "runtime/legend.h"
#include "runtime/open.h"
#include "runtime/phone_front.h"
#include "runtime/probe.h"
#include "runtime/replay.h"
#include "runtime/script.h"
#include "runtime/session.h"
#include "runtime/tags.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace runtime;

const char kDrive0[] = "/lyrnix/0", kDrive4[] = "/lyrnix/4", kOut[] = "/lyrnix/out";

void RedrawKey(int code);
bool AppRuns();

struct Page {
  Session session;
  bool deterministic = false;
  bool loaded = false; // the app runs
  int redraws = 0;
  // Keys light up while no app runs, but only a running app gets them.
  Keypad keypad{RedrawKey, AppRuns};
  // The drawn front: RGBA at `scale`, and what changed since the page looked.
  std::vector<uint32_t> front;
  int scale = 0;
  PixelRect dirty{0, 0, 0, 0};
  // A conversion under way: the file it writes.
  std::string converting;
  std::vector<std::string> notes; // lines for the page to show
  std::vector<Refusal> refused;   // files refused while the page stages them
  std::vector<std::string> downloads;
  std::string answer; // the last string handed to the page
};

Page page;

bool AppRuns() { return page.loaded; }

const char *Answer(const std::string &text) {
  page.answer = text;
  return page.answer.c_str();
}

void Note(const std::string &text) { page.notes.push_back(text); }

// ---------------------------------------------------------------- the phone

SessionConfig Config() {
  SessionConfig config;
  config.drives = {{'0', kDrive0}, {'4', kDrive4}};
  return config;
}

// The phone's sound to the page; a redraw marks the screen as new.
void Wire() {
  if (!page.deterministic)
    host::SetSoundSink([](const int16_t *samples, size_t count) {
      EM_ASM({ Module.lyrnixSound($0, $1); }, samples, count);
    });
  host::SetRedrawHooks([] { host::BeginFrameLog(); }, [] { page.redraws++; });
}

// The keys let go: a phone powered off forgets them.
void ReleaseAll() {
  page.keypad.Forget();
  page.dirty = {0, 0, (int)kFrontWidth * page.scale, (int)kFrontHeight * page.scale};
}

// A fresh phone, without the app. The page always has one on.
void Boot() {
  std::string error;
  if (!page.session.Boot(Config(), &error))
    Note(error);
  Wire();
  page.converting.clear();
  ReleaseAll();
}

// After the app has unloaded: a word when it left anything behind, and a
// fresh phone.
void Unloaded() {
  SessionReport report = page.session.Finish();
  page.loaded = false;
  if (!report.Clean())
    Note("Lyrnix closed, but not cleanly: " + report.Describe());
  Boot();
}

// Closes the running app as its red key does (on the clock, at once).
void Close() {
  if (!page.loaded)
    return;
  page.session.Quit();
  Unloaded();
}

// The conversion's file, once written whole, is offered to the page.
void WatchConversion() {
  probe::Conversion state = probe::ConversionState();
  if (state.underWay && page.converting.empty()) {
    page.converting = probe::CurrentFile() + ".wav";
    probe::ForgetConversionOutcome();
  } else if (!state.underWay && !page.converting.empty()) {
    if (probe::ConversionComplete())
      page.downloads.push_back(host::ResolvePhonePath(page.converting));
    page.converting.clear();
  }
}

// ---------------------------------------------------------------- the front

KeyLook LookOf(int code) { return page.keypad.LookOf(code); }

void AddDirty(PixelRect rect) {
  PixelRect &d = page.dirty;
  if (d.w <= 0 || d.h <= 0) {
    d = rect;
    return;
  }
  int x2 = std::max(d.x + d.w, rect.x + rect.w), y2 = std::max(d.y + d.h, rect.y + rect.h);
  d.x = std::min(d.x, rect.x), d.y = std::min(d.y, rect.y);
  d.w = x2 - d.x, d.h = y2 - d.y;
}

// Draws `clip` of the front again, as RGBA bytes for the page's canvas.
void DrawClip(PixelRect clip) {
  int width = kFrontWidth * page.scale, height = kFrontHeight * page.scale;
  clip.w = std::min(clip.x + clip.w, width) - std::max(clip.x, 0);
  clip.h = std::min(clip.y + clip.h, height) - std::max(clip.y, 0);
  clip.x = std::max(clip.x, 0), clip.y = std::max(clip.y, 0);
  if (clip.w <= 0 || clip.h <= 0)
    return;
  DrawFront(page.front.data(), page.scale, LookOf, clip);
  for (int y = clip.y; y < clip.y + clip.h; y++)
    for (int x = clip.x; x < clip.x + clip.w; x++) {
      uint32_t &p = page.front[(size_t)y * width + x]; // 0xAARRGGBB to R, G, B, A bytes
      p = (p & 0xFF00FF00) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
    }
  AddDirty(clip);
}

void RedrawKey(int code) {
  int count;
  const FrontKey *keys = FrontKeys(&count);
  for (int i = 0; i < count && page.scale > 0; i++)
    if (keys[i].code == code)
      DrawClip(KeyPixels(keys[i], page.scale));
}

// ---------------------------------------------------------------- files

void MakeFolders() {
  std::error_code ignored;
  for (const char *folder : {kDrive0, kDrive4, kOut, host::kFontFolder})
    fs::create_directories(folder, ignored);
  for (size_t i = 0; i < kFontsCount; i++) {
    std::ofstream font(std::string(host::kFontFolder) + kFonts[i].name, std::ios::binary);
    font.write((const char *)kFonts[i].data, (std::streamsize)kFonts[i].size);
  }
}

std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The playlist in the settings file, as the app's own loader reads it.
std::vector<std::string> SavedEntries() {
  std::vector<std::string> entries;
  probe::ReadSavedPlaylist(&entries);
  return entries;
}

} // namespace

extern "C" {

// Makes the page's folders and powers the phone on (no app yet).
EMSCRIPTEN_KEEPALIVE void web_start(int deterministic) {
  page.deterministic = deterministic != 0;
  MakeFolders();
  Boot();
}

// The first entries of the saved playlist whose files are missing, a line
// each; the page asks the user for them again.
EMSCRIPTEN_KEEPALIVE const char *web_missing_entries() {
  std::vector<std::string> missing;
  if (!page.loaded) {
    DriveMap drives = Config().drives;
    for (const std::string &entry : SavedEntries()) {
      std::string why;
      if (!CheckLaunchPath(drives, entry, &why))
        missing.push_back(entry);
    }
  }
  return Answer(Lines(missing));
}

// The saved playlist, an entry a line (while the app is not running).
EMSCRIPTEN_KEEPALIVE const char *web_saved_playlist() {
  return Answer(page.loaded ? "" : Lines(SavedEntries()));
}

// The saved playlist's first entry, or "".
EMSCRIPTEN_KEEPALIVE const char *web_saved_first() {
  std::vector<std::string> entries = page.loaded ? std::vector<std::string>() : SavedEntries();
  return Answer(entries.empty() ? "" : entries[0]);
}

// Whether the page's file at `hostPath` (the user's file, named `shown`,
// under a name of its own until it passes) can play, by the desktop's check;
// a file that cannot is said at the next web_open with the others refused.
EMSCRIPTEN_KEEPALIVE int web_check_file(const char *hostPath, const char *shown) {
  Refusal refusal;
  if (Playable(hostPath, shown, &refusal))
    return 1;
  page.refused.push_back(refusal);
  return 0;
}

// What the page stages of a folder named `folder` given with its files
// (`paths`, the folder's name first, a line each): the desktop's choice of
// a folder's files, a line each. A folder without one is said at the next
// web_open.
EMSCRIPTEN_KEEPALIVE const char *web_folder_mp3s(const char *folder, const char *paths) {
  std::string prefix = std::string(folder) + "/";
  std::vector<std::string> inside;
  for (const std::string &path : LinesOf(paths))
    if (path.compare(0, prefix.size(), prefix) == 0)
      inside.push_back(path.substr(prefix.size()));
  std::vector<std::string> taken = FolderMp3s(inside, folder, &page.refused);
  for (std::string &name : taken)
    name = prefix + name;
  return Answer(Lines(taken));
}

// The phone path of a file on the page's drives, or "".
EMSCRIPTEN_KEEPALIVE const char *web_phone_path(const char *hostPath) {
  return Answer(host::PhonePathIn(host::MappedFolders(), hostPath));
}

// Opens the files staged on drive 4: (`paths`, a line each) as the desktop
// opens what it is given: one file is launched, several (or `toPlaylist`:
// what a folder gave, or one left of several given) join the saved
// playlist and play from the first of them. A running app is closed first,
// its settings saved. What was refused, here or while staging, is said in
// one note.
EMSCRIPTEN_KEEPALIVE void web_open(const char *paths, int toPlaylist) {
  Opening opening = PlanOpening(LinesOf(paths), Config().drives, toPlaylist != 0);
  opening.refused.insert(opening.refused.begin(), page.refused.begin(), page.refused.end());
  page.refused.clear();
  if (!opening.refused.empty())
    Note(RefusalNote(opening.refused));
  if (opening.Empty())
    return;
  Close();
  SettingsMark mark; // the page does not tell whether the settings were saved
  page.loaded = LaunchOpening(page.session, opening, &page.notes, &mark);
  if (host::Unloaded())
    Unloaded();
}

// Loads the app on `phonePath` as the phone does when the file is opened;
// an app that runs is closed first, its settings saved.
EMSCRIPTEN_KEEPALIVE void web_launch(const char *phonePath) {
  std::string path = phonePath;
  Close();
  page.session.Launch(path.c_str());
  page.loaded = true;
  if (host::Unloaded())
    Unloaded();
}

// Runs the clock on to `seconds` (from power-on); stops where the app
// unloads.
EMSCRIPTEN_KEEPALIVE void web_run_to(double seconds) {
  if (!page.loaded)
    return;
  double now = page.session.Seconds();
  if (seconds > now)
    page.session.Wait(seconds - now);
  WatchConversion();
  if (host::Unloaded())
    Unloaded();
}

EMSCRIPTEN_KEEPALIVE double web_clock() { return page.session.Seconds(); }
EMSCRIPTEN_KEEPALIVE int web_loaded() { return page.loaded; }

// Writes the settings file as the app would when closing, for a page that
// is being left or hidden.
EMSCRIPTEN_KEEPALIVE void web_save_settings() {
  if (page.loaded)
    probe::SaveSettingsNow();
}

// Closes the app (its red key until it unloads).
EMSCRIPTEN_KEEPALIVE void web_close() { Close(); }

EMSCRIPTEN_KEEPALIVE const char *web_status() {
  if (!page.loaded)
    return Answer("");
  return Answer(probe::StatusLine(page.session.Seconds()));
}

// Whether there are notes or downloads to take.
EMSCRIPTEN_KEEPALIVE int web_news() { return !page.notes.empty() || !page.downloads.empty(); }

// What the page should tell the user, a line each, once.
EMSCRIPTEN_KEEPALIVE const char *web_take_notes() {
  std::string text = Lines(page.notes);
  page.notes.clear();
  return Answer(text);
}

// Converted files written whole since the last call, their paths a line each.
EMSCRIPTEN_KEEPALIVE const char *web_take_downloads() {
  std::string text = Lines(page.downloads);
  page.downloads.clear();
  return Answer(text);
}

// ---------------------------------------------------------------- screen and front

EMSCRIPTEN_KEEPALIVE const uint8_t *web_framebuffer() { return host::Framebuffer(); }
EMSCRIPTEN_KEEPALIVE int web_redraws() { return page.redraws; }

// The calls of the last redraw, a line each.
EMSCRIPTEN_KEEPALIVE const char *web_draw_log() {
  std::vector<std::string> lines;
  for (const host::DrawRecord &record : host::FrameLog())
    lines.push_back(host::DescribeDraw(record));
  return Answer(Lines(lines));
}

// Draws the whole front at `scale`; its RGBA pixels.
EMSCRIPTEN_KEEPALIVE const uint32_t *web_front(int scale) {
  page.scale = std::max(1, std::min(scale, 16));
  page.front.assign((size_t)kFrontWidth * page.scale * kFrontHeight * page.scale, 0);
  page.dirty = {0, 0, 0, 0};
  DrawClip({0, 0, kFrontWidth * page.scale, kFrontHeight * page.scale});
  return page.front.data();
}

// The part of the front drawn again since the last call: x, y, w, h (w 0:
// none), in four ints.
EMSCRIPTEN_KEEPALIVE const int *web_front_dirty() {
  static int rect[4];
  rect[0] = page.dirty.x, rect[1] = page.dirty.y, rect[2] = page.dirty.w, rect[3] = page.dirty.h;
  page.dirty = {0, 0, 0, 0};
  return rect;
}

// The phone key drawn at front pixel x, y, or 0.
EMSCRIPTEN_KEEPALIVE int web_key_at(int x, int y) {
  const FrontKey *key = page.scale ? FrontKeyAt(x, y, page.scale) : nullptr;
  return key ? key->code : 0;
}

// The front's width and height, and where the phone's screen sits in it and
// how large it is: x, y, w, h, in front units; six ints.
EMSCRIPTEN_KEEPALIVE const int *web_geometry() {
  static const int geometry[] = {kFrontWidth,   kFrontHeight,       kFrontScreenX,
                                 kFrontScreenY, host::kScreenWidth, host::kScreenHeight};
  return geometry;
}

// Where the phone key `code` is drawn, in front units: x, y, w, h.
EMSCRIPTEN_KEEPALIVE const int *web_key_box(int code) {
  static int box[4];
  int count;
  const FrontKey *keys = FrontKeys(&count);
  for (int i = 0; i < count; i++)
    if (keys[i].code == code)
      box[0] = keys[i].x, box[1] = keys[i].y, box[2] = keys[i].w, box[3] = keys[i].h;
  return box;
}

EMSCRIPTEN_KEEPALIVE void web_hover(int code) { page.keypad.Hover(code); }

// Every drawn key, a line each: its code, a space, its name.
EMSCRIPTEN_KEEPALIVE const char *web_keys() {
  int count;
  const FrontKey *keys = FrontKeys(&count);
  std::string text;
  for (int i = 0; i < count; i++) {
    text += std::to_string(keys[i].code) + " " + KeyCalled(keys[i].code) + "\n";
  }
  return Answer(text);
}

// ---------------------------------------------------------------- what it plays

// The song's name as the window gives it, from its tags where they name it
// ("" while the app is closed or before a song).
EMSCRIPTEN_KEEPALIVE const char *web_title() {
  static std::string phonePath, name;
  std::string now = page.loaded ? probe::CurrentFile() : "";
  if (now != phonePath) {
    phonePath = now;
    name =
        now.empty() ? "" : SongName(ReadSongTags(host::ResolvePhonePath(now)), PhoneFileName(now));
  }
  return Answer(name);
}

// 0 stopped (or closed), 1 paused, 2 playing.
EMSCRIPTEN_KEEPALIVE int web_play_state() {
  if (!page.loaded)
    return 0;
  probe::PlayerView player = probe::Player();
  return !player.playing ? 0 : player.paused ? 1 : 2;
}

// What the last redraw shows, in words, a line each: the soft keys, the
// menu row under the cursor and the screen's known texts, in Czech with
// their English.
EMSCRIPTEN_KEEPALIVE const char *web_screen_text() {
  std::vector<std::string> lines;
  for (const Meaning &meaning : ScreenMeanings(host::FrameLog()))
    lines.push_back(std::string(PlaceName(meaning.place)) + ": " + meaning.czech + " (" +
                    meaning.english + ")");
  return Answer(Lines(lines));
}

// ---------------------------------------------------------------- keys

// The phone key of a keyboard key (KeyboardEvent.key), or 0.
EMSCRIPTEN_KEEPALIVE int web_key_for(const char *key) { return KeyOfKeyboard(key); }

// The phone key of a key script's name ("left-soft", "ok"), or 0.
EMSCRIPTEN_KEEPALIVE int web_key_code(const char *name) { return std::max(KeyCode(name), 0); }

EMSCRIPTEN_KEEPALIVE void web_key(int code, int down) {
  if (down)
    page.keypad.Hold(code);
  else
    page.keypad.Release(code);
}

// ---------------------------------------------------------------- deterministic mode

// A whole run on `phonePath` as `lyrnix --headless` makes it, with `script`
// (a key script; "" plays the file once), and with `record` its recording:
// the recording, screenshots and their draw logs go to the out folder,
// "error" in it tells what failed.
EMSCRIPTEN_KEEPALIVE void web_replay(const char *phonePath, const char *script, int record) {
  std::string path = phonePath;
  std::istringstream text(script);
  std::vector<ScriptCommand> commands;
  std::string error;
  Close();
  page.session.Finish(); // the run powers a phone of its own
  bool ok = ParseScript(text, &commands, &error);
  SessionReport report;
  if (ok) {
    SessionConfig config = Config();
    if (record)
      config.record = std::string(kOut) + "/recording.wav";
    std::error_code ignored;
    fs::current_path(kOut, ignored); // a script's screenshots go there
    ok = Replay(config, path, commands, &report, &error);
  }
  if (ok && !report.Clean())
    ok = false, error = report.Describe();
  std::ofstream(std::string(kOut) + "/error") << (ok ? "" : error);
  Boot();
}

// The samples of a file through the decoder kit, to the out folder:
// interleaved 16-bit samples in kit.pcm, "RATE CHANNELS" in kit.txt.
EMSCRIPTEN_KEEPALIVE void web_decode(const char *hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::vector<uint8_t> mp3((std::istreambuf_iterator<char>(in)), {});
  Close();
  KitDecode decoded = DecodeWithKit(mp3);
  std::ofstream out(std::string(kOut) + "/kit.pcm", std::ios::binary);
  out.write((const char *)decoded.samples.data(), (std::streamsize)(decoded.samples.size() * 2));
  std::ofstream(std::string(kOut) + "/kit.txt") << decoded.rate << " " << decoded.channels;
}

} // extern "C"
