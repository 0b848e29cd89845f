// The window's side panel: the keyboard's keys, what the Czech texts on the
// phone's screen mean in English (read from what the phone drew, so any
// screen is covered as it is drawn), and a note of what just happened.
#pragma once

#include "platform/host/display.h"

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {

constexpr int kPanelWidth = 240;

// One Czech text on the phone's screen, where it is and what it means.
struct Meaning {
  enum Place { LeftSoftKey, RightSoftKey, Cursor, Screen } place;
  std::string czech;
  std::string english;
  bool operator==(const Meaning &other) const {
    return place == other.place && czech == other.czech && english == other.english;
  }
};

// The English of a Czech text as the phone draws it (spaces around it do not
// count, and a number in it stands for any number, which the English
// repeats); "" when the table does not know it.
std::string EnglishOf(const std::string &czech);

// The meanings of one redraw's drawing calls: its soft keys (the texts on the
// screen's bottom row, left and right label apart by a run of spaces), the
// row in the menu's cursor bar, and, on screens without a cursor, every
// other text the table knows. Texts the table does not know (file names, the
// clock) have none and are left out.
std::vector<Meaning> ScreenMeanings(const std::vector<host::DrawRecord> &frame);
// Where a meaning's text is, in words: "left soft key", "row under the cursor", ...
const char *PlaceName(Meaning::Place place);

struct PanelContent {
  bool sound = true; // a sound device plays what the phone plays
  std::string song;  // the song chosen, as the window names it; "" for none
  std::vector<Meaning> meanings;
  std::string note; // "" for none
};

// The lines the panel draws `note` in: cut at spaces, and a path too long
// for a line after its separators.
std::vector<std::string> NoteLines(const std::string &note);
// Pixels the note's lines may take, and how wide `text` is drawn in them.
extern const int kNoteWidth;
int NoteLineWidth(const std::string &text);

// Draws the panel into `pixels` (0xAARRGGBB rows of kPanelWidth): the keys,
// the meanings below them, the note at the bottom.
void DrawPanel(uint32_t *pixels, int height, const PanelContent &content);

} // namespace runtime
