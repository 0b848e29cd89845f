// The window on the desktop's session bus as a media player (MPRIS, name
// org.mpris.MediaPlayer2.lyrnix): the desktop's media panel, media keys and
// playerctl see the song and drive the phone through its own keys. Served
// from the window's own loop, on its thread, never waiting.
#pragma once

#include "runtime/tags.h"

#include <functional>
#include <string>

struct sd_bus;

namespace desktop {

// What the window does for the bus.
struct MprisHooks {
  std::function<void(int key)> press; // a phone key pressed and let go
  std::function<void()> raise;
  std::function<void()> quit;                        // as closing the window
  std::function<void(const std::string &path)> open; // as a drop
};

// Joins the session bus; false with why when there is none.
bool OpenMpris(const MprisHooks &hooks, std::string *why);
void CloseMpris();
// The session bus the window has joined, or null.
sd_bus *SessionBus();
// The path a file: URI names, or "" for any other URI.
std::string PathOfUri(const std::string &uri);
// A call made on the bus with waiting may have read messages that are now
// queued: the next ServeMpris handles them.
void MessagesQueued();
// The bus's file descriptor and the poll events it waits for; -1 when off.
int MprisFd();
short MprisEvents();
// Answers what has come in when `incoming` (the bus's descriptor is ready,
// or may be), without waiting, and tells the bus of what has changed since
// the last call.
void ServeMpris(const runtime::NowPlaying &song, bool incoming);

} // namespace desktop
