// IMA ADPCM block encoder and the WAV header of the ring image and of
// converted files: mono, 16000 Hz, 256-byte blocks of 505 samples.
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

// The step index after a code, by the index before it and the code's size
// (its low three bits): the standard index table's change, kept within 0 to 88.
// clang-format off
const u8 NextIndex[89][8] = {
    { 0,  0,  0,  0,  2,  4,  6,  8}, { 0,  0,  0,  0,  3,  5,  7,  9},
    { 1,  1,  1,  1,  4,  6,  8, 10}, { 2,  2,  2,  2,  5,  7,  9, 11},
    { 3,  3,  3,  3,  6,  8, 10, 12}, { 4,  4,  4,  4,  7,  9, 11, 13},
    { 5,  5,  5,  5,  8, 10, 12, 14}, { 6,  6,  6,  6,  9, 11, 13, 15},
    { 7,  7,  7,  7, 10, 12, 14, 16}, { 8,  8,  8,  8, 11, 13, 15, 17},
    { 9,  9,  9,  9, 12, 14, 16, 18}, {10, 10, 10, 10, 13, 15, 17, 19},
    {11, 11, 11, 11, 14, 16, 18, 20}, {12, 12, 12, 12, 15, 17, 19, 21},
    {13, 13, 13, 13, 16, 18, 20, 22}, {14, 14, 14, 14, 17, 19, 21, 23},
    {15, 15, 15, 15, 18, 20, 22, 24}, {16, 16, 16, 16, 19, 21, 23, 25},
    {17, 17, 17, 17, 20, 22, 24, 26}, {18, 18, 18, 18, 21, 23, 25, 27},
    {19, 19, 19, 19, 22, 24, 26, 28}, {20, 20, 20, 20, 23, 25, 27, 29},
    {21, 21, 21, 21, 24, 26, 28, 30}, {22, 22, 22, 22, 25, 27, 29, 31},
    {23, 23, 23, 23, 26, 28, 30, 32}, {24, 24, 24, 24, 27, 29, 31, 33},
    {25, 25, 25, 25, 28, 30, 32, 34}, {26, 26, 26, 26, 29, 31, 33, 35},
    {27, 27, 27, 27, 30, 32, 34, 36}, {28, 28, 28, 28, 31, 33, 35, 37},
    {29, 29, 29, 29, 32, 34, 36, 38}, {30, 30, 30, 30, 33, 35, 37, 39},
    {31, 31, 31, 31, 34, 36, 38, 40}, {32, 32, 32, 32, 35, 37, 39, 41},
    {33, 33, 33, 33, 36, 38, 40, 42}, {34, 34, 34, 34, 37, 39, 41, 43},
    {35, 35, 35, 35, 38, 40, 42, 44}, {36, 36, 36, 36, 39, 41, 43, 45},
    {37, 37, 37, 37, 40, 42, 44, 46}, {38, 38, 38, 38, 41, 43, 45, 47},
    {39, 39, 39, 39, 42, 44, 46, 48}, {40, 40, 40, 40, 43, 45, 47, 49},
    {41, 41, 41, 41, 44, 46, 48, 50}, {42, 42, 42, 42, 45, 47, 49, 51},
    {43, 43, 43, 43, 46, 48, 50, 52}, {44, 44, 44, 44, 47, 49, 51, 53},
    {45, 45, 45, 45, 48, 50, 52, 54}, {46, 46, 46, 46, 49, 51, 53, 55},
    {47, 47, 47, 47, 50, 52, 54, 56}, {48, 48, 48, 48, 51, 53, 55, 57},
    {49, 49, 49, 49, 52, 54, 56, 58}, {50, 50, 50, 50, 53, 55, 57, 59},
    {51, 51, 51, 51, 54, 56, 58, 60}, {52, 52, 52, 52, 55, 57, 59, 61},
    {53, 53, 53, 53, 56, 58, 60, 62}, {54, 54, 54, 54, 57, 59, 61, 63},
    {55, 55, 55, 55, 58, 60, 62, 64}, {56, 56, 56, 56, 59, 61, 63, 65},
    {57, 57, 57, 57, 60, 62, 64, 66}, {58, 58, 58, 58, 61, 63, 65, 67},
    {59, 59, 59, 59, 62, 64, 66, 68}, {60, 60, 60, 60, 63, 65, 67, 69},
    {61, 61, 61, 61, 64, 66, 68, 70}, {62, 62, 62, 62, 65, 67, 69, 71},
    {63, 63, 63, 63, 66, 68, 70, 72}, {64, 64, 64, 64, 67, 69, 71, 73},
    {65, 65, 65, 65, 68, 70, 72, 74}, {66, 66, 66, 66, 69, 71, 73, 75},
    {67, 67, 67, 67, 70, 72, 74, 76}, {68, 68, 68, 68, 71, 73, 75, 77},
    {69, 69, 69, 69, 72, 74, 76, 78}, {70, 70, 70, 70, 73, 75, 77, 79},
    {71, 71, 71, 71, 74, 76, 78, 80}, {72, 72, 72, 72, 75, 77, 79, 81},
    {73, 73, 73, 73, 76, 78, 80, 82}, {74, 74, 74, 74, 77, 79, 81, 83},
    {75, 75, 75, 75, 78, 80, 82, 84}, {76, 76, 76, 76, 79, 81, 83, 85},
    {77, 77, 77, 77, 80, 82, 84, 86}, {78, 78, 78, 78, 81, 83, 85, 87},
    {79, 79, 79, 79, 82, 84, 86, 88}, {80, 80, 80, 80, 83, 85, 87, 88},
    {81, 81, 81, 81, 84, 86, 88, 88}, {82, 82, 82, 82, 85, 87, 88, 88},
    {83, 83, 83, 83, 86, 88, 88, 88}, {84, 84, 84, 84, 87, 88, 88, 88},
    {85, 85, 85, 85, 88, 88, 88, 88}, {86, 86, 86, 86, 88, 88, 88, 88},
    {87, 87, 87, 87, 88, 88, 88, 88},
};
// clang-format on

const s32 ima_step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The code of one sample against the predictor and the step index, both of
// which it moves on. Every decision is a mask (all ones or zero) from a sign
// bit, so the work is the same whatever the sample: no branch waits on the
// data, here or on the phone.
inline s32 EncodeSample(s32 sample, s32 *predictor, s32 *index) {
  s32 step = ima_step_table[*index];
  s32 diff = sample - *predictor;
  s32 sign = diff >> 31; // all ones when the sample lies below the predictor
  diff = (diff ^ sign) - sign;
  s32 vpdiff = step >> 3;
  s32 take = (step - 1 - diff) >> 31; // all ones when diff >= step
  s32 code = take & 4;
  diff -= step & take;
  vpdiff += step & take;
  step >>= 1;
  take = (step - 1 - diff) >> 31;
  code |= take & 2;
  diff -= step & take;
  vpdiff += step & take;
  step >>= 1;
  take = (step - 1 - diff) >> 31;
  code |= take & 1;
  vpdiff += step & take;
  s32 moved = *predictor + ((vpdiff ^ sign) - sign);
  moved = moved > 32767 ? 32767 : moved; // limits, which compilers take without a branch
  *predictor = moved < -32768 ? -32768 : moved;
  *index = NextIndex[*index][code];
  return code | (sign & 8);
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
  s32 index = ima_step;
  block[0] = (u8)samples[0];
  block[1] = (u8)((u16)samples[0] >> 8);
  block[2] = (u8)index;
  block[3] = 0;
  const s16 *next = samples + 1;
  for (u8 *codes = block + 4; codes < block + BLOCK_BYTES; codes++) {
    s32 pair = 0; // the first code in the low nibble
    for (s32 shift = 0; shift <= 4; shift += 4)
      pair |= EncodeSample(*next++, &predictor, &index) << shift;
    *codes = (u8)pair;
  }
  ima_step = (s16)index;
}

} // namespace lyrnix
