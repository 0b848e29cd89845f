// The main menu, hub of the application, and the about screen. Texts are
// Czech in Windows-1250, written as byte escapes.
#include "app/state.h"
#include "audio/audio.h"
#include "rip/rip.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

// The texts are Windows-1250 bytes; an escape is closed by ending the literal.
// clang-format off
const char TextPlaylist[] = "Playlist";
const char TextAdd[] = "P\xF8" "idat do playlistu";
const char TextConvert[] = "P\xF8" "ev\xE9" "st na wave      ";
const char TextRepeat[] = "Opakovat   ";
const char TextNoRepeat[] = "Neopakovat  ";
const char TextLoud[] = "Hlasit\xEC" "    ";
const char TextQuiet[] = "Jako hovor   ";
const char TextRandom[] = "N\xE1" "hodn\xEC" "            ";
const char TextInOrder[] = "Popo\xF8" "ad\xEC" "            ";
const char TextAbout[] = "O elfu";
const char MainButtons[] = "Zp\xEC" "t           Vybrat";

// Name, the Czech version's credit, contact, the phone edition's credit,
// and the version the build gives the whole program.
const char *const AboutLines[] = {
    " Lyrnix elf",
    " \xC8" "esky: t\xFD" "m Lyrnix",
    " Kontakt: t\xFD" "m Lyrnix",
    " S65: t\xFD" "m Lyrnix",
    " verze " LYRNIX_VERSION,
};
const char AboutButtons[] = "                      OK";
// clang-format on

// Rebuilds the menu so that it shows the new mode, cursor on its item.
void Toggled(s8 item) {
  ShowMainMenu();
  Selected = item;
}

void Choose(s8 item) {
  switch (item) {
  case ITEM_PLAYLIST:
    ShowPlaylist();
    break;
  case ITEM_ADD:
    ShowFilesMenu();
    break;
  case ITEM_CONVERT:
    OutputHalt(); // the conversion must have the source to itself
    Playing = 0;
    RipLen = RIP_SETUP_SECONDS;
    break;
  case ITEM_REPEAT:
    loop ^= 1;
    Toggled(item);
    break;
  case ITEM_QUIET:
    SoftVol = SoftVol == 16 ? 1 : 16;
    Toggled(item);
    break;
  case ITEM_RANDOM:
    randomplay ^= 1;
    Toggled(item);
    break;
  case ITEM_ABOUT:
    ShowAbout();
    break;
  }
}

} // namespace

void ShowMainMenu(void) {
  ClearMenu();
  MenuOnKeySub = MainMenuOnKey;
  // Rows by their names, so that what is shown and what is chosen keep one order.
  const char *rows[MAIN_MENU_ITEMS];
  rows[ITEM_PLAYLIST] = TextPlaylist;
  rows[ITEM_ADD] = TextAdd;
  rows[ITEM_CONVERT] = TextConvert;
  rows[ITEM_REPEAT] = loop ? TextRepeat : TextNoRepeat;
  rows[ITEM_QUIET] = SoftVol == 1 ? TextLoud : TextQuiet;
  rows[ITEM_RANDOM] = randomplay ? TextRandom : TextInOrder;
  rows[ITEM_ABOUT] = TextAbout;
  for (s32 i = 0; i < MAIN_MENU_ITEMS; i++)
    AddMenuItem(rows[i], 0);
  ButtonsText = MainButtons;
  MenuActive = 1;
}

s32 MainMenuOnKey(s32 key) {
  if (key == LEFT_SOFT || key == RED_BUTTON) {
    MenuActive = 0;
  } else if (key == RIGHT_SOFT || key == ENTER_BUTTON) {
    MenuActive = 0;
    Choose(Selected);
  }
  return 0;
}

void ShowAbout(void) {
  ClearMenu();
  ShowCursor = 0;
  MenuOnKeySub = AboutOnKey;
  for (u32 i = 0; i < sizeof AboutLines / sizeof AboutLines[0]; i++)
    AddMenuItem(AboutLines[i], 0);
  MenuActive = 1;
  ButtonsText = AboutButtons;
}

s32 AboutOnKey(s32 key) {
  if (key == RIGHT_SOFT || key == RED_BUTTON)
    MenuActive = 0;
  return 0;
}

} // namespace lyrnix
