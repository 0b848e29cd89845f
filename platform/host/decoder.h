// What the decoder kit takes for a frame, asked without a phone: for the
// checks the front end makes of a file before it launches anything.
#pragma once

#include "platform/firmware.h"

namespace host {

// Whether MP3Decode, at the start of a stream (nothing decoded before),
// takes the `count` bytes at `data` for a frame: the header is one it
// decodes and the stream confirms it, or the frame is cut short by the
// end of the data.
bool StartsStream(const u8 *data, s32 count);

} // namespace host
