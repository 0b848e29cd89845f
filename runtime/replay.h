// Runs made to be compared: a headless run of the app on a file as
// `lyrnix --headless` makes it, which also keeps the draw log of every
// screenshot; and a decode of a whole file through the decoder kit. The web
// page's deterministic mode makes them in the browser, the tests natively.
#pragma once

#include "runtime/script.h"
#include "runtime/session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {

// Boots the phone with `config`, launches `phonePath` and runs `script` (or,
// without one, until the file has played once), then the red key until the
// app unloads. Each `shot FILE.png` also writes FILE.png.log: the drawing
// calls of the screen's last redraw, one a line. False with a message on a
// boot, screenshot or log that failed; `report` tells how the app left.
bool Replay(const SessionConfig &config, const std::string &phonePath,
            const std::vector<ScriptCommand> &script, SessionReport *report, std::string *error);

// Every frame of an MP3 file's bytes through the decoder kit, as the kit
// gives them: interleaved 16-bit samples, with the first frame's rate and
// channels (0 when there is none). The phone must be on.
struct KitDecode {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
};
KitDecode DecodeWithKit(std::vector<uint8_t> mp3);

} // namespace runtime
