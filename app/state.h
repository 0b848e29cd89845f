// The player state: every global of the application, with its width.
#ifndef LYRNIX_APP_STATE_H
#define LYRNIX_APP_STATE_H

#include "platform/firmware.h"

namespace lyrnix {

enum {
  SLOT_BYTES = 256,       // one playlist slot: a NUL-terminated full path
  PLAYLIST_SLOTS = 128,   // slots the playlist uses (the block has room for 256)
  PLAYLIST_BLOCK = 65536, // bytes of the `files` block
  PATH_BYTES = 256,       // `filename`, `curpath`
  SHOWNAME_BYTES = 64,    // `showfilename`
  LAUNCH_PATH_BYTES = 128 // bytes of the launch path that are taken
};

// Playlist and current file
extern char *files;
extern u8 numfiles;
extern s16 currentfile;
extern s16 curfilerand;
extern s8 fromplaylist;
extern char *filename;
extern char *showfilename;
extern char *curpath;
extern s16 newfile;

// Playback flags and modes
extern s8 Playing;
extern s8 Paused;
extern s8 Volume;
extern s8 SoftVol;
extern s8 loop;
extern s8 randomplay;
extern u32 PlayTime;

// MP3 source
extern MP3FrameInfo mp3FrameInfo;
extern u8 *MP3Buf;
extern u8 *MP3Bufpos;
extern HMP3Decoder MP3DEC;
extern s32 mp3handle;
extern s32 bytesLeft;
extern s32 err;
extern s16 *Wavebuf;
extern s16 *framebuf;
extern u32 samplepos;
extern u32 framepos;
extern u32 samplesize;
extern u32 samplerate;
extern s8 PlayMp3;
extern s8 endoffile;
extern s8 channels;

// Ring output and encoder
extern u8 *ima1;
extern s16 *wave;
extern MelodyRecord *WaveParams;
extern u8 *buffer;
extern s8 currbuf;
extern s8 offcount;
extern u32 WB;
extern TIMER timer;
extern const u8 WavHdr[60];
extern s16 ima_step;

// Menu
extern char *MenuItems;
extern const char *ButtonsText;
extern s32 ItemTypes[128];
extern s32 (*MenuOnKeySub)(s32 key);
extern u8 NumOfItems;
extern s8 MenuActive;
extern s8 Selected;
extern s8 ShowCursor;
extern s8 ena_utf;

// Conversion counters
extern s8 RipLen;
extern s8 Ripping;

// Task, screen and random state
extern s32 MAINCSM_ID;
extern s32 MAINGUI_ID;
extern u16 maincsm_name_body[140];
extern u32 randseed;

// Playlist slot i of `files`.
inline char *PlaylistSlot(s32 i) { return files + i * SLOT_BYTES; }

// Puts every global back to its value in a freshly loaded image; the phone's
// loader does this by loading the image, the PC emulator before each start.
void StateLoad();

} // namespace lyrnix

#endif
