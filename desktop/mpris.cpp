/*
 * Serves the window as an MPRIS media player on the user's session bus through sd-bus, holding one
 * global Bus that OpenMpris creates and CloseMpris frees. Bus calls are answered by vtable
 * callbacks that read the probe's transport state and press phone keys through the window's hooks.
 * Metadata comes from the NowPlaying the window last passed to ServeMpris. ServeMpris, called from
 * the window loop, handles a bounded batch of messages and then compares a Told snapshot, so that
 * PropertiesChanged is emitted only for what moved. The exported functions that touch the bus
 * return early, or give -1 or null, while none is joined.
 */
#include "desktop/mpris.h"

#include "desktop/media_keys.h"
#include "runtime/probe.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace runtime;

namespace desktop {

namespace {

// The well-known name; a second window falls back to a per-process name built from it in
// OpenMpris.
const char kName[] = "org.mpris.MediaPlayer2.lyrnix";
const char kPath[] = "/org/mpris/MediaPlayer2";
const char kRoot[] = "org.mpris.MediaPlayer2";
const char kPlayer[] = "org.mpris.MediaPlayer2.Player";
// Messages answered in one call at most: the window goes back to its own
// work in between.
const int kMessagesPerServe = 32;

// What the bus was last told, to tell it of changes only.
struct Told {
  // The status starts empty, which Status never returns, so the first ServeMpris always finds a
  // change and announces the properties once.
  std::string status;
  int song = -1;
  double volume = -1;
  MediaAbilities can;
  // can.pause is not compared because CurrentAbilities always sets it equal to can.play, and
  // ServeMpris announces CanPlay and CanPause together.
  bool operator!=(const Told &o) const {
    return status != o.status || song != o.song || volume != o.volume || can.play != o.can.play ||
           can.next != o.can.next || can.previous != o.can.previous;
  }
};

struct Bus {
  sd_bus *bus = nullptr;
  // The registrations of the two interfaces; unreferencing them in CloseMpris removes them from
  // the bus.
  sd_bus_slot *root = nullptr, *player = nullptr;
  MprisHooks hooks;
  const NowPlaying *song = nullptr; // the window's, while it serves
  Told told;
  bool more = false; // messages were left for the next call
};

// Null while no bus is joined. The callbacks below dereference it unchecked: they run only from
// sd_bus_process in ServeMpris, which checks it first.
Bus *theBus;

// Paused is considered only while playing: a stopped phone reports Stopped whatever its paused
// flag says.
std::string Status() {
  probe::Transport now = probe::TransportState();
  return !now.playing ? "Stopped" : now.paused ? "Paused" : "Playing";
}

// The phone's volume step as a fraction of the loudest step, from 0 to 1.
double VolumeLevel() { return (double)probe::TransportState().volume / probe::kLoudest; }

// A file's URI: its path with every byte but the unreserved ones escaped.
std::string FileUri(const std::string &path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += (char)c;
    } else {
      char escaped[4];
      // Each escaped byte becomes two uppercase hex digits: a space gives %20, and the two UTF-8
      // bytes of é give %C3%A9.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

} // namespace

std::string PathOfUri(const std::string &uri) {
  if (uri.compare(0, 7, "file://") != 0)
    return "";
  std::string path;
  for (size_t i = 7; i < uri.size(); i++) {
    // i + 2 < size makes sure both hex digits exist before they are read.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit((unsigned char)uri[i + 1]) &&
        std::isxdigit((unsigned char)uri[i + 2])) {
      path += (char)std::stoi(uri.substr(i + 1, 2), nullptr, 16);
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path.size() > 1 && path[0] == '/' ? path : "";
}

namespace {

// ---------------------------------------------------------------- properties

int AppendEntry(sd_bus_message *m, const char *key, const char *type, const void *value) {
  // Writes one {sv} dict entry: it opens the entry, writes the key, opens a variant of `type`,
  // appends the single basic value, then closes the variant and the entry. The first negative
  // sd-bus result stops the chain and is returned. Only type[0] is appended, so `type` must be one
  // basic type code.
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0)
    r = sd_bus_message_append(m, "s", key);
  if (r >= 0)
    r = sd_bus_message_open_container(m, 'v', type);
  if (r >= 0)
    r = sd_bus_message_append_basic(m, type[0], value);
  if (r >= 0)
    r = sd_bus_message_close_container(m);
  return r >= 0 ? sd_bus_message_close_container(m) : r;
}

int AppendText(sd_bus_message *m, const char *key, const std::string &text) {
  // An empty text adds no entry and counts as success, so missing tags are left out of the dict
  // rather than sent empty.
  return text.empty() ? 0 : AppendEntry(m, key, "s", text.c_str());
}

// Builds the a{sv} Metadata dict from the song the window last served. With no song, or one
// without a host path, the reply is an empty but well-formed dict.
int GetMetadata(sd_bus *, const char *, const char *, const char *, sd_bus_message *m, void *,
                sd_bus_error *) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r < 0 || !theBus->song || theBus->song->hostPath.empty())
    return r < 0 ? r : sd_bus_message_close_container(m);
  const NowPlaying &song = *theBus->song;
  // The track id is an object path built from the song number: number 7 gives /org/lyrnix/track/7.
  std::string track = "/org/lyrnix/track/" + std::to_string(song.number);
  r = AppendEntry(m, "mpris:trackid", "o", track.c_str());
  if (r >= 0)
    r = AppendText(m, "xesam:title", song.tags.title.empty() ? song.name : song.tags.title);
  if (r >= 0 && !song.tags.artist.empty()) {
    // xesam:artist is a string array, here with the one artist tag as its only entry.
    r = sd_bus_message_append(m, "{sv}", "xesam:artist", "as", 1, song.tags.artist.c_str());
  }
  if (r >= 0)
    r = AppendText(m, "xesam:album", song.tags.album);
  // Negative seconds leave the length out. Otherwise it is sent in microseconds: 3.5 s becomes
  // 3500000.
  if (r >= 0 && song.seconds >= 0) {
    int64_t micro = (int64_t)std::llround(song.seconds * 1e6);
    r = AppendEntry(m, "mpris:length", "x", &micro);
  }
  if (r >= 0)
    r = AppendText(m, "xesam:url", FileUri(song.hostPath));
  if (r >= 0 && !song.coverPath.empty())
    r = AppendText(m, "mpris:artUrl", FileUri(song.coverPath));
  return r < 0 ? r : sd_bus_message_close_container(m);
}

int GetStatus(sd_bus *, const char *, const char *, const char *, sd_bus_message *m, void *,
              sd_bus_error *) {
  return sd_bus_message_append(m, "s", Status().c_str());
}

int GetVolume(sd_bus *, const char *, const char *, const char *, sd_bus_message *m, void *,
              sd_bus_error *) {
  return sd_bus_message_append(m, "d", VolumeLevel());
}

int SetVolume(sd_bus *, const char *, const char *, const char *, sd_bus_message *value, void *,
              sd_bus_error *) {
  // The volume change is not announced here. ServeMpris emits it once the probe's volume has
  // moved.
  double level;
  int r = sd_bus_message_read(value, "d", &level);
  if (r >= 0)
    SetVolumeByKeys(level, theBus->hooks.press);
  return r;
}

int GetPosition(sd_bus *, const char *, const char *, const char *, sd_bus_message *m, void *,
                sd_bus_error *) {
  probe::Transport now = probe::TransportState();
  // Position is in microseconds, and 0 when nothing plays. It is registered without change
  // signals, so clients read it when they want it.
  return sd_bus_message_append(m, "x", (int64_t)(now.playing ? now.seconds * 1e6 : 0));
}

// Shared by the four Can* properties that follow the player view; an unknown name answers false.
int GetAbility(sd_bus *, const char *, const char *, const char *property, sd_bus_message *m,
               void *, sd_bus_error *) {
  MediaAbilities can = CurrentAbilities();
  std::string name = property;
  int value = name == "CanPlay"         ? can.play
              : name == "CanPause"      ? can.pause
              : name == "CanGoNext"     ? can.next
              : name == "CanGoPrevious" ? can.previous
                                        : 0;
  return sd_bus_message_append(m, "b", value);
}

// What never changes: the player's names, what it can do whatever happens.
int GetConstant(sd_bus *, const char *, const char *, const char *property, sd_bus_message *m,
                void *, sd_bus_error *) {
  std::string name = property;
  if (name == "Identity")
    return sd_bus_message_append(m, "s", "Lyrnix");
  if (name == "DesktopEntry")
    return sd_bus_message_append(m, "s", "lyrnix");
  if (name == "SupportedUriSchemes")
    return sd_bus_message_append(m, "as", 1, "file");
  if (name == "SupportedMimeTypes")
    return sd_bus_message_append(m, "as", 1, "audio/mpeg");
  // Rate, MinimumRate and MaximumRate all report 1.0, which pins playback at normal speed.
  if (name.find("Rate") != std::string::npos)
    return sd_bus_message_append(m, "d", 1.0);
  // Every other boolean served here, HasTrackList and CanSeek, falls through to false.
  int yes = name == "CanQuit" || name == "CanRaise" || name == "CanControl";
  return sd_bus_message_append(m, "b", yes);
}

// ---------------------------------------------------------------- methods

int Reply(sd_bus_message *m) { return sd_bus_reply_method_return(m, ""); }

// One instantiation per action, so the vtable entries need no userdata to tell the actions apart.
template <MediaAction action> int Act(sd_bus_message *m, void *, sd_bus_error *) {
  DoMediaAction(action, theBus->hooks.press);
  return Reply(m);
}

int Raise(sd_bus_message *m, void *, sd_bus_error *) {
  theBus->hooks.raise();
  return Reply(m);
}

int Quit(sd_bus_message *m, void *, sd_bus_error *) {
  theBus->hooks.quit();
  return Reply(m);
}

// The phone cannot seek: asked to, it stays where it is.
int Ignore(sd_bus_message *m, void *, sd_bus_error *) { return Reply(m); }

// Any URI that PathOfUri cannot turn into an absolute path is refused with InvalidArgs; any other
// path goes to the window's open hook.
int OpenUri(sd_bus_message *m, void *, sd_bus_error *error) {
  const char *uri = nullptr;
  int r = sd_bus_message_read(m, "s", &uri);
  if (r < 0)
    return r;
  std::string path = PathOfUri(uri ? uri : "");
  if (path.empty())
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "only file: URIs can be opened");
  theBus->hooks.open(path);
  return Reply(m);
}

// The org.mpris.MediaPlayer2 interface; all its properties are constant.
const sd_bus_vtable kRootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", Raise, 0),
    SD_BUS_METHOD("Quit", "", "", Quit, 0),
    SD_BUS_PROPERTY("CanQuit", "b", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// The Player interface. The EMITS_CHANGE properties are the ones ServeMpris announces. Seek and
// SetPosition are accepted and ignored, which matches CanSeek being false.
const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", Act<MediaAction::Next>, 0),
    SD_BUS_METHOD("Previous", "", "", Act<MediaAction::Previous>, 0),
    SD_BUS_METHOD("Pause", "", "", Act<MediaAction::Pause>, 0),
    SD_BUS_METHOD("PlayPause", "", "", Act<MediaAction::PlayPause>, 0),
    SD_BUS_METHOD("Stop", "", "", Act<MediaAction::Stop>, 0),
    SD_BUS_METHOD("Play", "", "", Act<MediaAction::Play>, 0),
    SD_BUS_METHOD("Seek", "x", "", Ignore, 0),
    SD_BUS_METHOD("SetPosition", "ox", "", Ignore, 0),
    SD_BUS_METHOD("OpenUri", "s", "", OpenUri, 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", GetVolume, SetVolume, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", GetAbility, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetAbility, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPlay", "b", GetAbility, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPause", "b", GetAbility, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanSeek", "b", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", GetConstant, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

} // namespace

// Opens the user's bus, registers both interfaces at the same path, then requests a name. The
// first failure stops the chain, and `why` gets the text of its negative errno.
bool OpenMpris(const MprisHooks &hooks, std::string *why) {
  Bus *bus = new Bus;
  bus->hooks = hooks;
  int r = sd_bus_open_user(&bus->bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus->bus, &bus->root, kPath, kRoot, kRootTable, nullptr);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus->bus, &bus->player, kPath, kPlayer, kPlayerTable, nullptr);
  // A second window takes a name of its own, as the protocol has it.
  if (r >= 0 && sd_bus_request_name(bus->bus, kName, 0) < 0) {
    std::string instance = std::string(kName) + ".instance" + std::to_string(getpid());
    r = sd_bus_request_name(bus->bus, instance.c_str(), 0);
  }
  if (r < 0) {
    *why = std::strerror(-r);
    // theBus is set before CloseMpris so that it frees the partly built Bus.
    theBus = bus;
    CloseMpris();
    return false;
  }
  theBus = bus;
  return true;
}

// The slots are unreferenced before the bus. The bus is flushed before it closes, so signals
// already queued still go out.
void CloseMpris() {
  if (!theBus)
    return;
  sd_bus_slot_unref(theBus->player);
  sd_bus_slot_unref(theBus->root);
  if (theBus->bus)
    sd_bus_flush_close_unref(theBus->bus);
  delete theBus;
  theBus = nullptr;
}

sd_bus *SessionBus() { return theBus ? theBus->bus : nullptr; }

void MessagesQueued() {
  if (theBus)
    theBus->more = true;
}

int MprisFd() { return theBus ? sd_bus_get_fd(theBus->bus) : -1; }

// Falls back to POLLIN when no bus is joined or sd_bus_get_events reports no events or an error.
short MprisEvents() {
  int events = theBus ? sd_bus_get_events(theBus->bus) : 0;
  return (short)(events > 0 ? events : POLLIN);
}

void ServeMpris(const NowPlaying &song, bool incoming) {
  if (!theBus)
    return;
  // Kept for GetMetadata, which reads it only while sd_bus_process runs below, within this call.
  theBus->song = &song;
  if (incoming || theBus->more) {
    int handled = 0;
    // sd_bus_process returns more than 0 while it did work. If 40 messages wait, 32 are handled
    // now, `more` is set, and the next call handles the other 8 even without fd readiness.
    while (handled < kMessagesPerServe && sd_bus_process(theBus->bus, nullptr) > 0)
      handled++;
    theBus->more = handled == kMessagesPerServe;
  }
  Told now;
  now.status = Status();
  now.song = song.number;
  now.volume = VolumeLevel();
  now.can = CurrentAbilities();
  // Comparing first keeps an empty PropertiesChanged from being emitted on every call.
  if (now != theBus->told) {
    const Told &was = theBus->told;
    std::vector<const char *> changed;
    if (now.status != was.status)
      changed.push_back("PlaybackStatus");
    if (now.song != was.song)
      changed.push_back("Metadata");
    if (now.volume != was.volume)
      changed.push_back("Volume");
    if (now.can.play != was.can.play)
      changed.insert(changed.end(), {"CanPlay", "CanPause"});
    if (now.can.next != was.can.next)
      changed.insert(changed.end(), {"CanGoNext", "CanGoPrevious"});
    // sd_bus_emit_properties_changed_strv takes a null-terminated list of names.
    changed.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(theBus->bus, kPath, kPlayer, (char **)changed.data());
    theBus->told = now;
  }
}

} // namespace desktop
