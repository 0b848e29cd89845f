// The tables the user reads in several places, each kept once: what the
// phone's Czech labels mean and what the keyboard's keys press. The window's
// side panel reads them, and README, the manual page and the web page carry
// them as rendered here (a test compares them).
#pragma once

#include <string>
#include <vector>

namespace runtime {

// A soft key, menu row or line of the phone, where it is shown and what it
// means. '#' stands for a number, which the English repeats in its place.
struct Label {
  const char *where;
  const char *czech;
  const char *english;
};

extern const Label kLabels[];
extern const int kLabelCount;

// The table as a Markdown table, as roff tbl rows and as HTML table rows.
std::string LabelsMarkdown();
std::string LabelsRoff();
std::string LabelsHtml();

// Phone keys that share a line for the user: what they are called, the
// keyboard's keys for them as the user reads them and by the keymap's names
// (KeyOfKeyboard), and what they do in the player view and in menus.
struct KeyRow {
  std::vector<int> codes;
  const char *phone;
  const char *keyboard;
  std::vector<const char *> names;
  const char *player;
  const char *menus;
};

extern const KeyRow kKeyRows[];
extern const int kKeyRowCount;

// The key table as a Markdown table, as roff tbl rows and as HTML table rows.
std::string KeysMarkdown();
std::string KeysRoff();
std::string KeysHtml();

} // namespace runtime
