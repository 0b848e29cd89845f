// The key-script parser on any text. A script it takes holds only commands a
// run can carry out (known keys, durations from 0 to a week, a file name for
// each screenshot), and written out again it parses to the same commands; a
// script it refuses is refused with a message naming the line.
#include "desktop/cli.h"
#include "fuzz/fuzz_support.h"
#include "runtime/script.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

namespace {

using runtime::ScriptCommand;

const std::set<int> kKeys = {1, 4, 12, 13, 14, 26, 59, 60, 61, 62};
const char *const kKeyNames[] = {"left-soft", "right-soft", "red",  "vol-up", "vol-down",
                                 "ok",        "up",         "down", "left",   "right"};

std::string KeyName(int code) {
  for (const char *name : kKeyNames)
    if (runtime::KeyCode(name) == code)
      return name;
  fuzz::Finding("a key code without a name");
}

std::string Seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", seconds);
  return text;
}

// The script text of the commands, one a line.
std::string Written(const std::vector<ScriptCommand> &commands) {
  std::string text;
  for (const ScriptCommand &c : commands) {
    switch (c.kind) {
    case ScriptCommand::Wait:
      text += "wait " + Seconds(c.seconds);
      break;
    case ScriptCommand::Press:
      text += "press " + KeyName(c.key);
      break;
    case ScriptCommand::Hold:
      text += "hold " + KeyName(c.key) + " " + Seconds(c.seconds);
      break;
    case ScriptCommand::Shot:
      text += "shot " + c.file;
      break;
    case ScriptCommand::Quit:
      text += "quit";
      break;
    }
    text += "\n";
  }
  return text;
}

bool Same(const ScriptCommand &a, const ScriptCommand &b) {
  return a.kind == b.kind && a.key == b.key && a.seconds == b.seconds && a.file == b.file;
}

void CheckRunnable(const ScriptCommand &c) {
  bool timed = c.kind == ScriptCommand::Wait || c.kind == ScriptCommand::Hold;
  bool keyed = c.kind == ScriptCommand::Press || c.kind == ScriptCommand::Hold;
  fuzz::Check(!timed ||
                  (std::isfinite(c.seconds) && c.seconds >= 0 && c.seconds <= runtime::kMaxSeconds),
              "a duration out of bounds");
  fuzz::Check(!keyed || kKeys.count(c.key), "an unknown key");
  fuzz::Check(c.kind != ScriptCommand::Shot || !c.file.empty(), "a screenshot without a name");
  fuzz::Check(c.line >= 1, "a command without its line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream text(std::string((const char *)data, size));
  std::vector<ScriptCommand> commands;
  std::string error;
  if (!runtime::ParseScript(text, &commands, &error)) {
    fuzz::Check(error.rfind("script line ", 0) == 0, "a refusal that names no line");
    return 0;
  }
  for (const ScriptCommand &c : commands)
    CheckRunnable(c);
  std::istringstream again(Written(commands));
  std::vector<ScriptCommand> reread;
  fuzz::Check(runtime::ParseScript(again, &reread, &error), "a written script is refused");
  fuzz::Check(reread.size() == commands.size(), "a written script has other commands");
  for (size_t i = 0; i < commands.size(); i++)
    fuzz::Check(Same(reread[i], commands[i]), "a written script has other commands");
  return 0;
}
