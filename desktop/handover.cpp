#include "desktop/handover.h"

#include "runtime/launch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

using namespace runtime;

namespace desktop {

namespace {

// The answer to a request: "taken", the files taken and refused, then a line
// for each refused with a NUL after it; or "refused" and why.
const char kTaken[] = "taken ";
const char kRefused[] = "refused\n";
const size_t kLongestAnswer = 65536;
// A caller has this long to send its request whole.
const long long kCallerMilliseconds = 3000;
// A request is acted on only while its sender will wait this long for the
// answer still: one it would not wait for is left alone.
const long long kAnswerMargin = 500;
// Callers served at once; one more is let go at once.
const size_t kMostCallers = 16;

// The name of what belongs to drive-0 folder `folder`: after its device and
// inode, which no other name of the folder changes.
bool KeyOf(const std::string &folder, std::string *key) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0)
    return false;
  char name[64];
  std::snprintf(name, sizeof name, "drive0-%llx-%llx", (unsigned long long)info.st_dev,
                (unsigned long long)info.st_ino);
  *key = name;
  return true;
}

// The session's runtime folder when it is what it should be, this user's
// alone; else "".
std::string RuntimeFolder() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (!runtime || *runtime != '/' || lstat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != geteuid() || (info.st_mode & 077) != 0)
    return "";
  return std::string(runtime) + "/lyrnix";
}

// Where the socket may be, in the order tried: the runtime folder, the
// program's own folder, and a folder of this user's in /tmp for a home whose
// path is too long for a socket's name.
std::vector<std::string> SocketFolders() {
  std::vector<std::string> folders;
  std::string runtime = RuntimeFolder();
  if (!runtime.empty())
    folders.push_back(runtime);
  folders.push_back(OwnFolder());
  folders.push_back("/tmp/lyrnix-" + std::to_string(geteuid()));
  return folders;
}

bool AddressOf(const std::string &path, sockaddr_un *address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path)
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether the process at the other end of `fd` is this user's.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// Whether all of `text` went.
bool SendAll(int fd, const std::string &text) {
  for (size_t sent = 0; sent < text.size();) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += (size_t)n;
  }
  return true;
}

std::string FormatAnswer(const HandOverAnswer &answer) {
  if (!answer.why.empty())
    return kRefused + answer.why;
  std::string text =
      kTaken + std::to_string(answer.taken) + " " + std::to_string(answer.refused) + "\n";
  for (const std::string &line : answer.notOpened) {
    if (text.size() + line.size() + 1 > kLongestAnswer)
      break;
    text.append(line).push_back('\0');
  }
  return text;
}

bool ParseAnswer(const std::string &text, HandOverAnswer *answer) {
  if (text.compare(0, sizeof kRefused - 1, kRefused) == 0) {
    answer->why = text.substr(sizeof kRefused - 1);
    return !answer->why.empty();
  }
  unsigned long long taken, refused;
  int used = 0;
  if (text.compare(0, sizeof kTaken - 1, kTaken) != 0 ||
      std::sscanf(text.c_str(), "taken %llu %llu\n%n", &taken, &refused, &used) != 2 || used == 0)
    return false;
  answer->taken = (size_t)taken;
  answer->refused = (size_t)refused;
  for (size_t at = (size_t)used, end; at < text.size(); at = end + 1) {
    end = text.find('\0', at);
    if (end == std::string::npos)
      break;
    answer->notOpened.push_back(text.substr(at, end - at));
  }
  return true;
}

} // namespace

Drive0Lock::~Drive0Lock() {
  if (fd_ >= 0)
    close(fd_);
}

bool Drive0Lock::Take(const std::string &folder) {
  std::string key, ignored;
  if (fd_ >= 0)
    return true;
  if (!KeyOf(folder, &key) || !MakePrivateFolder(OwnFolder(), &ignored))
    return true;
  std::string path = OwnFolder() + "/" + key + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    if (fd >= 0)
      close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

struct HandOverPoint::Caller {
  int fd;
  std::string received;
  long long deadline;
  bool whole = false; // received whole: `request` waits for its answer
  HandOverRequest request;
};

HandOverPoint::~HandOverPoint() {
  for (Caller *caller : callers_) {
    close(caller->fd);
    delete caller;
  }
  if (listener_ >= 0) {
    close(listener_);
    unlink(path_.c_str());
  }
}

bool HandOverPoint::Open(const std::string &folder, std::string *error) {
  std::string key, why = "no folder of this user's can hold its socket";
  if (!KeyOf(folder, &key))
    return *error = "no such folder " + folder, false;
  for (const std::string &place : SocketFolders()) {
    sockaddr_un address;
    std::string path = place + "/" + key + ".socket";
    if (!AddressOf(path, &address) || !MakePrivateFolder(place, &why))
      continue;
    // One left by a copy that was killed: this copy holds the lock now.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
      unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, (sockaddr *)&address, sizeof address) == 0 &&
        listen(fd, (int)kMostCallers) == 0) {
      listener_ = fd;
      path_ = path;
      return true;
    }
    why = "cannot listen on " + path + ": " + std::strerror(errno);
    if (fd >= 0)
      close(fd);
  }
  *error = why;
  return false;
}

bool HandOverPoint::Poll() {
  if (listener_ < 0)
    return false;
  for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    if (!SameUser(fd) || callers_.size() >= kMostCallers)
      close(fd);
    else
      callers_.push_back(
          new Caller{fd, "", MonotonicMilliseconds() + kCallerMilliseconds, false, {}});
  }
  bool waiting = false;
  for (size_t i = 0; i < callers_.size();) {
    Caller *caller = callers_[i];
    if (!caller->whole && !Receive(caller)) {
      close(caller->fd);
      delete caller;
      callers_.erase(callers_.begin() + (long)i);
      continue;
    }
    waiting = waiting || caller->whole;
    i++;
  }
  return waiting;
}

// Reads what `caller` has sent; false when it is to be let go unanswered.
bool HandOverPoint::Receive(Caller *caller) {
  char buffer[4096];
  ssize_t got;
  while ((got = recv(caller->fd, buffer, sizeof buffer, 0)) > 0 &&
         caller->received.size() <= kLongestRequest)
    caller->received.append(buffer, (size_t)got);
  bool ended = got == 0, failed = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
  bool done = ended || failed || caller->received.size() > kLongestRequest ||
              MonotonicMilliseconds() > caller->deadline;
  if (!done)
    return true;
  caller->whole = ended && ParseHandOverRequest(caller->received, &caller->request);
  return caller->whole;
}

void HandOverPoint::Answer(
    const std::function<HandOverAnswer(const std::vector<std::string> &files)> &answer) {
  for (size_t i = 0; i < callers_.size();) {
    Caller *caller = callers_[i];
    if (!caller->whole) {
      i++;
      continue;
    }
    // A sender that has given up (or is about to) is not answered.
    if (MonotonicMilliseconds() + kAnswerMargin <= caller->request.until)
      SendAll(caller->fd, FormatAnswer(answer(caller->request.files)));
    close(caller->fd);
    delete caller;
    callers_.erase(callers_.begin() + (long)i);
  }
}

HandOverResult HandOver(const std::string &folder, const std::vector<std::string> &files,
                        long long until, HandOverAnswer *answer) {
  std::string key;
  if (!KeyOf(folder, &key))
    return HandOverResult::NoAnswer;
  int fd = -1;
  for (const std::string &place : SocketFolders()) {
    sockaddr_un address;
    if (!AddressOf(place + "/" + key + ".socket", &address))
      continue;
    // A connect waits for room in the queue, until the deadline at most.
    long long left = std::max(1LL, std::min(1000LL, until - MonotonicMilliseconds()));
    timeval wait{(time_t)(left / 1000), (suseconds_t)(left % 1000 * 1000)};
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (fd >= 0 && connect(fd, (sockaddr *)&address, sizeof address) == 0 && SameUser(fd))
      break;
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  if (fd < 0)
    return HandOverResult::NoAnswer;
  // A request cut short is not sent at all: its end would be taken for the
  // end of a shorter list.
  if (!SendAll(fd, FormatHandOverRequest(HandOverRequest{until, files}))) {
    close(fd);
    return HandOverResult::NoAnswer;
  }
  shutdown(fd, SHUT_WR);
  std::string text;
  for (long long left; (left = until - MonotonicMilliseconds()) > 0;) {
    pollfd wanted{fd, POLLIN, 0};
    if (poll(&wanted, 1, (int)left) <= 0)
      break;
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0 || text.size() > kLongestAnswer)
      break;
    text.append(buffer, (size_t)got);
  }
  close(fd);
  if (!ParseAnswer(text, answer))
    return HandOverResult::NoAnswer;
  return answer->why.empty() ? HandOverResult::Taken : HandOverResult::Refused;
}

} // namespace desktop
