// Key scripts: one command a line, '#' comments.
//   wait SECONDS | press KEY | hold KEY SECONDS | shot FILE.png | quit
#pragma once

#include "runtime/session.h"

#include <istream>
#include <string>
#include <vector>

namespace runtime {

// The longest duration a run, a wait or a held key may take: one week of clock.
constexpr double kMaxSeconds = 7 * 24 * 3600;
// Reads a duration, in a script or on the command line: a plain decimal
// number of seconds from 0 to kMaxSeconds ("2", "0.5", "1e3"); no sign, hex,
// inf or nan.
bool ParseDuration(const std::string &text, double *seconds);
// What a duration must be, for messages.
std::string DurationRule();

struct ScriptCommand {
  enum Kind { Wait, Press, Hold, Shot, Quit } kind = Wait;
  int key = 0;
  double seconds = 0;
  std::string file; // the screenshot of `shot`
  int line = 0;
};

// Reads a whole script before anything runs; false with a message naming the
// line on one it cannot understand (a duration out of bounds among them).
bool ParseScript(std::istream &script, std::vector<ScriptCommand> *commands, std::string *error);

// Runs the commands against the session until they end, the app unloads or
// the session's stop condition holds; false with a message (naming the line)
// on a screenshot it cannot write.
bool RunScript(const std::vector<ScriptCommand> &commands, Session &session, std::string *error);

} // namespace runtime
