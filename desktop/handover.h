// One phone per drive-0 folder. The first copy of the program on a folder
// holds a lock named after the folder, which the system lets go with the
// process however it ends, so a killed copy never leaves the folder locked.
// It also listens on a local socket named after the folder, through which a
// later copy hands it the files it was given, as a drop onto its window
// would; the later copy then exits. Both lie in folders only their user can
// reach (the lock in the program's own folder, the socket in the session's
// runtime folder where there is one): no other user can hold the lock, take
// the socket's name first, or fill its queue.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace desktop {

// The most files one hand-over holds: a later copy given more hands over the
// first ones and says that the others were not.
const size_t kMostHandedFiles = 1000;
// How long a later copy tries to hand its files over, from its start to the
// first copy's answer; a request still unanswered then is not acted on.
const int kHandOverSeconds = 5;

class Drive0Lock {
public:
  Drive0Lock() = default;
  Drive0Lock(const Drive0Lock &) = delete;
  Drive0Lock &operator=(const Drive0Lock &) = delete;
  ~Drive0Lock();
  // Takes the lock on `folder` unless another process holds it; false then.
  // A lock that cannot be made (no own folder) is taken as free.
  bool Take(const std::string &folder);

private:
  int fd_ = -1;
};

// What a later copy asks: the files to open, and when it stops waiting for
// the answer (the system's monotonic clock, in milliseconds).
struct HandOverRequest {
  long long until = 0;
  std::vector<std::string> files;
};
// A request as it is sent, and read back; false for anything that is not
// one (more than kMostHandedFiles files among them).
std::string FormatHandOverRequest(const HandOverRequest &request);
bool ParseHandOverRequest(const std::string &text, HandOverRequest *request);
// Now, on the clock requests are timed by.
long long MonotonicMilliseconds();
// The longest path a request holds, and the longest request.
const size_t kLongestHandedPath = 4096;
const size_t kLongestRequest = 64 + kMostHandedFiles * (kLongestHandedPath + 1);

// What the first copy answers: why it takes nothing ("" when it takes the
// request), else how many files it opens and a line for each it does not
// (`notOpened` may hold fewer lines than `refused` counts: the answer is
// bounded).
struct HandOverAnswer {
  std::string why;
  size_t taken = 0, refused = 0;
  std::vector<std::string> notOpened;
};

// The first copy's end of the hand-over.
class HandOverPoint {
public:
  HandOverPoint() = default;
  HandOverPoint(const HandOverPoint &) = delete;
  HandOverPoint &operator=(const HandOverPoint &) = delete;
  ~HandOverPoint();
  // Listens for the copies that come later to `folder`; false with why when
  // no socket can be had (they are then told the folder is in use).
  bool Open(const std::string &folder, std::string *error);
  // Takes in what has come, without waiting; true when a request received
  // whole waits for its answer. A sender of another user, or one that does
  // not finish its request within a few seconds, is let go unanswered.
  bool Poll();
  // Answers each request received whole: `answer` works out what goes back
  // to its sender; one that has given up meanwhile is let go unanswered.
  void Answer(const std::function<HandOverAnswer(const std::vector<std::string> &files)> &answer);

private:
  struct Caller;
  bool Receive(Caller *caller);
  int listener_ = -1;
  std::string path_;
  std::vector<Caller *> callers_;
};

enum class HandOverResult { Taken, Refused, NoAnswer };
// Hands `files` (host paths, at most kMostHandedFiles) to the copy that
// holds `folder`, waiting until `until` (MonotonicMilliseconds()) at most;
// `answer` gets the first copy's answer.
HandOverResult HandOver(const std::string &folder, const std::vector<std::string> &files,
                        long long until, HandOverAnswer *answer);

} // namespace desktop
