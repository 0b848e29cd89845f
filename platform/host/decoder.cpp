// The decoder kit of the emulated firmware: an MPEG audio Layer III frame
// decoder with the firmware's interface, built on libmpg123.
//
// The kit parses and validates each frame header itself, works out the frame
// length (also for free format), accepts the header only when the stream
// confirms it (by the header right after the frame, or by the frame right
// before it), checks the bit reservoir the frame needs, and
// then hands libmpg123 exactly one whole frame through its feed interface and
// takes exactly one frame of output back. libmpg123 keeps the state that spans
// frames (bit reservoir, IMDCT overlap, synthesis filterbank); the kit keeps
// its own count of the reservoir bytes libmpg123 holds, since libmpg123 does
// not report a frame whose reservoir is missing.
#include "platform/host/decoder.h"

#include "platform/firmware.h"
#include "platform/host/phone.h"

#include <mpg123.h>

#include <string.h>

namespace {

// Result codes of MP3Decode (all negative; 0 is success).
enum {
  kErrInDataUnderflow = -1,   // fewer bytes than the frame needs
  kErrMainDataUnderflow = -2, // the frame's bit reservoir is not there
  kErrNullPointer = -5,
  kErrInvalidFrameHeader = -6,
  kErrInvalidSideInfo = -7,
  kErrDecoder = -9, // libmpg123 could not decode the frame
};

const int kBitRates[2][16] = {
    // kbit/s, Layer III; index 0 is free format, 15 is invalid
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}, // MPEG-1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},     // MPEG-2, 2.5
};
const int kSampleRates[3][3] = {
    {44100, 48000, 32000}, // MPEG-1
    {22050, 24000, 16000}, // MPEG-2
    {11025, 12000, 8000},  // MPEG-2.5
};

// The largest frame libmpg123 accepts (its MAXFRAMESIZE).
const int kMaxFrameBytes = 3456;

// What the four header bytes of a frame say.
struct Header {
  u32 word;         // the header as a big-endian word
  int version;      // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int bitRateIndex; // 0 free format
  int sampleRateIndex;
  int padding; // 0 or 1 byte
  int mode;    // 3 mono
  int crc;     // 2 when a CRC word follows the header, else 0
  int channels;
  int sampleRate;
  int sideInfoBytes; // without header and CRC
  int granules;      // 2 MPEG-1, 1 MPEG-2 and 2.5
  int samplesPerChannel;
};

// The fields that must stay the same from one free-format frame to the next:
// sync, version, layer, bit-rate index, sample-rate index and mode.
const u32 kFreeFormatMask = 0xFFFEFCC0u;

u32 ReadWord(const u8 *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3]; }

// Fills header from the four bytes at p; false when they are no Layer III
// header this kit decodes.
bool ParseHeader(const u8 *p, Header *header) {
  const u32 word = ReadWord(p);
  if ((word & 0xFFE00000u) != 0xFFE00000u)
    return false; // sync
  const int versionBits = (word >> 19) & 3;
  if (versionBits == 1)
    return false; // reserved
  if (((word >> 17) & 3) != 1)
    return false; // Layer III only
  const int bitRateIndex = (word >> 12) & 15;
  if (bitRateIndex == 15)
    return false;
  const int sampleRateIndex = (word >> 10) & 3;
  if (sampleRateIndex == 3)
    return false;

  header->word = word;
  header->version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  header->bitRateIndex = bitRateIndex;
  header->sampleRateIndex = sampleRateIndex;
  header->padding = (word >> 9) & 1;
  header->mode = (word >> 6) & 3;
  header->crc = (word >> 16) & 1 ? 0 : 2;
  header->channels = header->mode == 3 ? 1 : 2;
  header->sampleRate = kSampleRates[header->version][sampleRateIndex];
  if (header->version == 0) {
    header->sideInfoBytes = header->channels == 1 ? 17 : 32;
    header->granules = 2;
    header->samplesPerChannel = 1152;
  } else {
    header->sideInfoBytes = header->channels == 1 ? 9 : 17;
    header->granules = 1;
    header->samplesPerChannel = 576;
  }
  return true;
}

// Bytes of the frame before its main data: header, CRC and side information.
int PrefixBytes(const Header &header) { return 4 + header.crc + header.sideInfoBytes; }

// Bits per second of a frame that is not free format.
int BitRate(const Header &header) {
  return kBitRates[header.version == 0 ? 0 : 1][header.bitRateIndex] * 1000;
}

// The frame's length in bytes, header included; 0 when it cannot be known
// from the count bytes at p (a free-format frame with no next header of its
// stream there, within the longest frame the kit decodes).
int FrameLength(const Header &header, const u8 *p, s32 count) {
  if (header.bitRateIndex != 0) // bytes per frame: samples / 8 * bit rate / sample rate
    return header.samplesPerChannel / 8 * BitRate(header) / header.sampleRate + header.padding;
  // Free format: the distance to the next header of the same stream.
  for (s32 i = PrefixBytes(header); i + 4 <= count && i <= kMaxFrameBytes; i++) {
    if (p[i] != 0xFF)
      continue;
    Header next;
    if ((ReadWord(p + i) & kFreeFormatMask) == (header.word & kFreeFormatMask) &&
        ParseHeader(p + i, &next))
      return (int)i;
  }
  return 0;
}

// Whether the count bytes at p, right after a frame, confirm it: the next
// frame's header, of the same version, layer and sample rate, or the end of
// the data. A sync word in junk is seldom followed, at the length its header
// gives, by a header of its own kind.
bool ConfirmedByNext(const Header &header, const u8 *p, s32 count) {
  if (count < 4)
    return true;
  Header next;
  return ParseHeader(p, &next) && next.version == header.version &&
         next.sampleRateIndex == header.sampleRateIndex;
}

// The length of the frame at `frame` (its header parsed into `header`) as the
// kit takes it from the `available` bytes there, or 0 when it does not take
// it. `continues`: the header is the one that confirmed the frame before;
// `lastFreeWord` and `lastFreeBytes`: that frame's free-format fields and
// length without padding (0 when it was not free format). `confirmed` tells
// whether what follows the frame confirms it.
int TakenLength(const Header &header, const u8 *frame, s32 available, bool continues,
                u32 lastFreeWord, int lastFreeBytes, bool *confirmed) {
  int length = FrameLength(header, frame, available);
  if (length == 0) {
    // A free-format frame with no next header of its stream: the stream's
    // last frame, when it continues a free-format stream; else no frame.
    const bool sameStream = lastFreeBytes != 0 && (header.word & kFreeFormatMask) == lastFreeWord;
    if (!continues || !sameStream)
      return 0;
    length = lastFreeBytes + header.padding;
  }
  // A frame that lies whole in the data must be confirmed, by the frame
  // before it or by what follows it; a frame cut short by the end of the
  // data cannot be, and is taken as such.
  const bool whole = length <= available;
  *confirmed = whole && ConfirmedByNext(header, frame + length, available - length);
  if (whole && !*confirmed && !continues)
    return 0;
  return length;
}

// Reads the bits of the side information in turn.
class BitReader {
public:
  BitReader(const u8 *data, int bytes) : data_(data), bits_(bytes * 8), position_(0) {}
  u32 Read(int count) {
    u32 value = 0;
    for (int i = 0; i < count; i++) {
      u32 bit = 0;
      if (position_ < bits_)
        bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
      value = value << 1 | bit;
      position_++;
    }
    return value;
  }

private:
  const u8 *data_;
  int bits_;
  int position_;
};

struct SideInfo {
  int mainDataBegin; // bytes of the reservoir the frame starts in
  long part23Bits;   // the main-data bits all granules and channels use
  bool invalid;      // values the standard forbids (big_values > 288, or
                     // window switching with block type 0)
};

void ParseSideInfo(const Header &header, const u8 *frame, SideInfo *info) {
  BitReader bits(frame + 4 + header.crc, header.sideInfoBytes);
  const bool lsf = header.version != 0;
  info->mainDataBegin = (int)bits.Read(lsf ? 8 : 9);
  bits.Read(lsf ? (header.channels == 1 ? 1 : 2) : (header.channels == 1 ? 5 : 3)); // private
  if (!lsf)
    bits.Read(4 * header.channels); // scfsi
  info->part23Bits = 0;
  info->invalid = false;
  for (int gr = 0; gr < header.granules; gr++) {
    for (int ch = 0; ch < header.channels; ch++) {
      info->part23Bits += bits.Read(12); // part2_3_length
      const u32 bigValues = bits.Read(9);
      if (bigValues > 288)
        info->invalid = true;
      bits.Read(8);            // global_gain
      bits.Read(lsf ? 9 : 4);  // scalefac_compress
      if (bits.Read(1) != 0) { // window_switching_flag
        const u32 blockType = bits.Read(2);
        if (blockType == 0)
          info->invalid = true;
        bits.Read(1 + 10 + 9); // mixed_block_flag, table_select, subblock_gain
      } else {
        bits.Read(15 + 4 + 3); // table_select, region0_count, region1_count
      }
      bits.Read(lsf ? 2 : 3); // (preflag,) scalefac_scale, count1table_select
    }
  }
}

// "Xing" or "Info" (LAME) right after the side information, or "VBRI"
// (Fraunhofer) 32 bytes after the header: the stream's info frame.
bool IsInfoFrame(const Header &header, const u8 *frame, int length) {
  const int xing = PrefixBytes(header);
  if (xing + 4 <= length &&
      (memcmp(frame + xing, "Xing", 4) == 0 || memcmp(frame + xing, "Info", 4) == 0))
    return true;
  return 36 + 4 <= length && memcmp(frame + 36, "VBRI", 4) == 0;
}

} // namespace

namespace host {

struct DecoderKit {
  mpg123_handle *handle;
  bool broken;         // libmpg123 could not be set up
  long freeFormatSize; // the MPG123_FREEFORMAT_SIZE the feed was opened with
  int reservoir;       // main-data bytes libmpg123 holds for the next frame
  bool haveInfo;
  MP3FrameInfo info;
  // The header that confirmed the last frame. A frame that starts with it
  // continues the stream where that frame ended, so the stream has confirmed
  // it already: the frame right before junk or a tag is not lost.
  bool haveFollower;
  u8 follower[4];
  // The last frame when it was free format: its header (the fields all frames
  // of its stream share) and its length without padding. The stream's last
  // frame has no next header to measure it by, and is as long as this one.
  u32 freeFormatWord;
  int freeFormatBytes; // 0: the last frame was not free format
};

// All zero: no libmpg123 handle until the program first asks for the kit.
Part<DecoderKit> MakeDecoderKit() { return Part<DecoderKit>(new DecoderKit()); }

void PartEnd::operator()(DecoderKit *part) const {
  mpg123_delete(part->handle);
  delete part;
}

} // namespace host

namespace {

using host::DecoderKit;

// The decoder kit of the phone that is on.
DecoderKit &decoder() { return *host::thePhone->decoder; }

// (Re)opens the libmpg123 feed: a new stream, no reservoir, silent filterbank.
void OpenFeed() {
  decoder().reservoir = 0;
  if (decoder().handle == nullptr)
    return;
  mpg123_param(decoder().handle, MPG123_FREEFORMAT_SIZE, decoder().freeFormatSize, 0);
  if (mpg123_open_feed(decoder().handle) != MPG123_OK)
    decoder().broken = true;
}

void SetUp() {
  int error = MPG123_OK;
  decoder().handle = mpg123_new(nullptr, &error);
  decoder().freeFormatSize = -1;
  if (decoder().handle == nullptr) {
    decoder().broken = true;
    return;
  }
  mpg123_handle *h = decoder().handle;
  bool ok = mpg123_param(h, MPG123_FLAGS,
                         MPG123_QUIET | MPG123_NO_RESYNC | MPG123_IGNORE_INFOFRAME |
                             MPG123_NO_READAHEAD | MPG123_NO_PEEK_END,
                         0) == MPG123_OK;
  ok = ok && mpg123_format_none(h) == MPG123_OK;
  const long *rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; ok && i < rateCount; i++)
    ok = mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
  if (!ok)
    decoder().broken = true;
}

// Hands libmpg123 the whole frame and copies its one frame of output (samples
// values) to output, or only lets it decode when output is null. False when
// libmpg123 did not decode it; the feed is then opened anew.
bool FeedFrame(const u8 *frame, int length, s16 *output, int samples) {
  if (decoder().broken)
    return false;
  mpg123_handle *h = decoder().handle;
  if (mpg123_feed(h, frame, (size_t)length) != MPG123_OK) {
    OpenFeed();
    return false;
  }
  for (int attempt = 0; attempt < 4; attempt++) {
    off_t number = 0;
    unsigned char *audio = nullptr;
    size_t bytes = 0;
    const int result = mpg123_decode_frame(h, &number, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT)
      continue; // the format is read from the header
    if (result != MPG123_OK || audio == nullptr || bytes != (size_t)samples * sizeof(s16))
      break;
    if (output != nullptr)
      memcpy(output, audio, bytes);
    return true;
  }
  // Whatever libmpg123 kept of the frame would spoil the next one.
  OpenFeed();
  return false;
}

// Lets libmpg123 decode a frame whose output is silence anyway (an info frame,
// or one the kit found undecodable), its output discarded, so that its bit
// reservoir and filterbank follow the stream. It gets the frame with the side
// information of a silent frame, which it cannot refuse: a frame it refused
// would not pass its main data on to the reservoir of the next frames.
void FeedSilentFrame(const Header &header, const u8 *frame, int length, int mainDataBegin,
                     int samples) {
  static u8 silent[kMaxFrameBytes];
  memcpy(silent, frame, (size_t)length);
  u8 *sideInfo = silent + 4 + header.crc;
  memset(sideInfo, 0, (size_t)header.sideInfoBytes);
  if (header.version == 0) { // 9 bits of main_data_begin
    sideInfo[0] = (u8)(mainDataBegin >> 1);
    sideInfo[1] = (u8)((mainDataBegin & 1) << 7);
  } else { // 8 bits
    sideInfo[0] = (u8)mainDataBegin;
  }
  FeedFrame(silent, length, nullptr, samples);
}

} // namespace

HMP3Decoder xmp3_AllocateBuffers(void) {
  if (decoder().handle == nullptr && !decoder().broken)
    SetUp();
  OpenFeed();
  decoder().haveInfo = false;
  decoder().haveFollower = false;
  decoder().freeFormatBytes = 0;
  memset(&decoder().info, 0, sizeof decoder().info);
  return decoder().broken ? nullptr : &decoder();
}

s32 MP3FindSyncWord(const u8 *buffer, s32 count) {
  if (buffer == nullptr)
    return -1;
  for (s32 i = 0; i + 1 < count; i++)
    if (buffer[i] == 0xFF && (buffer[i + 1] & 0xE0) == 0xE0)
      return i;
  return -1;
}

s32 MP3Decode(HMP3Decoder instance, u8 **input, s32 *count, s16 *output, s32 useSize) {
  (void)useSize;
  if (instance != &decoder() || input == nullptr || *input == nullptr || count == nullptr ||
      output == nullptr)
    return kErrNullPointer;
  const u8 *frame = *input;
  const s32 available = *count;
  Header header;
  if (available < 4)
    return kErrInDataUnderflow;
  if (!ParseHeader(frame, &header))
    return kErrInvalidFrameHeader;

  const int samples = header.samplesPerChannel * header.channels;
  const bool continues = decoder().haveFollower && memcmp(frame, decoder().follower, 4) == 0;
  bool confirmed = false;
  const int length = TakenLength(header, frame, available, continues, decoder().freeFormatWord,
                                 decoder().freeFormatBytes, &confirmed);
  if (length == 0)
    return kErrInvalidFrameHeader;
  const bool whole = length <= available;
  decoder().haveFollower = confirmed && available - length >= 4;
  if (decoder().haveFollower)
    memcpy(decoder().follower, frame + length, 4);
  decoder().freeFormatBytes = whole && header.bitRateIndex == 0 ? length - header.padding : 0;
  decoder().freeFormatWord = header.word & kFreeFormatMask;
  MP3FrameInfo &info = decoder().info;
  info.frameChannels = header.channels;
  info.frameSampleRate = header.sampleRate;
  info.frameSampleBits = 16;
  info.frameSamples = samples;
  info.frameLayer = 3;
  info.frameVersion = header.version;
  if (header.bitRateIndex != 0)
    info.frameBitRate = BitRate(header);
  else // free format: the frame's bits over its duration
    info.frameBitRate = (s32)((long long)(length - header.padding) * 8 * header.sampleRate /
                              header.samplesPerChannel);
  decoder().haveInfo = true;
  memset(output, 0, (size_t)samples * sizeof(s16));

  const int prefix = PrefixBytes(header);
  if (!whole) {
    // Truncated: skip header and side information; the stream has a gap now.
    const s32 skip = prefix < available ? prefix : available;
    *input += skip;
    *count -= skip;
    OpenFeed();
    return kErrInDataUnderflow;
  }
  *input += length;
  *count -= length;
  if (length < prefix || length > kMaxFrameBytes) {
    OpenFeed();
    return kErrInvalidFrameHeader;
  }

  if (header.bitRateIndex == 0 && length - 4 - header.padding != decoder().freeFormatSize) {
    // libmpg123 learns a free-format frame size only when a stream opens.
    decoder().freeFormatSize = length - 4 - header.padding;
    OpenFeed();
  }

  SideInfo side;
  ParseSideInfo(header, frame, &side);
  const int mainData = length - prefix;
  const int reservoir = decoder().reservoir;
  const int cap = header.version == 0 ? 511 : 255;
  decoder().reservoir = reservoir + mainData < cap ? reservoir + mainData : cap;

  s32 result = 0;
  if (IsInfoFrame(header, frame, length))
    result = 0; // an ordinary frame whose output is silence
  else if (side.mainDataBegin > reservoir)
    result = kErrMainDataUnderflow;
  else if (side.invalid || side.part23Bits > (long)(side.mainDataBegin + mainData) * 8)
    result = kErrInvalidSideInfo;
  else
    return FeedFrame(frame, length, output, samples) ? 0 : kErrDecoder;

  FeedSilentFrame(header, frame, length, side.mainDataBegin, samples);
  return result;
}

void MP3GetLastFrameInfo(HMP3Decoder instance, MP3FrameInfo *info) {
  if (info == nullptr)
    return;
  if (instance != &decoder() || !decoder().haveInfo) {
    memset(info, 0, sizeof *info);
    return;
  }
  *info = decoder().info;
}

bool host::StartsStream(const u8 *data, s32 count) {
  Header header;
  bool confirmed = false;
  return data != nullptr && count >= 4 && ParseHeader(data, &header) &&
         TakenLength(header, data, count, false, 0, 0, &confirmed) != 0;
}
