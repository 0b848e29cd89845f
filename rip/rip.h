// Conversion of the current file into an IMA ADPCM WAV file beside it.
#ifndef LYRNIX_RIP_RIP_H
#define LYRNIX_RIP_RIP_H

#include "platform/firmware.h"

namespace lyrnix {

// The lengths, in seconds, the conversion set-up offers, and the one it
// opens with.
enum { RIP_SHORTEST = 5, RIP_LONGEST = 127, RIP_SETUP_SECONDS = 30 };
// The file is written under the first of RIP_TEMP_NAMES temporary names in
// its folder that it can create anew, "~Lyrnix0" to "~Lyrnix9", and takes
// its own name only when complete.
#define RIP_TEMP_NAME "~Lyrnix0"
enum { RIP_TEMP_NAMES = 10 };

// Writes the first RipLen seconds of `filename` to "<filename>.wav"; runs in
// the helper process. It serves the request RipRequest queued, and does
// nothing at all when that request was withdrawn before it began.
void RipToFile(void);
// The start key of the set-up: queues the conversion of RipLen seconds and
// shows its progress at once.
void RipRequest(void);
// Withdraws a request the helper process has not yet taken up, back to the
// player view with nothing converted; 1 when there was one.
s8 RipWithdraw(void);
// 1 from the start key until the conversion has ended (a cancel can bring
// Ripping to 0 before the chunk under way is written): the keypad stays
// closed to everything but the cancel meanwhile.
s8 RipBusy(void);

} // namespace lyrnix

#endif
