#include "runtime/labels.h"

#include "platform/firmware.h"
#include "platform/host/text.h"
#include "runtime/keypad.h"

#include <cstdio>

namespace runtime {

// A label the phone gains goes here; the documents follow by the test.
const Label kLabels[] = {
    // The main menu; a mode's row names the mode in force.
    {"main menu", "Playlist", "the playlist screen"},
    {"main menu", "Přidat do playlistu", "add files to the playlist (the file browser)"},
    {"main menu", "Převést na wave", "convert this file to WAV"},
    {"main menu", "Opakovat", "repeat is on; choosing turns it off"},
    {"main menu", "Neopakovat", "repeat is off; choosing turns it on"},
    {"main menu", "Hlasitě", "loud; choosing makes it quiet"},
    {"main menu", "Jako hovor", "quiet, as loud as a call; choosing makes it loud"},
    {"main menu", "Náhodně", "random order; choosing plays in order"},
    {"main menu", "Popořadě", "in order; choosing plays in random order"},
    {"main menu", "O elfu", "about the application"},
    // The file browser's rows.
    {"browser", "0:", "drive 0:, Lyrnix's own folder"},
    {"browser", "4:", "drive 4:, your music folder"},
    {"browser", "..", "up a folder"},
    {"browser", "… a dalších #", "... and # more, which the list cannot show"},
    {"browser", "… a přes # dalších", "... and over # more, which the list cannot show"},
    // What the browser says in place of its soft keys when an MP3 is not added.
    {"browser", "Playlist je plný", "the playlist is full (128 entries): nothing was added"},
    {"browser", "Příliš dlouhá cesta", "the path is too long for the playlist: nothing was added"},
    // Soft keys.
    {"soft key", "Hrát", "play"},
    {"soft key", "Stop", "stop"},
    {"soft key", "Menu", "the main menu"},
    {"soft key", "Zpět", "back (in the browser: up a folder)"},
    {"soft key", "Vybrat", "choose"},
    {"soft key", "0:\\", "open drive 0:"},
    {"soft key", "Zkoumat", "open (on an MP3: add it to the playlist)"},
    {"soft key", "Smazat", "delete the entry"},
    {"soft key", "Storno", "cancel"},
    {"soft key", "Převést", "start converting"},
    {"soft key", "OK", "back to the player"},
    // The conversion.
    {"conversion", "Převeď.# sec", "convert # seconds (left and right change it)"},
    {"conversion", "Převeď. # %", "converting: # % done"},
    {"conversion", "Nelze zapsat", "the file could not be written: nothing was kept"},
};
const int kLabelCount = sizeof kLabels / sizeof kLabels[0];

// A key the keymap gains goes here; the panel, the documents (by the test)
// and the test against the keymap follow. The keyboard column is short
// enough for the panel's.
const KeyRow kKeyRows[] = {
    {{LEFT_SOFT},
     "left soft key",
     "F1 or [",
     {"F1", "["},
     "play / stop",
     "back, delete, up a folder"},
    {{RIGHT_SOFT}, "right soft key", "F2 or ]", {"F2", "]"}, "main menu", "choose"},
    {{RED_BUTTON}, "red key", "Esc, Backspace", {"Escape", "Backspace"}, "exit", "back"},
    {{VOL_UP_BUTTON, VOL_DOWN_BUTTON},
     "volume",
     "+ - PgUp PgDn",
     {"+", "-", "PageUp", "PageDown"},
     "volume",
     "—"},
    {{UP_BUTTON, DOWN_BUTTON, LEFT_BUTTON, RIGHT_BUTTON},
     "joystick",
     "Arrows",
     {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"},
     "up, down: volume; left, right: previous / next playlist entry",
     "up, down: cursor"},
    {{ENTER_BUTTON}, "joystick press", "Enter", {"Enter"}, "start, or pause / resume", "choose"},
};
const int kKeyRowCount = sizeof kKeyRows / sizeof kKeyRows[0];

namespace {

// Text for a tbl cell: backslashes, minus signs and characters beyond ASCII
// as roff escapes, and a leading dot or quote made plain text instead of a
// request.
std::string Roff(const std::string &text) {
  std::string out = text[0] == '.' || text[0] == '\'' ? "\\&" : "";
  for (char32_t point : host::Utf8Characters(text)) {
    char escape[16];
    if (point == '\\')
      out += "\\(rs";
    else if (point == '-')
      out += "\\-";
    else if (point < 0x80)
      out += (char)point;
    else
      out += (std::snprintf(escape, sizeof escape, "\\[u%04X]", (unsigned)point), escape);
  }
  return out;
}

std::string Html(const std::string &text) {
  std::string out;
  for (char c : text)
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// The row's keys by their names in scripts, each through `quote`.
std::string ScriptNames(const KeyRow &row, const char *quote) {
  std::string names;
  for (int code : row.codes)
    names += (names.empty() ? "" : ", ") + std::string(quote) + KeyName(code) + quote;
  return names;
}

} // namespace

std::string LabelsMarkdown() {
  std::string table = "| Where | Label | English |\n|---|---|---|\n";
  for (const Label &label : kLabels)
    table += std::string("| ") + label.where + " | " + label.czech + " | " + label.english + " |\n";
  return table;
}

std::string LabelsRoff() {
  std::string rows;
  for (const Label &label : kLabels)
    rows += std::string(label.where) + "|" + Roff(label.czech) + "|T{\n" + Roff(label.english) +
            "\nT}\n";
  return rows;
}

std::string LabelsHtml() {
  std::string rows;
  for (const Label &label : kLabels)
    rows += std::string("<tr><td>") + label.where + "</td><td>" + Html(label.czech) + "</td><td>" +
            Html(label.english) + "</td></tr>\n";
  return rows;
}

std::string KeysMarkdown() {
  std::string table = "| Phone key | Keyboard | Script name | Player view | Menus |\n"
                      "|---|---|---|---|---|\n";
  for (const KeyRow &row : kKeyRows)
    table += std::string("| ") + row.phone + " | " + row.keyboard + " | " + ScriptNames(row, "`") +
             " | " + row.player + " | " + row.menus + " |\n";
  return table;
}

std::string KeysRoff() {
  std::string rows;
  for (const KeyRow &row : kKeyRows)
    rows += "T{\n" + Roff(ScriptNames(row, "")) + "\nT}|" + Roff(row.keyboard) + "|T{\n" +
            Roff(row.player) + "\nT}|T{\n" + Roff(row.menus) + "\nT}\n";
  return rows;
}

std::string KeysHtml() {
  std::string rows;
  for (const KeyRow &row : kKeyRows)
    rows += std::string("<tr><td>") + row.phone + "</td><td>" + Html(row.keyboard) + "</td><td>" +
            Html(row.player) + "</td><td>" + Html(row.menus) + "</td></tr>\n";
  return rows;
}

} // namespace runtime
