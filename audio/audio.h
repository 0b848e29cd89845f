// The audio pipeline: MP3 source and resampler, IMA ADPCM encoder, the
// streaming WAV ring and the playback pump.
#ifndef LYRNIX_AUDIO_AUDIO_H
#define LYRNIX_AUDIO_AUDIO_H

#include "platform/firmware.h"

namespace lyrnix {

enum {
  RING_BYTES = 16384,
  HALF_BYTES = 8192,
  HEADER_BYTES = 60,
  BLOCK_BYTES = 256,
  BLOCK_SAMPLES = 505, // also the samples taken from the source per block
  STOP_IMAGE_BYTES = HEADER_BYTES + BLOCK_BYTES,
  OUTPUT_RATE = 16000
};

// MP3 source
enum {
  // The input buffer; the stream's first frame must start within its first
  // fill (after any ID3v2 tags), or the source finds none.
  MP3_INPUT_BYTES = 1940,
  // The largest Layer III frame (320 kbit/s at 32000 Hz, padded) and the
  // next header after it, which the decoder looks at to confirm the frame:
  // the buffer is topped up before a frame is tried with fewer left.
  MP3_FRAME_ROOM = 1441 + 4
};
// The size of the ID3v2 tag whose 10-byte header is at `header`, or 0.
s32 Id3v2Size(const u8 *header);
void Mp3Init(void);
void ReadMp3File(void);
s16 GetSound(void);
// The next `count` samples, as that many GetSound calls would give them.
void GetSounds(s16 *samples, u32 count);
void FreeMp3(void);
// 1 when the last Mp3Init could not read its file as it is (an open, seek or
// read failed, or a buffer could not be had), so that the stream ended before
// the file's end; 0 when what was heard is what the file holds.
s8 Mp3Failed(void);

// IMA ADPCM encoder
void ImaCodeBlock(const s16 *samples, u8 *block);

// Ring output
void AudioInit(void);
void AudioStart(void);
void AudioStop(void);
void AudioTerminate(void);
void FillBuffer(void);
void FillBuffer1(void);
void FillBuffer2(void);
s32 BuffPos(void);
// Plays `filename` from its start: opens the source, then starts the output.
// A source still held from a stop the pump has not yet carried out is closed
// first, so none is ever left open.
void PlayFile(void);
// Stops the output at once instead of at the pump's next tick, so that the
// source is free for a conversion.
void OutputHalt(void);

// Playback pump
void PB(void);
s32 randint(s32 n);
// A random playlist index other than currentfile, drawn until one differs.
// When no draw can differ (currentfile 0 and at most one entry) there is
// none, and currentfile is the answer without a draw.
s16 RandomOther(void);

} // namespace lyrnix

#endif
