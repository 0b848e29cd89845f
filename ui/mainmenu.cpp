// The main menu, hub of the application, and the about screen. Texts are
// Czech in Windows-1250, written as byte escapes.
#include "app/state.h"
#include "audio/audio.h"
#include "ui/ui.h"

namespace lyrnix {

namespace {

enum { ITEM_PLAYLIST, ITEM_ADD, ITEM_CONVERT, ITEM_REPEAT, ITEM_QUIET, ITEM_RANDOM, ITEM_ABOUT };

const s8 CONVERT_SECONDS = 30;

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
    RipLen = CONVERT_SECONDS;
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
  AddMenuItem(TextPlaylist, 0);
  AddMenuItem(TextAdd, 0);
  AddMenuItem(TextConvert, 0);
  AddMenuItem(loop ? TextRepeat : TextNoRepeat, 0);
  AddMenuItem(SoftVol == 1 ? TextLoud : TextQuiet, 0);
  AddMenuItem(randomplay ? TextRandom : TextInOrder, 0);
  AddMenuItem(TextAbout, 0);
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
