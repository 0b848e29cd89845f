// The request a later copy sends the first one, and the clock it is timed
// by; the same in every build, for the fuzz target reads it too.
#include "desktop/handover.h"

#include <cstring>
#include <ctime>

namespace desktop {

namespace {

// A request: this line, the sender's deadline, how many paths follow, then
// each path with a NUL after it. The count tells a request whole from one
// whose sender stopped halfway.
const char kRequest[] = "lyrnix-open\n";
const char kUntil[] = "until ";
const char kFiles[] = "files ";

// Reads "<word><number>\n" at `at` as the sender writes it (digits without a
// leading zero, at most `digits` of them) and moves past it.
bool ReadNumber(const std::string &text, const char *word, size_t digits, size_t *at,
                long long *number) {
  size_t length = std::strlen(word), begin = *at + length, line = text.find('\n', begin);
  if (text.compare(*at, length, word) != 0 || line == std::string::npos || line == begin ||
      line - begin > digits || (text[begin] == '0' && line - begin > 1) ||
      text.find_first_not_of("0123456789", begin) != line)
    return false;
  *number = std::stoll(text.substr(begin, line - begin));
  *at = line + 1;
  return true;
}

} // namespace

long long MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

std::string FormatHandOverRequest(const HandOverRequest &request) {
  std::string text = kRequest;
  text += kUntil + std::to_string(request.until) + "\n";
  text += kFiles + std::to_string(request.files.size()) + "\n";
  for (const std::string &file : request.files)
    text.append(file).push_back('\0');
  return text;
}

bool ParseHandOverRequest(const std::string &text, HandOverRequest *request) {
  size_t at = sizeof kRequest - 1;
  long long files;
  if (text.size() > kLongestRequest || text.compare(0, at, kRequest) != 0 ||
      !ReadNumber(text, kUntil, 18, &at, &request->until) ||
      !ReadNumber(text, kFiles, 9, &at, &files) || files > (long long)kMostHandedFiles)
    return false;
  request->files.clear();
  while (at < text.size()) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos || end - at > kLongestHandedPath ||
        request->files.size() == (size_t)files)
      return false;
    request->files.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return request->files.size() == (size_t)files;
}

} // namespace desktop
