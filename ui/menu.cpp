// The one text menu every list screen is made of: items over a background
// picture, a cursor bar, and a soft-key line.
#include "app/state.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const char MenuPicture[] = "0:\\ZBin\\mp3\\menu.png";

void PutText(WSHDR *ws, const char *text, s8 utf8) {
  if (utf8)
    Utf8ToWs(ws, text, StrLength(text));
  else
    WsFormat(ws, "%t", text);
}

s32 FirstShownItem(void) {
  if (NumOfItems <= MENU_ROWS)
    return 0;
  return Selected - 5 < 0 ? 0 : Selected - 5;
}

} // namespace

void MenuInit(void) {
  ClearMenu();
  MenuItems = (char *)MemAlloc(MENU_ITEMS * MENU_TEXT_BYTES);
}

void ClearMenu(void) {
  NumOfItems = 0;
  Selected = 0;
  MenuActive = 0;
  ShowCursor = 1;
}

void AddMenuItem(const char *text, s32 type) {
  if (NumOfItems >= MENU_ITEMS || StrLength(text) >= MENU_TEXT_BYTES)
    return;
  StrFormat(MenuItems + NumOfItems * MENU_TEXT_BYTES, MENU_TEXT_BYTES, "%s", text);
  ItemTypes[NumOfItems] = type;
  NumOfItems++;
}

s32 MenuOnKey(s32 key) {
  if (key == UP_BUTTON) {
    Selected = (s8)(Selected - 1);
    if (Selected < 0)
      Selected = (s8)(NumOfItems - 1);
  } else if (key == DOWN_BUTTON) {
    Selected = (s8)(Selected + 1);
    if ((u8)Selected >= NumOfItems)
      Selected = 0;
  }
  return MenuOnKeySub(key);
}

void DrawMenu(void) {
  if (NumOfItems == 0)
    return;
  SchedLock();
  DrawPicture(0, 0, MenuPicture);
  WSHDR *ws = WsAlloc(256);
  if (ws) {
    s32 first = FirstShownItem();
    for (s32 row = 0; row < MENU_ROWS && first + row < NumOfItems; row++) {
      s32 item = first + row;
      s32 y = row * ROW_HEIGHT;
      PutText(ws, MenuItems + item * MENU_TEXT_BYTES, ena_utf);
      if (item == Selected && ShowCursor) {
        DrawRoundFrame(1, y + 7, 130, y + 20, 3, 3, 0, PaletteColour(9), PaletteColour(15));
        DrawText(ws, 3, y + 9, 132, y + 19, 7, 1, PaletteColour(0), PaletteColour(32));
      } else {
        DrawText(ws, 3, y + 8, 130, y + 20, 7, 0x21, PaletteColour(0), PaletteColour(1));
      }
    }
    WsFormat(ws, "%t", ButtonsText);
    DrawText(ws, 4, 160, 132, 176, 3, 0x21, PaletteColour(0), PaletteColour(1));
  }
  SchedUnlock();
  WsFree(ws);
}

} // namespace lyrnix
