// Draws the window's side panel as it should look, for the window test to
// compare with the window's own pixels: raw RGB rows on standard output.
//
//   panel_picture HEIGHT SOUND [song NAME] [PLACE CZECH ENGLISH]... [note TEXT]
//
// SOUND is 1 or 0; NAME the song chosen; PLACE is left, right, cursor or screen.
#include "runtime/legend.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: panel_picture HEIGHT SOUND [song NAME] [PLACE CZECH ENGLISH]... [note TEXT]\n");
    return 2;
  }
  const std::map<std::string, runtime::Meaning::Place> places = {
      {"left", runtime::Meaning::LeftSoftKey},
      {"right", runtime::Meaning::RightSoftKey},
      {"cursor", runtime::Meaning::Cursor},
      {"screen", runtime::Meaning::Screen}};
  int height = std::atoi(argv[1]);
  runtime::PanelContent content;
  content.sound = std::string(argv[2]) == "1";
  for (int i = 3; i < argc;) {
    std::string word = argv[i];
    if ((word == "note" || word == "song") && i + 1 < argc) {
      (word == "note" ? content.note : content.song) = argv[i + 1];
      i += 2;
    } else if (places.count(word) && i + 2 < argc) {
      content.meanings.push_back(runtime::Meaning{places.at(word), argv[i + 1], argv[i + 2]});
      i += 3;
    } else {
      std::fprintf(stderr, "panel_picture: cannot read '%s'\n", word.c_str());
      return 2;
    }
  }
  std::vector<uint32_t> pixels((size_t)runtime::kPanelWidth * height);
  runtime::DrawPanel(pixels.data(), height, content);
  for (uint32_t pixel : pixels) {
    unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8),
                            (unsigned char)pixel};
    std::fwrite(rgb, 1, 3, stdout);
  }
  return 0;
}
