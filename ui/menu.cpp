// The one text menu every list screen is made of: items over a background
// picture, a cursor bar, and a soft-key line.
#include "app/state.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

const char MenuPicture[] = "0:\\ZBin\\mp3\\menu.png";

// The parts of a row, from the row's top.
const Box CursorFrame = {1, 7, 130, 20};
// Below() adds row * ROW_HEIGHT to these boxes' y edges, so on row 2 (y = 28) CursorFrame covers y
// 35 to 48.
const Box CursorText = {3, 9, 132, 19};
const Box RowText = {3, 8, 130, 20};
const s32 CURSOR_RADIUS = 3;
// Once a menu scrolls, the selected item stands on this row.
const s32 CURSOR_ROW = 5;

const Box SoftKeyLine = {4, 160, 132, 176};

Box Below(const Box &box, s32 y) {
  Box moved = {box.x1, (s16)(box.y1 + y), box.x2, (s16)(box.y2 + y)};
  return moved;
}

// A nonzero utf8 converts the text as UTF-8; otherwise it goes in as 8-bit text through "%t".
void PutText(WSHDR *ws, const char *text, s8 utf8) {
  if (utf8)
    Utf8ToWs(ws, text, StrLength(text));
  else
    WsFormat(ws, "%t", text);
}

// Scrolling starts only past MENU_ROWS items. With 20 items and Selected 8 the window starts at 3,
// so item 8 sits on row 5. Near the end nothing clamps, so with Selected 19 it starts at 14 and
// only six rows are drawn.
s32 FirstShownItem(void) {
  if (NumOfItems <= MENU_ROWS)
    return 0;
  return Selected - CURSOR_ROW < 0 ? 0 : Selected - CURSOR_ROW;
}

} // namespace

void DrawTextIn(const WSHDR *ws, const Box &box, s32 font, s32 attributes, s32 pen, s32 brush) {
  DrawText(ws, box.x1, box.y1, box.x2, box.y2, font, attributes, PaletteColour(pen),
           PaletteColour(brush));
}

void DrawBox(const Box &box, s32 radius, s32 pen, s32 brush) {
  DrawRoundFrame(box.x1, box.y1, box.x2, box.y2, radius, radius, 0, PaletteColour(pen),
                 PaletteColour(brush));
}

void DrawSoftKeys(WSHDR *ws, const char *text) {
  WsFormat(ws, "%t", text);
  DrawTextIn(ws, SoftKeyLine, FONT_SMALL, TEXT_LEFT, PALETTE_WHITE, PALETTE_BLACK);
}

void MenuInit(void) {
  ClearMenu();
  // There are MENU_ITEMS fixed slots of MENU_TEXT_BYTES each, and item i starts at i *
  // MENU_TEXT_BYTES.
  MenuItems = (char *)MemAlloc(MENU_ITEMS * MENU_TEXT_BYTES);
}

void ClearMenu(void) {
  NumOfItems = 0;
  Selected = 0;
  MenuActive = 0;
  ShowCursor = 1;
}

void AddMenuItem(const char *text, s32 type) {
  // A text also needs room for its terminator, so its length must be below MENU_TEXT_BYTES.
  if (NumOfItems >= MENU_ITEMS || StrLength(text) >= MENU_TEXT_BYTES)
    return;
  StrFormat(MenuItems + NumOfItems * MENU_TEXT_BYTES, MENU_TEXT_BYTES, "%s", text);
  ItemTypes[NumOfItems] = type;
  NumOfItems++;
}

// Up and down wrap around the list before the screen's own handler gets the same key.
s32 MenuOnKey(s32 key) {
  if (key == UP_BUTTON) {
    Selected = (s8)(Selected - 1);
    if (Selected < 0)
      Selected = (s8)(NumOfItems - 1);
  } else if (key == DOWN_BUTTON) {
    Selected = (s8)(Selected + 1);
    // With 128 items, Selected 127 plus one wraps to -128; read as u8 that is 128, which fails the
    // bound and resets to 0.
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
  WSHDR *ws = WsAlloc(TEXT_CHARS);
  if (ws) {
    s32 first = FirstShownItem();
    for (s32 row = 0; row < MENU_ROWS && first + row < NumOfItems; row++) {
      s32 item = first + row;
      s32 y = row * ROW_HEIGHT;
      PutText(ws, MenuItems + item * MENU_TEXT_BYTES, ena_utf);
      // The about screen clears ShowCursor, so every row is drawn plain.
      if (item == Selected && ShowCursor) {
        DrawBox(Below(CursorFrame, y), CURSOR_RADIUS, PALETTE_CURSOR_FRAME, PALETTE_CURSOR_FILL);
        DrawTextIn(ws, Below(CursorText, y), FONT_MEDIUM, TEXT_ALIGN_LEFT, PALETTE_WHITE,
                   PALETTE_TRANSPARENT);
      } else {
        DrawTextIn(ws, Below(RowText, y), FONT_MEDIUM, TEXT_LEFT, PALETTE_WHITE, PALETTE_BLACK);
      }
    }
    DrawSoftKeys(ws, ButtonsText);
  }
  SchedUnlock();
  WsFree(ws);
}

} // namespace lyrnix
