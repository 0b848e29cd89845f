// The playback pump: a timer callback every 8 ticks that switches files on
// request, refills the ring half the player has left, and at the end of a
// track picks what plays next.
#include "app/lifecycle.h"
#include "app/state.h"
#include "audio/audio.h"

namespace lyrnix {

namespace {

const s32 END_OF_TRACK_REFILLS = 3;

// The new file's end is counted from its own start: a count carried over
// from the silence after the old file would cut the new one short.
void SwitchFile(void) {
  FreeMp3();
  PlayTime = 0;
  offcount = 0;
  Mp3Init();
  newfile = 0;
}

void FirstTick(void) {
  currbuf = 1;
  buffer = (u8 *)WaveParams->endAddress - RING_BYTES;
  MelodySetVolume(Volume);
}

// Refills at most one half; returns whether it did.
s8 RefillDueHalf(s32 pos) {
  if (currbuf == 0 && pos >= HALF_BYTES + 1) {
    FillBuffer1();
    randint(0); // the random choices then depend on how long playback has run
    currbuf = 1;
    return 1;
  }
  if (currbuf == 1 && pos < HALF_BYTES) {
    FillBuffer2();
    currbuf = 0;
    return 1;
  }
  return 0;
}

void EndOfTrack(void) {
  offcount = 0;
  TracksEnded++; // for whoever watches the app from outside
  if (loop == 1 && fromplaylist == 0) {
    newfile = 1;
    return;
  }
  if (numfiles == 0 || fromplaylist == 0) {
    Playing = 0;
    return;
  }
  currentfile = randomplay == 0 ? (s16)(currentfile + 1) : RandomOther();
  if (currentfile >= numfiles) {
    currentfile = 0;
    if (loop == 0)
      Playing = 0;
  }
  MemCopy(filename, PlaylistSlot(currentfile), SLOT_BYTES);
  UpdateShowName();
  newfile = 1;
}

} // namespace

void PB(void) {
  if (Playing == 0) {
    AudioStop();
    return;
  }
  if (newfile)
    SwitchFile();
  if (currbuf == 2)
    FirstTick();
  if (RefillDueHalf(BuffPos())) {
    if (PlayMp3 == 0)
      offcount++;
    if (MenuActive == 0)
      RedrawNow();
  }
  if (offcount >= END_OF_TRACK_REFILLS)
    EndOfTrack();
  TimerStart(&timer, 8, PB);
}

s32 randint(s32 n) {
  randseed = randseed * 134775813u + 1;
  return (s32)(((unsigned long long)randseed * (unsigned long long)(long long)n) >> 32);
}

s16 RandomOther(void) {
  curfilerand = currentfile;
  // randint gives only 0 for a count of 0 or 1: the draw would never end.
  if (numfiles < 2 && currentfile == 0)
    return currentfile;
  while (curfilerand == currentfile)
    curfilerand = (s16)randint(numfiles);
  return curfilerand;
}

} // namespace lyrnix
