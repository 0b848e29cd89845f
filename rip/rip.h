// Conversion of the current file into an IMA ADPCM WAV file beside it.
#ifndef LYRNIX_RIP_RIP_H
#define LYRNIX_RIP_RIP_H

#include "platform/firmware.h"

namespace lyrnix {

// Writes the first RipLen seconds of `filename` to "<filename>.wav"; runs in
// the helper process.
void RipToFile(void);
// Queues the conversion unless one is already queued.
void RipRequest(void);
// 1 while RipToFile runs: a cancel can bring Ripping to 0 before the chunk
// under way is written, and the keypad must stay closed until it is.
extern s8 RipRunning;
// 1 when the last conversion wrote its whole file, 0 when it failed.
extern s8 RipOk;

} // namespace lyrnix

#endif
