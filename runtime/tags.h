// What a song's ID3 tags say (ID3v2, or ID3v1 where there is no v2 tag),
// read with libmpg123's own tag support: for the window's title, its side
// panel and the desktop's media controls. The phone's own screen keeps the
// file name.
#pragma once

#include <string>
#include <vector>

namespace runtime {

struct SongTags {
  std::string title, artist, album; // UTF-8, "" where the tag has none
  std::string coverType;            // "image/jpeg" or "image/png", "" without a cover
  std::vector<unsigned char> cover; // the front cover's bytes (else the first picture)
};

// The tags of the MP3 file at `hostPath`; all empty when it has none or
// cannot be read.
SongTags ReadSongTags(const std::string &hostPath);

// How a song is named to the user: "Title – Artist" where the tag has
// both, the title alone, else the file's name without ".mp3".
std::string SongName(const SongTags &tags, const std::string &fileName);

// The file's own name at the end of a phone path.
std::string PhoneFileName(const std::string &phonePath);

// Writes the cover into `folder` (made private to the user where missing),
// named after its bytes, so that a cover already written is reused. Its path,
// or "" (with why) when it has no cover or it cannot be written.
std::string SaveCover(const SongTags &tags, const std::string &folder, std::string *why);

// The song the app plays, as the window names it to the desktop.
struct NowPlaying {
  int number = 0;       // counts the songs the window has followed
  std::string hostPath; // "" when nothing was chosen yet
  std::string name;     // SongName
  SongTags tags;
  std::string coverPath; // the cover as written to the cache, or ""
  double seconds = -1;   // the song's length, negative where unknown
};

// The user's folder for covers: $XDG_CACHE_HOME/lyrnix/covers, by default
// under ~/.cache; "" without a home.
std::string CoverFolder();

} // namespace runtime
