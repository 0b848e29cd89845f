/*
 * Runs the app headlessly for comparison, and decodes MP3 bytes straight through the decoder kit.
 * Replay boots a Session and launches the file. It then either waits for a PlayedOnceWatch or
 * feeds the script one command at a time, so each screenshot's draw log is written right after it.
 * It always quits and finishes the session.
 */
#include "runtime/replay.h"

#include "platform/firmware.h"
#include "platform/host/display.h"
#include "runtime/probe.h"

#include <fstream>

namespace runtime {

namespace {

bool WriteDrawLog(const std::string &path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const host::DrawRecord &record : host::FrameLog())
    out << host::DescribeDraw(record) << "\n";
  out.close();
  // The stream's fail state sticks, so this check after close also catches a file that never
  // opened.
  return !out.fail();
}

} // namespace

bool Replay(const SessionConfig &config, const std::string &phonePath,
            const std::vector<ScriptCommand> &script, SessionReport *report, std::string *error) {
  Session session;
  if (!session.Boot(config, error))
    return false;
  session.Launch(phonePath.c_str());
  bool ok = true;
  if (script.empty()) {
    probe::PlayedOnceWatch watch;
    session.OnClock([&watch](int64_t now) { watch.Observe(now); });
    session.StopWhen([&watch] { return watch.Done(); });
    session.Wait(kMaxSeconds);
    // Cleared so that Quit's waits, which do nothing while the stop condition holds, move the
    // clock again.
    session.StopWhen(nullptr);
  }
  for (const ScriptCommand &command : script) {
    ok = RunScript({command}, session, error);
    if (ok && command.kind == ScriptCommand::Shot && !WriteDrawLog(command.file + ".log")) {
      *error = "cannot write the draw log " + command.file + ".log";
      ok = false;
    }
    if (!ok)
      break;
  }
  session.Quit();
  *report = session.Finish();
  return ok;
}

KitDecode DecodeWithKit(std::vector<uint8_t> mp3) {
  static s16 output[2304];
  KitDecode decoded;
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  u8 *at = mp3.data();
  s32 left = (s32)mp3.size();
  for (;;) {
    s32 offset = MP3FindSyncWord(at, left);
    if (offset < 0)
      break;
    at += offset, left -= offset;
    u8 *frame = at;
    if (MP3Decode(decoder, &at, &left, output, 0) == 0) {
      MP3FrameInfo info;
      MP3GetLastFrameInfo(decoder, &info);
      if (!decoded.rate)
        decoded.rate = info.frameSampleRate, decoded.channels = info.frameChannels;
      decoded.samples.insert(decoded.samples.end(), output, output + info.frameSamples);
    }
    // A failed decode that consumed nothing steps on one byte, so the next search passes this
    // false sync word instead of finding it forever.
    if (at == frame)
      at++, left--;
  }
  return decoded;
}

} // namespace runtime
