// The file browser: the drives "0:" and "4:", their folders, and MP3 files
// appended to the playlist. Names are UTF-8; a name with a '.' counts as a
// file and one without as a folder.
//
// A folder lists its folders first, then its files, each by name with ASCII
// letters in either case alike, whatever order the firmware finds them in
// (on the phone, the order of the drive's directory): the same entries are
// reached every time. The menu holds ".." and 127 entries; a folder with
// more lists the first 126 and, as its last row, how many it leaves out.
// Only the first LIST_LIMIT entries are read, so that a huge folder costs a
// bounded time; beyond it the row says "over" that many.
#include "app/state.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

enum { TYPE_FOLDER = 0, TYPE_FILE = 1, TYPE_CUT = 2 }; // TYPE_CUT: the row of a cut listing
enum {
  LISTED = MENU_ITEMS - 1, // entries a listing keeps after ".."
  LIST_LIMIT = 1000        // entries of a folder read at most
};

// Soft-key lines in Windows-1250, the code page of the 8-bit conversion
// every soft-key line goes through. On a file that is no MP3 only "back"
// ("Zpět") is offered.
// clang-format off
const char DriveButtons[] = "0:\\            Zkoumat";
const char FolderButtons[] = "Zp\xEC" "t         Zkoumat";
const char OtherFileButtons[] = "Zp\xEC" "t";
// In place of the soft-key line until the next key, when an MP3 is not added.
const char PlaylistFullText[] = "Playlist je pln\xFD";
const char PathTooLongText[] = "P\xF8\xEDli\x9A dlouh\xE1 cesta";
// The last row of a cut listing, UTF-8 like the names above it: "... and N
// more", and past the read limit "... and over N more".
const char CutText[] = "\xE2\x80\xA6 a dal\xC5\xA1\xC3\xAD" "ch %s";
const char CutPastLimitText[] = "\xE2\x80\xA6 a p\xC5\x99" "es %s dal\xC5\xA1\xC3\xAD" "ch";
// clang-format on

char *ItemText(s32 item) { return MenuItems + item * MENU_TEXT_BYTES; }

void UpdateButtons(void) {
  const char *text = ItemText(Selected);
  if (text[0] && text[1] == ':')
    ButtonsText = DriveButtons;
  else if (ItemTypes[Selected] == TYPE_FOLDER || (ItemTypes[Selected] == TYPE_FILE && IsMP3(text)))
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

s32 Lower(u8 c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Below 0 when entry a lists before entry b: folders first, then by name
// with ASCII letters in either case alike, then byte by byte, so that no two
// names of a folder tie.
s32 Compare(const char *a, s32 typeA, const char *b, s32 typeB) {
  if (typeA != typeB)
    return typeA - typeB;
  s32 bytewise = 0;
  for (;; a++, b++) {
    s32 difference = Lower((u8)*a) - Lower((u8)*b);
    if (difference)
      return difference;
    if (!bytewise)
      bytewise = (u8)*a - (u8)*b;
    if (!*a)
      return bytewise;
  }
}

// Keeps a found entry if it is among the first LISTED in listing order.
// The kept entries stay in the item slots 1 .. kept, unordered; order[i] is
// the slot of the i-th in listing order. Returns the new count kept.
s32 Keep(const char *name, u8 *order, s32 kept) {
  if (StrLength(name) >= MENU_TEXT_BYTES) // never an item, so left out
    return kept;
  s32 type = StrFindLast(name, '.') ? TYPE_FILE : TYPE_FOLDER;
  s32 low = 0, high = kept;
  while (low < high) {
    s32 middle = (low + high) / 2;
    if (Compare(name, type, ItemText(order[middle]), ItemTypes[order[middle]]) < 0)
      high = middle;
    else
      low = middle + 1;
  }
  s32 slot = kept + 1;
  if (kept == LISTED) { // full: the last in order gives its slot up
    if (low == kept)
      return kept;
    slot = order[--kept];
  }
  StrFormat(ItemText(slot), MENU_TEXT_BYTES, "%s", name);
  ItemTypes[slot] = type;
  for (s32 i = kept; i > low; i--)
    order[i] = order[i - 1];
  order[low] = (u8)slot;
  return kept + 1;
}

// Puts the kept entries into the rows 1 .. kept in listing order, swapping
// slots through spare (MENU_TEXT_BYTES).
void PutInOrder(u8 *order, s32 kept, char *spare) {
  for (s32 row = 1; row <= kept; row++) {
    s32 slot = order[row - 1];
    if (slot == row)
      continue;
    MemCopy(spare, ItemText(row), MENU_TEXT_BYTES);
    MemCopy(ItemText(row), ItemText(slot), MENU_TEXT_BYTES);
    MemCopy(ItemText(slot), spare, MENU_TEXT_BYTES);
    s32 type = ItemTypes[row];
    ItemTypes[row] = ItemTypes[slot];
    ItemTypes[slot] = type;
    for (s32 i = row; i < kept; i++) { // the entry that was in row now is in slot
      if (order[i] == row) {
        order[i] = (u8)slot;
        break;
      }
    }
  }
}

// Writes value in decimal digits into text (at least 11 bytes).
void Decimal(char *text, u32 value) {
  char digits[10];
  s32 count = 0;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  while (count)
    *text++ = digits[--count];
  *text = 0;
}

// The last row of a listing that leaves `hidden` entries out.
void AddCutRow(s32 hidden, s8 pastLimit) {
  char number[11], text[48];
  Decimal(number, (u32)hidden);
  StrFormat(text, sizeof text, pastLimit ? CutPastLimitText : CutText, number);
  AddMenuItem(text, TYPE_CUT);
}

// Lists curpath; mask is the path buffer (PATH_BYTES + 4).
void ListFolder(char *mask, DIR_ENTRY *entry) {
  StrFormat(mask, PATH_BYTES + 4, "%s%s", curpath, "*.*");
  ClearMenu();
  AddMenuItem("..", TYPE_FOLDER);
  u8 order[LISTED];
  s32 kept = 0, seen = 0;
  s32 found = DirFindFirst(entry, mask, &err);
  for (; found == 1 && seen < LIST_LIMIT; seen++) {
    kept = Keep(entry->file_name, order, kept);
    found = DirFindNext(entry, &err);
  }
  DirFindClose(entry, &err);
  PutInOrder(order, kept, mask);
  s8 cut = seen > kept || found == 1;
  if (cut && kept == LISTED)
    kept--; // its row shows the count instead
  NumOfItems = (u8)(kept + 1);
  if (cut)
    AddCutRow(seen - kept, found == 1);
  MenuActive = 1;
}

// Appends curpath and name to the playlist; the text that says why it could
// not, or null.
const char *AppendToPlaylist(const char *name) {
  if (numfiles >= PLAYLIST_SLOTS)
    return PlaylistFullText;
  char *slot = PlaylistSlot(numfiles);
  if (StrFormat(slot, SLOT_BYTES, "%s%s", curpath, name) >= SLOT_BYTES) {
    MemZero(slot, SLOT_BYTES); // a path that does not fit is no entry
    return PathTooLongText;
  }
  numfiles++;
  return 0;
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
    } else if (ItemTypes[Selected] == TYPE_FILE && IsMP3(text)) {
      // Added, the browser stays as it is; refused, the soft-key line says
      // why until the next key.
      const char *refused = AppendToPlaylist(text);
      if (refused)
        ButtonsText = refused;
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
