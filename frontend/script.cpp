/*
 * Runs a key script against a session, one line at a time. Each line is split into words, and its
 * first word picks a session call. A line that fails stops the run, and its message gets the line
 * number put in front. Running also ends once the app has unloaded.
 */
#include "frontend/script.h"

#include "platform/host/display.h"

#include <sstream>

namespace frontend {

namespace {

// Returns true for blank and '#' lines. On any failure it sets *error and returns false through
// the comma operator, and the caller adds the line number.
bool RunLine(const std::string &line, Session &session, std::string *error) {
  std::istringstream words(line);
  std::string command, argument;
  double seconds = 0;
  words >> command;
  if (command.empty() || command[0] == '#')
    return true;
  if (command == "wait") {
    if (!(words >> seconds) || seconds < 0)
      return *error = "wait needs a number of seconds", false;
    session.Wait(seconds);
  } else if (command == "press" || command == "hold") {
    words >> argument;
    int code = KeyCode(argument);
    if (code < 0)
      return *error = "unknown key '" + argument + "'", false;
    if (command == "press") {
      session.Press(code);
    } else {
      if (!(words >> seconds) || seconds < 0)
        return *error = "hold needs a key and a number of seconds", false;
      session.Hold(code, seconds);
    }
  } else if (command == "shot") {
    words >> argument;
    // An empty file name fails here without calling the host.
    if (argument.empty() || !host::SaveScreenshot(argument))
      return *error = "cannot write the screenshot '" + argument + "'", false;
  } else if (command == "quit") {
    session.Quit();
  } else {
    return *error = "unknown command '" + command + "'", false;
  }
  std::string rest;
  // After the command's own words, anything left must begin a '#' comment: 'press ok # go' passes,
  // while 'press ok 2' fails with "unexpected '2'" after the press has already been sent.
  if (words >> rest && rest[0] != '#')
    return *error = "unexpected '" + rest + "'", false;
  return true;
}

} // namespace

bool RunScript(std::istream &script, Session &session, std::string *error) {
  std::string line;
  for (int number = 1; std::getline(script, line); number++) {
    if (!RunLine(line, session, error)) {
      *error = "script line " + std::to_string(number) + ": " + *error;
      return false;
    }
    // Once the app has unloaded, for example after quit, no later line is read.
    if (session.Unloaded())
      break;
  }
  return true;
}

} // namespace frontend
