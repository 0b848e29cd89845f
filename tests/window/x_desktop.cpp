// What a desktop does to an X window, for the window tests, which run
// without a file manager or a window manager:
//
//   x_desktop drop WINDOW PATH...   drops the files as a file manager does
//   x_desktop close WINDOW          asks the window to close, as its close
//                                   button does
//
// A drop goes through the XDND protocol: enter, position, the target's
// status, drop, the file list handed over as text/uri-list when the target
// asks for it, and the target's finished message. WINDOW is the X window id
// (decimal or 0x hex). Exits 0 once the target has taken the drop (or was
// asked to close), 1 when it refused it or did not answer within 5 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/select.h>

namespace {

const int kXdndVersion = 5;

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, copy, uriList;
};

// file:// URIs, one a line, every byte but the unreserved ones and '/'
// percent-encoded.
std::string UriList(int count, char **paths) {
  std::string list;
  for (int i = 0; i < count; i++) {
    list += "file://";
    for (unsigned char c : std::string(paths[i])) {
      if (std::isalnum(c) || std::strchr("/-._~", c)) {
        list += (char)c;
      } else {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        list += escaped;
      }
    }
    list += "\r\n";
  }
  return list;
}

void Send(Display *display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  long data[5] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; i++)
    event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The next event within the time left, or false.
bool NextEvent(Display *display, XEvent *event, double *secondsLeft) {
  while (!XPending(display)) {
    if (*secondsLeft <= 0)
      return false;
    int fd = ConnectionNumber(display);
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(fd, &ready);
    timeval wait{0, 50000};
    select(fd + 1, &ready, nullptr, nullptr, &wait);
    *secondsLeft -= 0.05;
  }
  XNextEvent(display, event);
  return true;
}

// Hands the list to the target that asks for the selection.
void AnswerRequest(Display *display, const XSelectionRequestEvent &request, const Atoms &atoms,
                   const std::string &list) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == atoms.uriList) {
    Atom property = request.property != None ? request.property : request.target;
    XChangeProperty(display, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                    (const unsigned char *)list.data(), (int)list.size());
    reply.xselection.property = property;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// The message a window manager sends when the close button is pressed.
int Close(Display *display, Window target) {
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Send(display, target, protocols, (long)XInternAtom(display, "WM_DELETE_WINDOW", False),
       CurrentTime, 0, 0, 0);
  XCloseDisplay(display);
  return 0;
}

int Drop(Display *display, Window target, int count, char **paths) {
  Atoms atoms{
      XInternAtom(display, "XdndAware", False),     XInternAtom(display, "XdndEnter", False),
      XInternAtom(display, "XdndPosition", False),  XInternAtom(display, "XdndStatus", False),
      XInternAtom(display, "XdndDrop", False),      XInternAtom(display, "XdndFinished", False),
      XInternAtom(display, "XdndSelection", False), XInternAtom(display, "XdndActionCopy", False),
      XInternAtom(display, "text/uri-list", False)};
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char *aware = nullptr;
  if (XGetWindowProperty(display, target, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format,
                         &items, &after, &aware) != Success ||
      !aware) {
    std::fprintf(stderr, "x_desktop: the window takes no drops\n");
    return 1;
  }
  XFree(aware);
  Window root = DefaultRootWindow(display);
  Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
  XWindowAttributes shape;
  XGetWindowAttributes(display, target, &shape);
  int x, y;
  Window child;
  XTranslateCoordinates(display, target, root, shape.width / 2, shape.height / 2, &x, &y, &child);

  std::string list = UriList(count, paths);
  Send(display, target, atoms.enter, (long)source, (long)kXdndVersion << 24, (long)atoms.uriList,
       None, None);
  Send(display, target, atoms.position, (long)source, 0, (long)x << 16 | y, CurrentTime,
       (long)atoms.copy);
  double left = 5;
  bool dropped = false;
  XEvent event;
  while (NextEvent(display, &event, &left)) {
    if (event.type == SelectionRequest) {
      AnswerRequest(display, event.xselectionrequest, atoms, list);
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
      if (!(event.xclient.data.l[1] & 1)) {
        std::fprintf(stderr, "x_desktop: the window does not take the files\n");
        return 1;
      }
      if (!dropped)
        Send(display, target, atoms.drop, (long)source, 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      bool taken = event.xclient.data.l[1] & 1;
      XCloseDisplay(display);
      return taken ? 0 : 1;
    }
  }
  std::fprintf(stderr, "x_desktop: no answer from the window\n");
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 2 ? argv[1] : "";
  if ((mode != "drop" || argc < 4) && (mode != "close" || argc != 3)) {
    std::fprintf(stderr, "usage: x_desktop drop WINDOW PATH... | x_desktop close WINDOW\n");
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_desktop: no display\n");
    return 1;
  }
  Window target = (Window)std::strtoul(argv[2], nullptr, 0);
  return mode == "close" ? Close(display, target) : Drop(display, target, argc - 3, argv + 3);
}
