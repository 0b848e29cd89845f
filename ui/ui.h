// The user interface: the menu framework and its screens, the player screen
// and the key dispatch.
#ifndef LYRNIX_UI_UI_H
#define LYRNIX_UI_UI_H

#include "platform/firmware.h"

namespace lyrnix {

enum {
  MENU_ITEMS = 128, // items a menu can hold
  MENU_TEXT_BYTES = 256,
  MENU_ROWS = 11, // rows a menu window shows
  ROW_HEIGHT = 14,
  TEXT_CHARS = 256 // the wide string a redraw formats its texts into
};

// A rectangle of the screen, its edges included.
struct Box {
  s16 x1, y1, x2, y2;
};

// Text attributes of the screens: centred or left-aligned, outlined.
enum {
  TEXT_CENTRED = TEXT_ALIGN_CENTRE | TEXT_OUTLINE,
  TEXT_LEFT = TEXT_ALIGN_LEFT | TEXT_OUTLINE
};

// Draws ws inside box; pen and brush are palette entries.
void DrawTextIn(const WSHDR *ws, const Box &box, s32 font, s32 attributes, s32 pen, s32 brush);
// Draws a filled rectangle with corners of radius; pen and brush are palette entries.
void DrawBox(const Box &box, s32 radius, s32 pen, s32 brush);
// Draws the soft-key line: the left label, spaces, the right label, 8-bit text.
void DrawSoftKeys(WSHDR *ws, const char *text);

// Menu framework
void MenuInit(void);
void ClearMenu(void);
// Adds an item; a menu that is full, or a text longer than an item holds,
// adds nothing.
void AddMenuItem(const char *text, s32 type);
s32 MenuOnKey(s32 key);
void DrawMenu(void);

// Main menu and about screen. The main menu's rows, in the order shown; the
// desktop's front end walks to them with the phone's own keys.
enum MainMenuItem {
  ITEM_PLAYLIST,
  ITEM_ADD,
  ITEM_CONVERT,
  ITEM_REPEAT,
  ITEM_QUIET,
  ITEM_RANDOM,
  ITEM_ABOUT,
  MAIN_MENU_ITEMS
};
void ShowMainMenu(void);
s32 MainMenuOnKey(s32 key);
void ShowAbout(void);
s32 AboutOnKey(s32 key);

// File browser
void ShowFilesMenu(void);
void EnumFolder(const char *name);
s32 IsMP3(const char *name);
s32 FilesMenuOnKey(s32 key);

// Playlist screen
void ShowPlaylist(void);
s32 PlaylistOnKey(s32 key);

// Player screen
void OnRedraw(ScreenRecord *screen);

// Key dispatch
s32 OnKey(ScreenRecord *screen, KeyMessage *key);
s32 ControlKeys(s32 key);
s32 RipKeys(s32 key);

} // namespace lyrnix

#endif
