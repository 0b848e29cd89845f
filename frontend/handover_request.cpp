// The request a later copy sends the first one, and the clock it is timed
// by; the same in every build, for the fuzz target reads it too.
#include "frontend/handover.h"

#include <ctime>

namespace frontend {

namespace {

// A request: this line, "until" and the sender's deadline, then each path
// with a NUL after it; the sender's end of the stream closes it.
const char kRequest[] = "lyrnix-open\n";
const char kUntil[] = "until ";

} // namespace

long long MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

std::string FormatHandOverRequest(const HandOverRequest &request) {
  std::string text = kRequest;
  text += kUntil + std::to_string(request.until) + "\n";
  for (const std::string &file : request.files)
    text.append(file).push_back('\0');
  return text;
}

bool ParseHandOverRequest(const std::string &text, HandOverRequest *request) {
  size_t head = sizeof kRequest - 1;
  if (text.size() > kLongestRequest || text.compare(0, head, kRequest) != 0 ||
      text.compare(head, sizeof kUntil - 1, kUntil) != 0)
    return false;
  size_t at = head + sizeof kUntil - 1, line = text.find('\n', at);
  // Digits as the sender writes them: no leading zero, no more than fit.
  if (line == std::string::npos || line == at || line - at > 18 ||
      (text[at] == '0' && line - at > 1) || text.find_first_not_of("0123456789", at) != line)
    return false;
  request->until = std::stoll(text.substr(at, line - at));
  request->files.clear();
  for (at = line + 1; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos || end - at > kLongestHandedPath ||
        request->files.size() == kMostHandedFiles)
      return false;
    request->files.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

} // namespace frontend
