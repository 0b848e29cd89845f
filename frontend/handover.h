// One phone per drive-0 folder. The first copy of the program on a folder
// holds a lock on the folder itself, which the system lets go with the
// process however it ends, so a killed copy never leaves the folder locked.
// It also listens on a local socket named after the folder, through which a
// later copy hands it the files it was given, as a drop onto its window
// would; the later copy then exits.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace frontend {

class Drive0Lock {
public:
  Drive0Lock() = default;
  Drive0Lock(const Drive0Lock &) = delete;
  Drive0Lock &operator=(const Drive0Lock &) = delete;
  ~Drive0Lock();
  // Takes the lock on `folder` unless another process holds it; false then.
  // A folder that cannot be opened cannot be locked either: taken as free.
  bool Take(const std::string &folder);

private:
  int fd_ = -1;
};

// The first copy's end of the hand-over.
class HandOverPoint {
public:
  HandOverPoint() = default;
  HandOverPoint(const HandOverPoint &) = delete;
  HandOverPoint &operator=(const HandOverPoint &) = delete;
  ~HandOverPoint();
  // Listens for the copies that come later to `folder`; false when the
  // socket cannot be had (they are then told the folder is in use).
  bool Open(const std::string &folder);
  // Takes what has come in without waiting: each request received whole is
  // given to `answer`, whose result ("" when it takes the files, else why
  // not) goes back to the sender. A sender of another user, or one that does
  // not finish its request within a few seconds, is let go unanswered.
  void Poll(const std::function<std::string(const std::vector<std::string> &files)> &answer);

private:
  struct Caller;
  int listener_ = -1;
  std::vector<Caller *> callers_;
};

enum class HandOverResult { Taken, Refused, NoAnswer };
// Hands `files` (host paths) to the copy that holds `folder`, waiting a few
// seconds at most; `why` gets the first copy's reason when it refuses.
HandOverResult HandOver(const std::string &folder, const std::vector<std::string> &files,
                        std::string *why);

} // namespace frontend
