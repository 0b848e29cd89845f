// The phone firmware as the application sees it: the operations it calls,
// the records it shares with the firmware, and the MP3 decoder kit.
// This is the only header of the platform that application code includes;
// the build links it against the phone's firmware or against the PC
// emulation in platform/host/.
#ifndef LYRNIX_PLATFORM_FIRMWARE_H
#define LYRNIX_PLATFORM_FIRMWARE_H

#include <stddef.h>

typedef signed char s8;
typedef unsigned char u8;
typedef short s16;
typedef unsigned short u16;
typedef int s32;
typedef unsigned int u32;

// ---------------------------------------------------------------- memory

// A block of size bytes from the firmware heap, or null when there is none.
void *MemAlloc(u32 size);
// Returns a block from MemAlloc to the heap; null is ignored.
void MemFree(void *block);
// Sets count bytes at block to zero.
void MemZero(void *block, u32 count);
// Copies count bytes; the ranges may overlap.
void MemCopy(void *destination, const void *source, u32 count);

typedef void (*ReleaseRoutine)(void *block);
// The firmware's own release routine, also the one that unloads a program
// when given the start of its loaded image.
ReleaseRoutine MemFreeAddress(void);
// The first byte of the program's loaded image.
extern char ELF_BEGIN[];

// ---------------------------------------------------------------- 8-bit text

// Formats into destination (capacity bytes, always terminated); only "%s"
// conversions. Returns the length the whole text needs, without its NUL.
s32 StrFormat(char *destination, u32 capacity, const char *format, ...);
// Bytes before the terminating NUL.
u32 StrLength(const char *text);
// The last occurrence of character in text, or null.
char *StrFindLast(const char *text, s32 character);
// The first occurrence of part in text (case-sensitive), or null.
char *StrFind(const char *text, const char *part);

// ---------------------------------------------------------------- wide text

// A wide string: wsbody[0] holds the length, the characters follow.
typedef struct WSHDR {
  u16 *wsbody;
  u32 marker1;   // 0x55AACCCC
  u32 marker2;   // 0x3333AA55
  u32 allocated; // nonzero when the body came from WsAlloc
  u32 maxlen;    // capacity in characters
} WSHDR;

// A wide string with room for maxlen characters, or null.
WSHDR *WsAlloc(u32 maxlen);
// Releases a string from WsAlloc; null is ignored.
void WsFree(WSHDR *ws);
// Characters in ws.
u32 WsLength(const WSHDR *ws);
// Shortens ws to length characters (no effect when it is shorter).
void WsCut(WSHDR *ws, u32 length);
// Formats into ws: "%t" 8-bit Windows-1250 text, "%d", "%02d", "%u", "%%".
// Returns the resulting length.
s32 WsFormat(WSHDR *ws, const char *format, ...);
// Converts bytes of UTF-8 into ws, replacing invalid sequences; returns the
// resulting length.
s32 Utf8ToWs(WSHDR *ws, const char *utf8, u32 bytes);

// ---------------------------------------------------------------- files

enum {
  FILE_READ = 0x8000,      // open for reading, binary
  FILE_CREATE_RW = 0x810A, // open for reading and writing, created when missing
  FILE_MODE_READ = 0x80,   // permission: read
  FILE_MODE_RW = 0x180     // permission: read and write
};

// A handle, or -1 when the file cannot be opened (error gets a nonzero code).
s32 FileOpen(const char *path, u32 access, u32 permission, s32 *error);
// Bytes read into buffer; 0 at the end of the file or on failure.
s32 FileRead(s32 handle, void *buffer, s32 count, s32 *error);
// Bytes written; fewer than count (or -1) when the drive refuses.
s32 FileWrite(s32 handle, const void *buffer, s32 count, s32 *error);
// Moves the position to offset from origin (0 start, 1 here, 2 end); the new
// position, or -1.
s32 FileSeek(s32 handle, s32 offset, s32 origin, s32 *error);
// Closes handle; 0, or -1 for a handle that is not open.
s32 FileClose(s32 handle, s32 *error);
// Removes the file; 0, or -1 when it cannot.
s32 FileDelete(const char *path, s32 *error);
// Gives the file from the name to (both on one drive), replacing a file of
// that name; 0, or -1 when it cannot.
s32 FileRename(const char *from, const char *to, s32 *error);

// One found entry of a folder search; the name starts at byte 169.
typedef struct DIR_ENTRY {
  u8 firmware[169];
  char file_name[271];
} DIR_ENTRY;

// Starts a search of the folder the mask names ("0:\Music\*.*"); 1 when an
// entry was found into entry, 0 when there is none.
s32 DirFindFirst(DIR_ENTRY *entry, const char *mask, s32 *error);
// The next entry of the search: 1 when found, 0 at the end.
s32 DirFindNext(DIR_ENTRY *entry, s32 *error);
// Ends the search of entry; also after a search that found nothing.
s32 DirFindClose(DIR_ENTRY *entry, s32 *error);

// ---------------------------------------------------------------- drawing

// Text attributes: an alignment, and an outline in the brush colour.
enum { TEXT_ALIGN_LEFT = 1, TEXT_ALIGN_CENTRE = 2, TEXT_ALIGN_RIGHT = 4, TEXT_OUTLINE = 32 };
// The firmware's fonts.
enum { FONT_SMALL = 3, FONT_MEDIUM = 7, FONT_LARGE = 8 };
// Entries of the firmware's palette.
enum {
  PALETTE_WHITE = 0,
  PALETTE_BLACK = 1,
  PALETTE_RED = 2,
  PALETTE_ACCENT = 4,
  PALETTE_CURSOR_FRAME = 9,
  PALETTE_CURSOR_FILL = 15,
  PALETTE_TRANSPARENT = 32
};

// The colour (4 bytes: red, green, blue, alpha) of a palette index.
const char *PaletteColour(s32 index);
// Draws text inside the rectangle x1..x2, y1..y2 (inclusive).
void DrawText(const WSHDR *text, s32 x1, s32 y1, s32 x2, s32 y2, s32 font, s32 attributes,
              const char *pen, const char *brush);
// Draws a filled rectangle with rounded corners.
void DrawRoundFrame(s32 x1, s32 y1, s32 x2, s32 y2, s32 xRadius, s32 yRadius, s32 flags,
                    const char *pen, const char *brush);
// Draws the picture file with its top-left corner at x, y; a missing or
// unreadable picture draws nothing.
void DrawPicture(s32 x, s32 y, const char *path);

// ---------------------------------------------------------------- time

// A one-shot timer object.
typedef struct TIMER {
  u32 firmware[4];
} TIMER;
typedef void (*TimerProc)(void);

// Calls proc once, ticks firmware ticks (60/13 ms each) from now.
void TimerStart(TIMER *timer, u32 ticks, TimerProc proc);
// Cancels the pending call of timer, if any.
void TimerStop(TIMER *timer);
// No task switch happens until the matching SchedUnlock.
void SchedLock(void);
void SchedUnlock(void);

// ---------------------------------------------------------------- sound

// The melody player's state record. The firmware's fixed word holds the
// address of `origin`; the mode word lies 112 bytes before it.
typedef struct MelodyRecord {
  s32 mode; // 128: loop the image's data area; 0: play an image once
  s32 firmware0[27];
  s32 origin[7];
  char *playAddress; // origin + 28: the data byte being played
  char *endAddress;  // origin + 32: just past the last data byte
  s32 firmware1[2];
  s32 refillMark; // origin + 44
} MelodyRecord;

// The firmware word at 0xA0FD426C: the address of the player record.
extern void *const *const PlayerRecordWord;

// Plays a WAV image from memory; a new call replaces what plays.
s32 MelodyPlayFromMemory(u32 format, const void *image, u32 size, u32 repeat, u32 unused1,
                         u32 unused2);
// Sets the output volume level 0 (silent) to 4 (full).
void MelodySetVolume(s32 level);

// ---------------------------------------------------------------- tasks

typedef struct RECT {
  s16 x, y, x2, y2;
} RECT;

// A firmware message: number at byte 2, a word at byte 4 (the key code of
// key messages), a data word at byte 8 (a screen id in message 152).
typedef struct Message {
  s16 firmware0;
  s16 msg;
  s32 submess;
  s32 data0;
  s32 data1;
} Message;

// The phone's key codes.
enum {
  LEFT_SOFT = 1,
  RIGHT_SOFT = 4,
  RED_BUTTON = 12,
  VOL_UP_BUTTON = 13,
  VOL_DOWN_BUTTON = 14,
  ENTER_BUTTON = 26,
  UP_BUTTON = 59,
  DOWN_BUTTON = 60,
  LEFT_BUTTON = 61,
  RIGHT_BUTTON = 62
};

enum { MSG_SCREEN_CLOSED = 152, KEY_DOWN = 403, KEY_UP = 404, LONG_PRESS = 405 };

// The task data record; the firmware owns all but state, word20 and the
// program's own field at byte 40.
typedef struct TaskData {
  s32 firmware0[4];
  s32 state; // -3 ends the task
  s32 word20;
  s32 firmware1[4];
  s32 gui_id; // byte 40
} TaskData;

typedef struct TaskDescriptor {
  s32 (*onMessage)(TaskData *task, Message *message);
  void (*onCreate)(TaskData *task);
  void (*onClose)(TaskData *task);
  s32 dataSize;
  s32 stateCount;
  const s32 *states;
  WSHDR name; // the name the task list shows
} TaskDescriptor;

typedef struct KeyMessage {
  s32 firmware0;
  Message *message; // byte 4
} KeyMessage;

struct ScreenRecord;
typedef struct ScreenMethods {
  void (*onRedraw)(struct ScreenRecord *screen);
  void (*onCreate)(struct ScreenRecord *screen);
  void (*onClose)(struct ScreenRecord *screen);
  void (*onFocus)(struct ScreenRecord *screen);
  void (*onUnfocus)(struct ScreenRecord *screen);
  s32 (*onKey)(struct ScreenRecord *screen, KeyMessage *key);
  void *unused6;
  void (*killData)(void *block, ReleaseRoutine release);
  s32 (*method8)(void);
  s32 (*method9)(void);
  void *unused10;
} ScreenMethods;

// A screen as the firmware keeps it: 60 bytes.
typedef struct ScreenRecord {
  const RECT *canvas;           // byte 0
  const ScreenMethods *methods; // byte 4
  s32 firmware8;
  u8 state; // byte 12: 0 closed, 1 created, 2 focused
  u8 firmware13[15];
  ReleaseRoutine release; // byte 28
  s32 firmware32[3];
  s32 flags; // byte 44
  s32 firmware48[3];
} ScreenRecord;

// Creates a task from descriptor; its onCreate runs before this returns.
// The task id, or 0 when no task can be made.
s32 TaskCreate(const TaskDescriptor *descriptor, void *dataTemplate, s32 parent);
// Shows a full-screen screen; the screen id, or 0 when none can be made.
s32 ScreenCreate(ScreenRecord *screen);
// Closes the screen id at the firmware's next turn, as a key result of 1 does.
void ScreenClose(s32 id);
// Queues function for the helper process and returns at once.
void RunInHelperProcess(void (*function)(void));
// Runs the redraw of the screen in front now, from any process.
void RedrawNow(void);
// Keeps the phone's screen saver off.
void IdleTimerDisable(void);

// ---------------------------------------------------------------- decoder kit

typedef struct MP3FrameInfo {
  s32 frameBitRate;    // bits per second
  s32 frameChannels;   // 1 or 2
  s32 frameSampleRate; // Hz
  s32 frameSampleBits; // 16
  s32 frameSamples;    // output samples per frame, all channels
  s32 frameLayer;      // 3
  s32 frameVersion;    // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
} MP3FrameInfo;

typedef void *HMP3Decoder;

// The one decoder instance, made ready to decode a new stream.
HMP3Decoder xmp3_AllocateBuffers(void);
// Smallest offset of an 11-bit sync word in buffer[0 .. count-1], or -1.
s32 MP3FindSyncWord(const u8 *buffer, s32 count);
// Decodes the frame at *input (count valid bytes) into output, moving the
// pointer and count past what it consumed; 0 or a negative code.
s32 MP3Decode(HMP3Decoder decoder, u8 **input, s32 *count, s16 *output, s32 useSize);
// The format of the last frame header read, or all zero when none was.
void MP3GetLastFrameInfo(HMP3Decoder decoder, MP3FrameInfo *info);

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
// On the phone the records have the firmware's own byte layout.
static_assert(sizeof(TaskData) == 44, "task data");
static_assert(offsetof(TaskData, state) == 16, "task state");
static_assert(offsetof(TaskData, gui_id) == 40, "task screen id");
static_assert(sizeof(TaskDescriptor) == 44, "task descriptor");
static_assert(offsetof(TaskDescriptor, name) == 24, "task name");
static_assert(sizeof(ScreenRecord) == 60, "screen record");
static_assert(offsetof(ScreenRecord, state) == 12, "screen state");
static_assert(offsetof(ScreenRecord, release) == 28, "screen release");
static_assert(offsetof(ScreenRecord, flags) == 44, "screen flags");
static_assert(sizeof(ScreenMethods) == 44, "method table");
static_assert(offsetof(Message, submess) == 4, "message word");
static_assert(offsetof(Message, data0) == 8, "message data");
static_assert(offsetof(KeyMessage, message) == 4, "key message");
static_assert(offsetof(MelodyRecord, playAddress) - offsetof(MelodyRecord, origin) == 28, "play");
static_assert(offsetof(MelodyRecord, endAddress) - offsetof(MelodyRecord, origin) == 32, "end");
static_assert(offsetof(MelodyRecord, refillMark) - offsetof(MelodyRecord, origin) == 44, "+44");
#endif
static_assert(offsetof(MelodyRecord, origin) == 112, "mode word");
static_assert(sizeof(DIR_ENTRY) == 440, "directory entry");
static_assert(offsetof(DIR_ENTRY, file_name) == 169, "entry name");

#endif
