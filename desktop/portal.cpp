/*
 * Opens the XDG portal's file chooser over the session bus that the MPRIS code joined, without
 * waiting. AskPortal subscribes to Response at the request path it predicts, then sends OpenFile
 * asynchronously. The answer arrives through Answered, or through Called on an error, when the
 * window loop's ServeMpris processes the bus. One request at a time lives in the global `request`:
 * EndRequest clears it before calling `done`, while ForgetPortal drops it without calling.
 */
#include "desktop/portal.h"

#include "desktop/mpris.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace runtime;

namespace desktop {

namespace {

const char kPortal[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";

// The request under way: its answer's match and what to do with it.
struct Request {
  // `match` is the Response subscription and `call` the pending OpenFile call. Both are
  // unreferenced when the request ends.
  sd_bus_slot *match = nullptr, *call = nullptr;
  std::function<void(const std::vector<std::string> &)> done;
};
// Null while no chooser is open; AskPortal refuses a second request.
Request *request;

// The global is cleared and the slots dropped before `done` runs, so `done` may start a new
// AskPortal and no later answer reaches this request.
void EndRequest(const std::vector<std::string> &chosen) {
  Request *ended = request;
  request = nullptr;
  sd_bus_slot_unref(ended->match);
  sd_bus_slot_unref(ended->call);
  ended->done(chosen);
  delete ended;
}

// The uris of the answer's results, as paths.
std::vector<std::string> ChosenPaths(sd_bus_message *m) {
  std::vector<std::string> chosen;
  // Only the "uris" result is read; every other key's variant is skipped.
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
    return chosen;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char *key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0)
      break;
    // URIs that are not file: ones are dropped by PathOfUri.
    if (std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(m, 'v', "as") >= 0) {
      char **uris = nullptr;
      if (sd_bus_message_read_strv(m, &uris) >= 0 && uris)
        for (char **uri = uris; *uri; uri++) {
          std::string path = PathOfUri(*uri);
          if (!path.empty())
            chosen.push_back(path);
        }
      // sd_bus_message_read_strv allocates the array and its strings, and the caller frees them.
      for (char **uri = uris; uri && *uri; uri++)
        free(*uri);
      free(uris);
      sd_bus_message_exit_container(m);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      break;
    }
    sd_bus_message_exit_container(m);
  }
  return chosen;
}

// The portal's answer: 0 when the user chose, else cancelled or failed.
int Answered(sd_bus_message *m, void *, sd_bus_error *) {
  // Defaults to 2 so that an unreadable response counts as failed.
  uint32_t response = 2;
  std::vector<std::string> chosen;
  if (sd_bus_message_read(m, "u", &response) >= 0 && response == 0)
    chosen = ChosenPaths(m);
  // The request may already have been forgotten or ended by Called.
  if (request)
    EndRequest(chosen);
  return 0;
}

// The call itself failed (the portal went away): nothing chosen.
int Called(sd_bus_message *m, void *, sd_bus_error *) {
  // A successful OpenFile reply is ignored; only an error ends the request.
  if (sd_bus_message_is_method_error(m, nullptr) && request)
    EndRequest({});
  return 0;
}

// The path the portal will give the request with `token`: known before the
// call, so that its answer cannot come before the window listens for it.
std::string RequestPath(sd_bus *bus, const std::string &token) {
  const char *unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique)
    return "";
  // Unique name :1.42 with token lyrnix100_1 gives
  // /org/freedesktop/portal/desktop/request/1_42/lyrnix100_1.
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char &c : sender)
    if (c == '.')
      c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Builds the OpenFile options dict: the handle token that makes the request path predictable, the
// start folder, modal, and either directory or multiple files with an MP3 filter.
int AppendOptions(sd_bus_message *m, bool folder, const std::string &start,
                  const std::string &token) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0)
    r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
  // The folder as bytes with their NUL, as the portal takes a path.
  if (r >= 0)
    r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0)
    r = sd_bus_message_append(m, "s", "current_folder");
  if (r >= 0)
    r = sd_bus_message_open_container(m, 'v', "ay");
  // size() + 1 includes the NUL: /music is sent as 7 bytes.
  if (r >= 0)
    r = sd_bus_message_append_array(m, 'y', start.c_str(), start.size() + 1);
  if (r >= 0)
    r = sd_bus_message_close_container(m);
  if (r >= 0)
    r = sd_bus_message_close_container(m);
  if (r >= 0)
    r = sd_bus_message_append(m, "{sv}", "modal", "b", 1);
  if (r >= 0 && folder)
    r = sd_bus_message_append(m, "{sv}", "directory", "b", 1);
  if (r >= 0 && !folder) {
    r = sd_bus_message_append(m, "{sv}", "multiple", "b", 1);
    if (r >= 0)
      r = sd_bus_message_append(m, "{sv}", "filters", "a(sa(us))", 1, "MP3 files", 2, 0, "*.mp3", 1,
                                "audio/mpeg");
  }
  return r >= 0 ? sd_bus_message_close_container(m) : r;
}

} // namespace

// The slots are unreferenced so no answer arrives, and `done` is never called.
void ForgetPortal() {
  if (!request)
    return;
  sd_bus_slot_unref(request->match);
  sd_bus_slot_unref(request->call);
  delete request;
  request = nullptr;
}

// A call that waits: while it does, sd-bus may read and queue other messages, so MessagesQueued
// makes the next ServeMpris handle them. A failed call counts as no portal.
bool PortalRuns() {
  sd_bus *bus = SessionBus();
  if (!bus)
    return false;
  sd_bus_message *reply = nullptr;
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                         kPortal) >= 0)
    sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  MessagesQueued();
  return owned != 0;
}

bool AskPortal(bool folder, const std::string &start, unsigned long parent,
               std::function<void(const std::vector<std::string> &chosen)> done, std::string *why) {
  sd_bus *bus = SessionBus();
  if (request || !bus) {
    *why = request ? "the file chooser is open" : "no session bus";
    return false;
  }
  static int asked = 0;
  // The pid and a per-process counter keep each token and request path new: the second ask of pid
  // 100 uses lyrnix100_2.
  std::string token = "lyrnix" + std::to_string(getpid()) + "_" + std::to_string(++asked);
  std::string path = RequestPath(bus, token);
  char window[32] = "";
  // Parent 0x3a00005 becomes x11:3a00005; with no parent the window string stays empty.
  if (parent)
    std::snprintf(window, sizeof window, "x11:%lx", parent);
  request = new Request;
  request->done = std::move(done);
  sd_bus_message *call = nullptr;
  // The match is added before the call is sent, so a quick answer cannot be missed. Without a
  // unique name there is no path, and the request fails with EINVAL before anything is sent.
  int r = path.empty() ? -EINVAL
                       : sd_bus_match_signal_async(bus, &request->match, kPortal, path.c_str(),
                                                   "org.freedesktop.portal.Request", "Response",
                                                   Answered, nullptr, nullptr);
  if (r >= 0)
    r = sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath,
                                       "org.freedesktop.portal.FileChooser", "OpenFile");
  if (r >= 0)
    r = sd_bus_message_append(call, "ss", window,
                              folder ? "Open a folder of MP3 files" : "Open MP3 files");
  if (r >= 0)
    r = AppendOptions(call, folder, start, token);
  if (r >= 0)
    r = sd_bus_call_async(bus, &request->call, call, Called, nullptr, 0);
  sd_bus_message_unref(call);
  // On failure the request is dropped without calling `done`; its call slot was never set.
  if (r < 0) {
    *why = std::string("the desktop portal: ") + std::strerror(-r);
    sd_bus_slot_unref(request->match);
    delete request;
    request = nullptr;
    return false;
  }
  return true;
}

} // namespace desktop
