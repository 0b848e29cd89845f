// IMA ADPCM block encoder and the WAV header of the ring image and of
// converted files: mono, 16000 Hz, 256-byte blocks of 505 samples.
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

const s32 ima_index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const s32 ima_step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The code of one sample against the predictor, which it moves on.
u8 EncodeSample(s32 sample, s32 *predictor) {
  s32 step = ima_step_table[ima_step];
  s32 diff = sample - *predictor;
  u8 code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  s32 vpdiff = step >> 3;
  for (u8 bit = 4; bit; bit >>= 1) {
    if (diff >= step) {
      code |= bit;
      diff -= step;
      vpdiff += step;
    }
    step >>= 1;
  }
  *predictor += (code & 8) ? -vpdiff : vpdiff;
  if (*predictor > 32767)
    *predictor = 32767;
  else if (*predictor < -32768)
    *predictor = -32768;
  s32 index = ima_step + ima_index_table[code];
  ima_step = (s16)(index < 0 ? 0 : index > 88 ? 88 : index);
  return code;
}

} // namespace

// Sizes are the template's fixed large values; a converted file gets its own.
const u8 WavHdr[60] = {
    'R',  'I',  'F',  'F',  0x34, 0x4D, 0x4B, 0x00, // RIFF, 4934964
    'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  //
    20,   0,    0,    0,    0x11, 0x00, 1,    0,    // format chunk 20, IMA ADPCM, mono
    0x80, 0x3E, 0,    0,    0xAE, 0x1F, 0,    0,    // 16000 Hz, 8110 bytes per second
    0,    1,    4,    0,    2,    0,    0xF9, 0x01, // block 256, 4 bits, extension 2, 505
    'f',  'a',  'c',  't',  4,    0,    0,    0,    //
    0x00, 0x89, 0x94, 0x00, 'd',  'a',  't',  'a',  // 9734400 samples
    0x00, 0x4D, 0x4B, 0x00,                         // data 4934912
};

void ImaCodeBlock(const s16 *samples, u8 *block) {
  s32 predictor = samples[0];
  block[0] = (u8)samples[0];
  block[1] = (u8)((u16)samples[0] >> 8);
  block[2] = (u8)ima_step;
  block[3] = 0;
  for (s32 n = 1; n < BLOCK_SAMPLES; n += 2) {
    u8 low = EncodeSample(samples[n], &predictor);
    u8 high = EncodeSample(samples[n + 1], &predictor);
    block[4 + (n - 1) / 2] = (u8)(low | high << 4);
  }
}

} // namespace lyrnix
