// The firmware's 8-bit and wide string operations. Wide strings hold UTF-16
// code units with the length in wsbody[0], as on the phone; characters outside
// the Basic Multilingual Plane, which the phone's fonts lack, become U+FFFD.
// Unlike the phone's sprintf, StrFormat is told the size of its destination.
#include "platform/host/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Stands for an invalid UTF-8 sequence, a code point above U+FFFF, and an unmapped Windows-1250
// byte.
const u16 kReplacement = 0xFFFD;

// Windows-1250 bytes 0x80..0xFF.
const u16 kCp1250[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Appends one character to ws while there is room.
void Put(WSHDR *ws, u16 character) {
  // wsbody[0] holds the length and characters occupy 1..length; once maxlen is reached further
  // characters are dropped silently.
  u16 length = ws->wsbody[0];
  if (length >= ws->maxlen)
    return;
  ws->wsbody[length + 1] = character;
  ws->wsbody[0] = length + 1;
}

void PutAscii(WSHDR *ws, const char *text) {
  while (*text)
    Put(ws, (u8)*text++);
}

// Bytes below 0x80 are ASCII; higher ones index the table at byte - 0x80, and unmapped ones yield
// U+FFFD.
void PutCp1250Byte(WSHDR *ws, u8 byte) { Put(ws, byte < 0x80 ? byte : kCp1250[byte - 0x80]); }

void PutCp1250(WSHDR *ws, const char *text) {
  // A null text appends nothing.
  for (; text && *text; text++)
    PutCp1250Byte(ws, (u8)*text);
}

// Decodes one UTF-8 sequence at text[0..bytes); returns the bytes it used
// (at least 1) and the code point, or U+FFFD for an invalid sequence.
u32 DecodeUtf8(const u8 *text, u32 bytes, u32 *codePoint) {
  // A stray continuation byte or a lead of 0xF8 and above gives U+FFFD and consumes one byte.
  u8 lead = text[0];
  u32 need, value, minimum;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    need = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    *codePoint = kReplacement;
    return 1;
  }
  for (u32 i = 1; i <= need; i++) {
    // A truncated sequence consumes only the bytes before the bad one, so that byte starts the
    // next decode: E2 82 41 gives U+FFFD for two bytes, then 'A'.
    if (i >= bytes || (text[i] & 0xC0) != 0x80) {
      *codePoint = kReplacement;
      return i;
    }
    value = value << 6 | (text[i] & 0x3F);
  }
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  *codePoint = (value < minimum || value > 0x10FFFF || surrogate) ? kReplacement : value;
  return need + 1;
}

} // namespace

// Only %s and %% are conversions; anything else, including "%d", is copied character by character.
// A null %s argument adds nothing. The return is the full length, not the written one: "%s.wav"
// with "ab" into capacity 4 stores "ab." and returns 6, so a result at or above capacity means the
// text was cut.
s32 StrFormat(char *destination, u32 capacity, const char *format, ...) {
  va_list args;
  va_start(args, format);
  u32 length = 0;
  auto put = [&](char c) {
    // The last byte of the destination is kept for the terminator.
    if (length + 1 < capacity)
      destination[length] = c;
    length++;
  };
  for (const char *f = format; *f; f++) {
    if (f[0] == '%' && f[1] == 's') {
      const char *text = va_arg(args, const char *);
      while (text && *text)
        put(*text++);
      f++;
    } else if (f[0] == '%' && f[1] == '%') {
      put('%');
      f++;
    } else {
      put(*f);
    }
  }
  va_end(args);
  // A capacity of 0 writes nothing at all, not even a terminator.
  if (capacity)
    destination[length < capacity ? length : capacity - 1] = 0;
  return (s32)length;
}

u32 StrLength(const char *text) { return (u32)std::strlen(text); }

char *StrFindLast(const char *text, s32 character) {
  return const_cast<char *>(std::strrchr(text, character));
}

char *StrFind(const char *text, const char *part) {
  return const_cast<char *>(std::strstr(text, part));
}

WSHDR *WsAlloc(u32 maxlen) {
  WSHDR *ws = (WSHDR *)MemAlloc(sizeof(WSHDR));
  if (!ws)
    return nullptr;
  // One unit more than maxlen, because unit 0 holds the length; if this allocation fails, the
  // header allocated above is freed.
  ws->wsbody = (u16 *)MemAlloc((maxlen + 1) * sizeof(u16));
  if (!ws->wsbody) {
    MemFree(ws);
    return nullptr;
  }
  ws->wsbody[0] = 0;
  ws->marker1 = 0x55AACCCC;
  ws->marker2 = 0x3333AA55;
  ws->allocated = 1;
  ws->maxlen = maxlen;
  return ws;
}

void WsFree(WSHDR *ws) {
  if (!ws)
    return;
  MemFree(ws->wsbody);
  MemFree(ws);
}

u32 WsLength(const WSHDR *ws) { return ws->wsbody[0]; }

// Only shortens; a length at or beyond the current one changes nothing.
void WsCut(WSHDR *ws, u32 length) {
  if (length < ws->wsbody[0])
    ws->wsbody[0] = (u16)length;
}

// Starts from an empty string, and literal bytes go through Windows-1250. Numbers use snprintf
// with a '*' width: "%05d" with 42 builds "%0*d" and writes "00042". The width is ignored for %t.
// The result is cut silently at maxlen, and the new length is returned.
s32 WsFormat(WSHDR *ws, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ws->wsbody[0] = 0;
  for (const char *f = format; *f; f++) {
    if (*f != '%') {
      PutCp1250Byte(ws, (u8)*f);
      continue;
    }
    // A conversion: optional zero flag and width, then t, d, u or %.
    const char *start = f++;
    bool zero = *f == '0';
    int width = 0;
    while (*f >= '0' && *f <= '9')
      width = width * 10 + (*f++ - '0');
    char number[32];
    const char *pad = zero ? "%0*" : "%*";
    char spec[8];
    switch (*f) {
    case 't':
      PutCp1250(ws, va_arg(args, const char *));
      break;
    case 'd':
      std::snprintf(spec, sizeof spec, "%sd", pad);
      std::snprintf(number, sizeof number, spec, width, va_arg(args, int));
      PutAscii(ws, number);
      break;
    case 'u':
      std::snprintf(spec, sizeof spec, "%su", pad);
      std::snprintf(number, sizeof number, spec, width, va_arg(args, unsigned));
      PutAscii(ws, number);
      break;
    case '%':
      Put(ws, '%');
      break;
    // Copies "%x" and the like literally without taking an argument. At a trailing "%" or "%05",
    // *f is the terminator: the copy stops before it, and f-- lets the loop's f++ land back on it
    // so the loop ends.
    default: // an unknown conversion is shown as written
      for (const char *c = start; c <= f && *c; c++)
        Put(ws, (u8)*c);
      if (!*f)
        f--;
    }
  }
  va_end(args);
  return ws->wsbody[0];
}

// Reads exactly `bytes` bytes, so a NUL byte is stored as character 0. Code points above U+FFFF
// become U+FFFD rather than surrogate pairs.
s32 Utf8ToWs(WSHDR *ws, const char *utf8, u32 bytes) {
  ws->wsbody[0] = 0;
  const u8 *text = (const u8 *)utf8;
  for (u32 at = 0; at < bytes;) {
    u32 codePoint;
    at += DecodeUtf8(text + at, bytes - at, &codePoint);
    Put(ws, codePoint > 0xFFFF ? kReplacement : (u16)codePoint);
  }
  return ws->wsbody[0];
}

namespace host {

// The thresholds pick 1 to 4 bytes: U+00E9 becomes C3 A9 (0xC0 | 3, 0x80 | 0x29).
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | c >> 6);
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | c >> 12);
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | c >> 18);
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

// Each unit is encoded on its own, so a surrogate pair in wsbody is not combined and each half
// becomes a three-byte sequence.
std::string WsToUtf8(const WSHDR *ws) {
  std::string out;
  for (u32 i = 1; i <= ws->wsbody[0]; i++)
    AppendUtf8(out, ws->wsbody[i]);
  return out;
}

} // namespace host
