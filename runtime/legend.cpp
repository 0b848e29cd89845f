/*
 * Turns one redraw's drawing calls into the Czech texts on the phone's screen with their English,
 * and draws the side panel that shows them. ScreenMeanings sorts text records into soft keys, the
 * cursor row or the rest. EnglishOf looks each text up in kLabels, with any digits matching any
 * number. DrawPanel lays out, top to bottom, the key rows, the song, those meanings and a note box
 * pinned to the bottom. Wrapped and Pieces break lines by widths measured through DrawLabel, so
 * the wrapping matches the drawing exactly.
 */
#include "runtime/legend.h"

#include "platform/firmware.h"
#include "runtime/labels.h"
#include "runtime/phone_front.h"

#include <cctype>

namespace runtime {

namespace {

const uint32_t kBackground = 0xFF202428, kInk = 0xE8E8E8, kDim = 0x9AA3AE, kCzechInk = 0xF2C14E,
               kNoteBackground = 0xFF2E5C8A;
const int kMargin = 12, kIndent = 24, kColumn = 126;
const int kTextSize = 13, kCaptionSize = 11;

// Only spaces count: a text of nothing but spaces gives "", and tabs are kept.
std::string Trimmed(const std::string &text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text with each run of digits replaced by '#'; the numbers go to `numbers`.
std::string Pattern(const std::string &text, std::vector<std::string> *numbers) {
  std::string pattern;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit((unsigned char)text[i])) {
      pattern += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit((unsigned char)text[end]))
      end++;
    numbers->push_back(text.substr(i, end - i));
    pattern += '#';
    i = end;
  }
  return pattern;
}

// The labels of a soft-key line: left and right stand apart by a run of two
// or more spaces.
std::vector<std::string> Labels(const std::string &line) {
  std::vector<std::string> labels;
  size_t at = 0;
  while (at < line.size()) {
    size_t gap = line.find("  ", at);
    std::string label = Trimmed(line.substr(at, gap == std::string::npos ? gap : gap - at));
    if (!label.empty())
      labels.push_back(label);
    if (gap == std::string::npos)
      break;
    at = line.find_first_not_of(' ', gap);
  }
  return labels;
}

// A text the table does not know adds nothing. A known one is stored trimmed, so equal meanings
// compare equal across redraws.
void Add(std::vector<Meaning> *meanings, Meaning::Place place, const std::string &czech) {
  std::string english = EnglishOf(czech);
  if (!english.empty())
    meanings->push_back(Meaning{place, Trimmed(czech), english});
}

// A text on the soft-key row: both labels, or one, which is the right one
// when it stands right of the middle or is pushed there by spaces.
void AddSoftKeys(const host::DrawRecord &text, std::vector<Meaning> *meanings) {
  std::vector<std::string> labels = Labels(text.text);
  if (labels.empty())
    return;
  if (labels.size() > 1) {
    Add(meanings, Meaning::LeftSoftKey, labels.front());
    Add(meanings, Meaning::RightSoftKey, labels.back());
    return;
  }
  // One label alone is the right soft key when its text starts with a space (Labels dropped that
  // run) or when it starts past half the screen width.
  bool right = text.text[0] == ' ' || text.x1 > host::kScreenWidth / 2;
  Add(meanings, right ? Meaning::RightSoftKey : Meaning::LeftSoftKey, labels[0]);
}

// DrawLabel with no pixels and an empty clip is used only for its return value: the pixel width of
// `text` at that size and weight.
int Width(const std::string &text, int size, bool bold) {
  return DrawLabel(nullptr, 0, {}, text, 0, 0, size, bold, 0);
}

// A word too wide for a line (a path, mostly) in pieces that fit: cut after
// its path separators, and between characters where a part between two of
// them is still too wide.
std::vector<std::string> Pieces(const std::string &word, int size, bool bold, int width) {
  std::vector<std::string> pieces;
  std::string piece;
  // Each step takes a part up to and including the next '/'. The part is added to the current
  // piece while the two together fit; otherwise the piece is closed first. For example,
  // "/music/long/" tries "/", then "music/", then "long/".
  for (size_t at = 0; at < word.size();) {
    size_t end = word.find('/', at);
    end = end == std::string::npos ? word.size() : end + 1;
    if (Width(word.substr(at, end - at), size, bold) > width) {
      // The step shrinks to one character, so that a folder name wider than `width` is cut between
      // characters and never inside a multi-byte character.
      end = at + 1; // one character, with its UTF-8 continuation bytes
      while (end < word.size() && (word[end] & 0xC0) == 0x80)
        end++;
    }
    std::string part = word.substr(at, end - at);
    if (!piece.empty() && Width(piece + part, size, bold) > width) {
      pieces.push_back(piece);
      piece.clear();
    }
    piece += part;
    at = end;
  }
  if (!piece.empty())
    pieces.push_back(piece);
  return pieces;
}

// `text` cut into lines no wider than `width` pixels, at spaces, and a word
// too wide for a line by Pieces.
std::vector<std::string> Wrapped(const std::string &text, int size, bool bold, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::vector<std::string> pieces = {word};
    if (Width(word, size, bold) > width)
      pieces = Pieces(word, size, bold, width);
    for (size_t i = 0; i < pieces.size(); i++) {
      std::string longer = line.empty() ? pieces[i] : line + " " + pieces[i];
      // A piece after the first of a split word always starts a new line, so a long path never
      // shares a line past its first piece. A word that fits joins the line only while the line
      // stays within `width`.
      if (!line.empty() && (i > 0 || Width(longer, size, bold) > width)) {
        lines.push_back(line);
        longer = pieces[i];
      }
      line = longer;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

} // namespace

std::string EnglishOf(const std::string &czech) {
  std::vector<std::string> numbers;
  std::string text = Trimmed(czech), pattern = Pattern(text, &numbers);
  for (int i = 0; i < kLabelCount; i++) {
    const Label &entry = kLabels[i];
    // This exact match comes before the pattern match. A table entry holding a literal digit would
    // otherwise never match, because its pattern carries '#' where the digit is.
    if (text == entry.czech) // a label with a digit of its own ("0:\")
      return entry.english;
    if (pattern != entry.czech)
      continue;
    std::string english;
    size_t next = 0;
    for (const char *c = entry.english; *c; c++)
      english += *c == '#' && next < numbers.size() ? numbers[next++] : std::string(1, *c);
    return english;
  }
  return "";
}

const char *PlaceName(Meaning::Place place) {
  static const char *const kNames[] = {"left soft key", "right soft key", "row under the cursor",
                                       "on the screen"};
  // Indexed by the enum's value, so the names must stay in the order of Meaning::Place.
  return kNames[place];
}

std::vector<Meaning> ScreenMeanings(const std::vector<host::DrawRecord> &frame) {
  std::vector<Meaning> softKeys, cursor, others;
  int cursorTop = -1, cursorBottom = -1;
  for (const host::DrawRecord &record : frame) {
    // The cursor bar's frame gives the rows that count as under the cursor. Only texts drawn after
    // it in the frame are compared with it.
    if (record.op == "frame" && record.penIndex == PALETTE_CURSOR_FRAME) {
      cursorTop = record.y1, cursorBottom = record.y2;
    } else if (record.op != "text") {
      continue;
    } else if (record.y2 >= host::kScreenHeight) {
      AddSoftKeys(record, &softKeys);
    } else if (cursor.empty() && record.y1 >= cursorTop && record.y1 <= cursorBottom) {
      Add(&cursor, Meaning::Cursor, record.text);
    } else {
      Add(&others, Meaning::Screen, record.text);
    }
  }
  std::vector<Meaning> meanings = softKeys;
  // When a cursor bar was drawn, the other texts on the screen are left out. Without one, every
  // known text is shown.
  const std::vector<Meaning> &rest = cursorTop >= 0 ? cursor : others;
  meanings.insert(meanings.end(), rest.begin(), rest.end());
  return meanings;
}

// Leaves the note's text 8 pixels clear of its box's sides: the box runs from kMargin - 4 to
// kPanelWidth - kMargin + 4, and the text starts at kMargin + 4.
const int kNoteWidth = kPanelWidth - 2 * kMargin - 8;

int NoteLineWidth(const std::string &text) { return Width(text, kTextSize, true); }

std::vector<std::string> NoteLines(const std::string &note) {
  return Wrapped(note, kTextSize, true, kNoteWidth);
}

void DrawPanel(uint32_t *pixels, int height, const PanelContent &content) {
  std::fill(pixels, pixels + (size_t)kPanelWidth * height, kBackground);
  PixelRect all{0, 0, kPanelWidth, height};
  auto label = [&](const std::string &text, int x, int y, int size, bool bold, uint32_t ink) {
    DrawLabel(pixels, kPanelWidth, all, text, x, y, size, bold, ink);
  };
  int y = 24;
  label("Keys", kMargin, y, kTextSize, false, kInk);
  y += 26;
  auto row = [&](const char *left, const char *right) {
    label(left, kMargin, y, kTextSize, false, kInk);
    label(right, kColumn, y, kTextSize, false, kInk);
    y += 20;
  };
  for (int i = 0; i < kKeyRowCount; i++)
    row(kKeyRows[i].keyboard, kKeyRows[i].phone);
  row("Mouse", "the drawn keys");
  if (!content.sound)
    row("Sound", "no sound device");
  // Wrapped lines start at kIndent and keep kMargin free on the right.
  int width = kPanelWidth - kIndent - kMargin;
  if (!content.song.empty()) {
    y += 14;
    label("Playing", kMargin, y, kTextSize, false, kInk);
    y += 24;
    for (auto &line : Wrapped(content.song, kTextSize, true, width)) {
      label(line, kIndent, y, kTextSize, true, kInk);
      y += 18;
    }
  }
  if (!content.meanings.empty()) {
    y += 14;
    label("On the screen", kMargin, y, kTextSize, false, kInk);
    y += 24;
  }
  for (const Meaning &meaning : content.meanings) {
    label(PlaceName(meaning.place), kMargin, y, kCaptionSize, false, kDim);
    y += 17;
    label(meaning.czech, kMargin, y, kTextSize, true, kCzechInk);
    y += 18;
    for (auto &line : Wrapped(meaning.english, kTextSize, false, width)) {
      label(line, kIndent, y, kTextSize, false, kInk);
      y += 17;
    }
    y += 6;
  }
  if (content.note.empty())
    return;
  // The note stands at the bottom, over whatever a small window has there.
  std::vector<std::string> lines = NoteLines(content.note);
  // The box grows upward by 18 pixels per line. For example, with height 600 and 2 lines, top is
  // 600 - 12 - 36 - 14 = 538, the box fills rows 538 to 591 and the first line is drawn at 560.
  // With many lines, top stops at 0.
  int top = std::max(0, height - 12 - 18 * (int)lines.size() - 14);
  for (int row = top; row < height - 8; row++)
    std::fill(pixels + (size_t)row * kPanelWidth + kMargin - 4,
              pixels + (size_t)row * kPanelWidth + kPanelWidth - kMargin + 4, kNoteBackground);
  y = top + 22;
  for (auto &line : lines) {
    label(line, kMargin + 4, y, kTextSize, true, 0xFFFFFF);
    y += 18;
  }
}

} // namespace runtime
