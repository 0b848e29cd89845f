/*
 * Turns key scripts into commands and plays them on a Session. ParseScript reads line by line
 * through ParseLine, which checks each word; durations pass a hand-written decimal scan before
 * strtod and the kMaxSeconds bound. The first bad line ends parsing, with its number put before
 * the message. RunScript then hands each command to the session, stopping quietly once the app
 * unloads or the session stops.
 */
#include "runtime/script.h"

#include "platform/host/display.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace runtime {

namespace {

// Steps over the digits from `at`; how many there were.
size_t SkipDigits(const std::string &text, size_t *at) {
  size_t start = *at;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9')
    ++*at;
  return *at - start;
}

// Digits with at most one point among or before them, then perhaps an
// exponent ("2", "0.5", ".5", "1e3"). A scan, not a pattern: no length of
// digits can exhaust the stack.
bool IsDecimal(const std::string &text) {
  size_t at = 0;
  // Examples: "1e3" takes one digit, the 'e' and three digits, and ends at the text's end; "1."
  // passes with its one digit; "." and "-2" have no digit and fail; "1e" fails with no exponent
  // digits.
  size_t digits = SkipDigits(text, &at);
  if (at < text.size() && text[at] == '.')
    digits += SkipDigits(text, &++at);
  if (digits == 0)
    return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    if (++at < text.size() && (text[at] == '+' || text[at] == '-'))
      at++;
    if (SkipDigits(text, &at) == 0)
      return false;
  }
  return at == text.size();
}

bool ParseDurationWord(std::istringstream &words, const std::string &command, double *seconds,
                       std::string *error) {
  std::string text;
  words >> text;
  if (ParseDuration(text, seconds))
    return true;
  *error = command + " needs " + DurationRule() + ", not '" + text + "'";
  return false;
}

// Parses one line; false with a message when it makes no sense. A blank or
// comment line adds nothing.
bool ParseLine(const std::string &line, int number, std::vector<ScriptCommand> *commands,
               std::string *error) {
  std::istringstream words(line);
  std::string name;
  words >> name;
  // Any first word that starts with '#' makes the line a comment, so "#x" and "# x" both count.
  if (name.empty() || name[0] == '#')
    return true;
  ScriptCommand command;
  command.line = number;
  if (name == "wait") {
    command.kind = ScriptCommand::Wait;
    if (!ParseDurationWord(words, name, &command.seconds, error))
      return false;
  } else if (name == "press" || name == "hold") {
    std::string key;
    words >> key;
    command.kind = name == "press" ? ScriptCommand::Press : ScriptCommand::Hold;
    command.key = KeyCode(key);
    if (command.key < 0)
      return *error = "unknown key '" + key + "'", false;
    if (name == "hold" && !ParseDurationWord(words, name, &command.seconds, error))
      return false;
  } else if (name == "shot") {
    command.kind = ScriptCommand::Shot;
    // Only the first word is taken, so a file name cannot hold spaces.
    words >> command.file;
    if (command.file.empty())
      return *error = "shot needs a file name", false;
  } else if (name == "quit") {
    command.kind = ScriptCommand::Quit;
  } else {
    return *error = "unknown command '" + name + "'", false;
  }
  std::string rest;
  // Only one more word is read: "wait 2 # settle" passes, while "wait 2 3" fails with "unexpected
  // '3'".
  if (words >> rest && rest[0] != '#')
    return *error = "unexpected '" + rest + "'", false;
  commands->push_back(command);
  return true;
}

} // namespace

bool ParseDuration(const std::string &text, double *seconds) {
  if (!IsDecimal(text))
    return false;
  // strtod reads exactly the text IsDecimal accepted. "1e999" passes the scan but overflows to
  // infinity and fails here, and since no sign is allowed, no value is negative.
  double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value) || value > kMaxSeconds)
    return false;
  *seconds = value;
  return true;
}

// Kept in step with kMaxSeconds by hand: 7 × 24 × 3600 = 604800.
std::string DurationRule() { return "a number of seconds from 0 to 604800 (one week)"; }

bool ParseScript(std::istream &script, std::vector<ScriptCommand> *commands, std::string *error) {
  std::string line;
  for (int number = 1; std::getline(script, line); number++) {
    if (!ParseLine(line, number, commands, error)) {
      *error = "script line " + std::to_string(number) + ": " + *error;
      return false;
    }
  }
  return true;
}

bool RunScript(const std::vector<ScriptCommand> &commands, Session &session, std::string *error) {
  for (const ScriptCommand &command : commands) {
    // Checked before every command, so a quit that unloads the app skips the rest, and the result
    // is still true.
    if (session.Unloaded() || session.Stopped())
      break;
    switch (command.kind) {
    case ScriptCommand::Wait:
      session.Wait(command.seconds);
      break;
    case ScriptCommand::Press:
      session.Press(command.key);
      break;
    case ScriptCommand::Hold:
      session.Hold(command.key, command.seconds);
      break;
    case ScriptCommand::Shot:
      if (!host::SaveScreenshot(command.file)) {
        *error = "script line " + std::to_string(command.line) + ": cannot write the screenshot '" +
                 command.file + "'";
        return false;
      }
      break;
    case ScriptCommand::Quit:
      session.Quit();
      break;
    }
  }
  return true;
}

} // namespace runtime
