// The file browser: the drives "0:" and "4:", their folders, and MP3 files
// appended to the playlist. Names are UTF-8; a name with a '.' counts as a
// file and one without as a folder.
#include "app/state.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

enum { TYPE_FOLDER = 0, TYPE_FILE = 1 };

// Soft-key lines in Windows-1250, the code page of the 8-bit conversion
// every soft-key line goes through. On a file that is no MP3 only "back"
// ("Zpět") is offered.
// clang-format off
const char DriveButtons[] = "0:\\            Zkoumat";
const char FolderButtons[] = "Zp\xEC" "t         Zkoumat";
const char OtherFileButtons[] = "Zp\xEC" "t";
// clang-format on

char *ItemText(s32 item) { return MenuItems + item * MENU_TEXT_BYTES; }

void UpdateButtons(void) {
  const char *text = ItemText(Selected);
  if (text[0] && text[1] == ':')
    ButtonsText = DriveButtons;
  else if (ItemTypes[Selected] == TYPE_FOLDER || IsMP3(text))
    ButtonsText = FolderButtons;
  else
    ButtonsText = OtherFileButtons;
}

// Drops the last folder of curpath; returns 0 when curpath is a drive's root.
s8 GoUp(void) {
  s32 length = (s32)StrLength(curpath);
  if (length < 2 || curpath[length - 2] == ':')
    return 0;
  for (s32 i = length - 2; i >= 0; i--) {
    if (curpath[i] == '\\') {
      curpath[i] = 0;
      break;
    }
  }
  return 1;
}

void ListFolder(char *mask, DIR_ENTRY *entry) {
  StrFormat(mask, PATH_BYTES + 4, "%s%s", curpath, "*.*");
  ClearMenu();
  AddMenuItem("..", TYPE_FOLDER);
  s32 found = DirFindFirst(entry, mask, &err);
  while (found == 1) {
    AddMenuItem(entry->file_name, StrFindLast(entry->file_name, '.') ? TYPE_FILE : TYPE_FOLDER);
    found = DirFindNext(entry, &err);
  }
  DirFindClose(entry, &err);
  MenuActive = 1;
}

void AppendToPlaylist(const char *name) {
  if (numfiles >= PLAYLIST_SLOTS)
    return;
  char *slot = PlaylistSlot(numfiles);
  if (StrFormat(slot, SLOT_BYTES, "%s%s", curpath, name) >= SLOT_BYTES) {
    MemZero(slot, SLOT_BYTES); // a path that does not fit is no entry
    return;
  }
  numfiles++;
}

} // namespace

void ShowFilesMenu(void) {
  ClearMenu();
  MemZero(curpath, PATH_BYTES);
  MenuOnKeySub = FilesMenuOnKey;
  ena_utf = 1;
  AddMenuItem("0:", TYPE_FOLDER);
  AddMenuItem("4:", TYPE_FOLDER);
  MenuActive = 1;
  ButtonsText = DriveButtons;
}

void EnumFolder(const char *name) {
  // The path buffer also holds the search mask, three bytes longer.
  char *path = (char *)MemAlloc(PATH_BYTES + 4);
  DIR_ENTRY *entry = (DIR_ENTRY *)MemAlloc(sizeof(DIR_ENTRY));
  if (path && entry) {
    MemZero(entry, sizeof(DIR_ENTRY));
    s8 up = name[0] == '.';
    if (up && !GoUp()) {
      ShowFilesMenu();
    } else if (StrFormat(path, PATH_BYTES, "%s%s%s", curpath, up ? "" : name, "\\") <
               PATH_BYTES) { // a folder whose path would not fit is not entered
      MemCopy(curpath, path, PATH_BYTES);
      ListFolder(path, entry);
    }
  }
  MemFree(path);
  MemFree(entry);
}

s32 IsMP3(const char *name) { return StrFind(name, ".mp3") || StrFind(name, ".MP3"); }

s32 FilesMenuOnKey(s32 key) {
  if (key == LEFT_SOFT) {
    EnumFolder(ItemText(0));
  } else if (key == RIGHT_SOFT || key == ENTER_BUTTON) {
    const char *text = ItemText(Selected);
    if (ItemTypes[Selected] == TYPE_FOLDER) {
      EnumFolder(text);
    } else if (IsMP3(text)) {
      AppendToPlaylist(text); // the browser stays as it is
      return 0;
    }
  } else if (key == RED_BUTTON) {
    ena_utf = 0;
    ShowMainMenu();
    return 0;
  }
  UpdateButtons();
  return 0;
}

} // namespace lyrnix
