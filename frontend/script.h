// Key scripts: one command a line, '#' comments.
//   wait SECONDS | press KEY | hold KEY SECONDS | shot FILE.png | quit
#pragma once

#include "frontend/session.h"

#include <istream>
#include <string>

namespace frontend {

// Runs the script against the session; false with a message (naming the
// line) on a line it cannot understand or a screenshot it cannot write.
bool RunScript(std::istream &script, Session &session, std::string *error);

} // namespace frontend
