// Key scripts: one command a line, '#' comments.
//   wait SECONDS | press KEY | hold KEY SECONDS | shot FILE.png | quit
#pragma once

#include "frontend/session.h"

#include <istream>
#include <string>
#include <vector>

namespace frontend {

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

} // namespace frontend
