// The player state: one flat set of globals, zero at load except Volume.
#include "app/state.h"

namespace lyrnix {

char *files;
u8 numfiles;
s16 currentfile;
s16 curfilerand;
s8 fromplaylist;
char *filename;
char *showfilename;
char *curpath;
s16 newfile;

s8 Playing;
s8 Paused;
s8 Volume = 2;
s8 SoftVol;
s8 loop;
s8 randomplay;
u32 PlayTime;

MP3FrameInfo mp3FrameInfo;
u8 *MP3Buf;
u8 *MP3Bufpos;
HMP3Decoder MP3DEC;
s32 mp3handle;
s32 bytesLeft;
s32 err;
s16 *Wavebuf;
s16 *framebuf;
u32 samplepos;
u32 framepos;
u32 samplesize;
u32 samplerate;
s8 PlayMp3;
s8 endoffile;
s8 channels;

u8 *ima1;
s16 *wave;
MelodyRecord *WaveParams;
u8 *buffer;
s8 currbuf;
s8 offcount;
u32 WB;
TIMER timer;
s16 ima_step;

char *MenuItems;
const char *ButtonsText;
s32 ItemTypes[128];
s32 (*MenuOnKeySub)(s32 key);
u8 NumOfItems;
s8 MenuActive;
s8 Selected;
s8 ShowCursor;
s8 ena_utf;

s8 RipLen;
s8 Ripping;

s32 MAINCSM_ID;
s32 MAINGUI_ID;
u16 maincsm_name_body[140];
u32 randseed;

void StateLoad() {
  files = 0, numfiles = 0, currentfile = 0, curfilerand = 0, fromplaylist = 0;
  filename = 0, showfilename = 0, curpath = 0, newfile = 0;
  Playing = 0, Paused = 0, Volume = 2, SoftVol = 0, loop = 0, randomplay = 0, PlayTime = 0;
  MemZero(&mp3FrameInfo, sizeof mp3FrameInfo);
  MP3Buf = 0, MP3Bufpos = 0, MP3DEC = 0, mp3handle = 0, bytesLeft = 0, err = 0;
  Wavebuf = 0, framebuf = 0, samplepos = 0, framepos = 0, samplesize = 0, samplerate = 0;
  PlayMp3 = 0, endoffile = 0, channels = 0;
  ima1 = 0, wave = 0, WaveParams = 0, buffer = 0, currbuf = 0, offcount = 0, WB = 0;
  MemZero(&timer, sizeof timer);
  ima_step = 0;
  MenuItems = 0, ButtonsText = 0, MenuOnKeySub = 0, NumOfItems = 0;
  MemZero(ItemTypes, sizeof ItemTypes);
  MenuActive = 0, Selected = 0, ShowCursor = 0, ena_utf = 0;
  RipLen = 0, Ripping = 0;
  MAINCSM_ID = 0, MAINGUI_ID = 0;
  MemZero(maincsm_name_body, sizeof maincsm_name_body);
  randseed = 0;
}

} // namespace lyrnix
