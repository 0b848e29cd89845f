// The playlist screen: the entries by file name, to play or delete.
#include "app/lifecycle.h"
#include "app/state.h"
#include "audio/audio.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const char PlaylistButtons[] = "Smazat          Hr\xE1t";

// The file name of an entry; an entry without a backslash shows its whole path.
const char *EntryName(s32 i) {
  const char *slash = StrFindLast(PlaylistSlot(i), '\\');
  return slash ? slash + 1 : PlaylistSlot(i);
}

void DeleteEntry(s32 selected) {
  s32 after = PLAYLIST_SLOTS - 1 - selected;
  MemCopy(PlaylistSlot(selected), PlaylistSlot(selected + 1), (u32)after * SLOT_BYTES);
  MemZero(PlaylistSlot(PLAYLIST_SLOTS - 1), SLOT_BYTES);
  numfiles--;
  ShowPlaylist();
  if (numfiles)
    Selected = (s8)(selected < numfiles ? selected : selected - 1);
  else
    ena_utf = 0;
}

void PlayEntry(s32 selected) {
  MenuActive = 0;
  ena_utf = 0;
  MemCopy(filename, PlaylistSlot(selected), SLOT_BYTES);
  UpdateShowName();
  currentfile = (s16)selected;
  fromplaylist = 1;
  if (Playing == 0)
    PlayFile();
  else
    newfile = 1;
}

} // namespace

void ShowPlaylist(void) {
  ClearMenu();
  if (numfiles == 0)
    return;
  MenuOnKeySub = PlaylistOnKey;
  for (s32 i = 0; i < numfiles; i++)
    AddMenuItem(EntryName(i), 0);
  ButtonsText = PlaylistButtons;
  ena_utf = 1;
  MenuActive = 1;
}

s32 PlaylistOnKey(s32 key) {
  if (key == LEFT_SOFT) {
    DeleteEntry(Selected);
  } else if (key == RIGHT_SOFT || key == ENTER_BUTTON) {
    PlayEntry(Selected);
  } else if (key == RED_BUTTON) {
    ena_utf = 0;
    ShowMainMenu();
  }
  return 0;
}

} // namespace lyrnix
