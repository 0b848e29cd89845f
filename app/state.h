// The player state: every global of the application, declared from its
// list (app/state_list.h).
#ifndef LYRNIX_APP_STATE_H
#define LYRNIX_APP_STATE_H

#include "audio/audio.h"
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

// A menu's key handler: takes a key code, returns what the key did.
typedef s32 (*KeyHandler)(s32 key);

#define STATE(type, name, load, meaning) extern type name;
#define STATE_RECORD(type, name, meaning) extern type name;
#define STATE_ARRAY(type, name, count, meaning) extern type name[count];
#include "app/state_list.h"
#undef STATE
#undef STATE_RECORD
#undef STATE_ARRAY

// The WAV header template of the ring image and of converted files.
extern const u8 WavHdr[60];

// Playlist slot i of `files`.
inline char *PlaylistSlot(s32 i) { return files + i * SLOT_BYTES; }

// Puts every global back to its value in a freshly loaded image; the phone's
// loader does this by loading the image, the PC emulator before each start.
void StateLoad();

} // namespace lyrnix

#endif
