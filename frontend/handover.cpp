/*
 * Lets a later run hand files to a run that is already using the same drive 0 folder. Drive0Lock
 * holds an exclusive flock on the folder for as long as it lives. HandOverPoint listens on an
 * abstract Unix socket named after that folder, and Poll, called repeatedly, gathers each
 * same-user request without blocking. Once the sender has finished writing, Poll passes the paths
 * to `answer`, where an empty reply means taken. HandOver is the sending side: it connects, sends
 * its paths, closes its writing half and maps the reply to Taken, Refused or NoAnswer.
 */
#include "frontend/handover.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace frontend {

namespace {

using Clock = std::chrono::steady_clock;

// A request: this line, then each path with a NUL after it; the sender's
// end of the stream closes it. The answer: "taken\n", or "refused\n" and why.
const char kRequest[] = "lyrnix-open\n";
const char kTaken[] = "taken\n";
const char kRefused[] = "refused\n";
// Past this size a request is dropped without an answer.
const size_t kLongestRequest = 1 << 20;
// A caller has this long from being accepted to end its request.
const auto kCallerTime = std::chrono::seconds(3);
const auto kAnswerTime = std::chrono::seconds(10);

// The socket's address: in the abstract namespace (nothing on disk to go
// stale), named after the folder's device and inode, as its lock is.
bool AddressOf(const std::string &folder, sockaddr_un *address, socklen_t *length) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0)
    return false;
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  // sun_path[0] stays zero, which marks the abstract namespace. The length counts that zero byte
  // and the name but no terminator, because abstract names are compared by length.
  int name =
      std::snprintf(address->sun_path + 1, sizeof address->sun_path - 1, "lyrnix/drive0/%llx/%llx",
                    (unsigned long long)info.st_dev, (unsigned long long)info.st_ino);
  *length = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name);
  return true;
}

// Whether the process at the other end of `fd` is this user's.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED gives the credentials of the peer process; a failed call counts as a different
  // user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

bool ParseRequest(const std::string &text, std::vector<std::string> *files) {
  size_t head = sizeof kRequest - 1;
  // Anything after the header must end in a NUL, so every path is terminated. For example,
  // "lyrnix-open\na\0b\0" gives "a" and "b", and the header alone gives no files.
  if (text.compare(0, head, kRequest) != 0 || (text.size() > head && text.back() != '\0'))
    return false;
  for (size_t at = head; at < text.size();) {
    size_t end = text.find('\0', at);
    files->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

void SendAll(int fd, const std::string &text) {
  for (size_t sent = 0; sent < text.size();) {
    // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE. Errors simply end the
    // sending.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    sent += (size_t)n;
  }
}

} // namespace

Drive0Lock::~Drive0Lock() {
  if (fd_ >= 0)
    close(fd_);
}

// Returns true when the lock is already held or the folder cannot be opened. It returns false only
// when another process holds the lock. The descriptor stays open to keep the lock until the
// destructor closes it.
bool Drive0Lock::Take(const std::string &folder) {
  if (fd_ >= 0)
    return true;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return true;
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
  Clock::time_point deadline;
};

HandOverPoint::~HandOverPoint() {
  for (Caller *caller : callers_) {
    close(caller->fd);
    delete caller;
  }
  if (listener_ >= 0)
    close(listener_);
}

bool HandOverPoint::Open(const std::string &folder) {
  sockaddr_un address;
  socklen_t length;
  if (!AddressOf(folder, &address, &length))
    return false;
  // A non-blocking listener lets accept4 in Poll return at once when nobody is waiting. The bind
  // fails while another run holds the same name.
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ >= 0 && bind(listener_, (sockaddr *)&address, length) == 0 &&
      listen(listener_, 8) == 0)
    return true;
  if (listener_ >= 0)
    close(listener_);
  listener_ = -1;
  return false;
}

void HandOverPoint::Poll(
    const std::function<std::string(const std::vector<std::string> &files)> &answer) {
  if (listener_ < 0)
    return;
  // Accepts every waiting connection. A caller from another user is closed without an answer.
  for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    if (!SameUser(fd))
      close(fd);
    else
      callers_.push_back(new Caller{fd, "", Clock::now() + kCallerTime});
  }
  for (size_t i = 0; i < callers_.size();) {
    Caller *caller = callers_[i];
    char buffer[4096];
    ssize_t got;
    // Reads only what has arrived. A partial request keeps its caller until a later Poll.
    while ((got = recv(caller->fd, buffer, sizeof buffer, 0)) > 0 &&
           caller->received.size() <= kLongestRequest)
      caller->received.append(buffer, (size_t)got);
    // EAGAIN or EWOULDBLOCK means nothing more has arrived yet, not a failure.
    bool ended = got == 0, failed = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    bool done = ended || failed || caller->received.size() > kLongestRequest ||
                Clock::now() > caller->deadline;
    if (!done) {
      i++;
      continue;
    }
    std::vector<std::string> files;
    // Only a request the sender ended and that parses gets an answer. A timeout, an error, an
    // oversize request or a malformed request is closed silently, which HandOver reports as
    // NoAnswer.
    if (ended && ParseRequest(caller->received, &files)) {
      std::string why = answer(files);
      SendAll(caller->fd, why.empty() ? kTaken : kRefused + why);
    }
    close(caller->fd);
    delete caller;
    // `i` is not advanced, because the next caller moves into this slot.
    callers_.erase(callers_.begin() + (long)i);
  }
}

HandOverResult HandOver(const std::string &folder, const std::vector<std::string> &files,
                        std::string *why) {
  sockaddr_un address;
  socklen_t length;
  if (!AddressOf(folder, &address, &length))
    return HandOverResult::NoAnswer;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return HandOverResult::NoAnswer;
  timeval wait{1, 0}; // a connect waits at most this long for room in the queue
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  std::string request = kRequest;
  for (const std::string &file : files)
    request.append(file).push_back('\0');
  std::string answer;
  // Checks the listening side as well, so paths go only to a run of this user.
  if (connect(fd, (sockaddr *)&address, length) == 0 && SameUser(fd)) {
    SendAll(fd, request);
    // Ending the writing half makes the other side's recv return 0, which is what Poll waits for
    // before answering.
    shutdown(fd, SHUT_WR);
    auto deadline = Clock::now() + kAnswerTime;
    for (;;) {
      // The remaining time is computed afresh on each round, so all the waiting together stays
      // within kAnswerTime.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd wanted{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&wanted, 1, (int)left.count()) <= 0)
        break;
      char buffer[512];
      ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      // Reading stops once the reply passes 4096 bytes.
      if (got <= 0 || answer.size() > 4096)
        break;
      answer.append(buffer, (size_t)got);
    }
  }
  close(fd);
  // Without a listener the reply stays empty and gives NoAnswer, just as an unrecognised reply
  // does.
  if (answer == kTaken)
    return HandOverResult::Taken;
  if (answer.compare(0, sizeof kRefused - 1, kRefused) != 0)
    return HandOverResult::NoAnswer;
  *why = answer.substr(sizeof kRefused - 1);
  return HandOverResult::Refused;
}

} // namespace frontend
