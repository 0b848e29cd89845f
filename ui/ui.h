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
  ROW_HEIGHT = 14
};

// Menu framework
void MenuInit(void);
void ClearMenu(void);
// Adds an item; a menu that is full, or a text longer than an item holds,
// adds nothing.
void AddMenuItem(const char *text, s32 type);
s32 MenuOnKey(s32 key);
void DrawMenu(void);

// Main menu and about screen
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
