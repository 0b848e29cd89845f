/*
 * Reads an MP3's titles and cover through libmpg123, names the song for display, and caches covers
 * on disk. ReadSongTags prefers ID3v2 text and picture, falling back to ID3v1 text. SongName
 * builds a display name from those tags or from the file name. SaveCover writes the cover under
 * its content hash in the folder CoverFolder picks, reusing a file already there.
 */
#include "runtime/tags.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime {

namespace {

// ID3v2's picture type of the front cover.
const int kFrontCover = 3;

std::string TextOf(const mpg123_string *text) {
  if (!text || !text->p || text->fill == 0)
    return "";
  // strnlen bounds the copy by fill and stops at the first NUL, so a closing zero is left out.
  return std::string(text->p, strnlen(text->p, text->fill));
}

// An ID3v1 field: Latin-1, padded with NULs or spaces.
std::string Latin1Field(const char *field, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && field[i]; i++) {
    unsigned char c = (unsigned char)field[i];
    if (c < 0x80) {
      text += (char)c;
    } else {
      // Latin-1 bytes equal the first 256 code points, so a high byte becomes two UTF-8 bytes:
      // 0xE9 gives 0xC3 0xA9.
      text += (char)(0xC0 | (c >> 6));
      text += (char)(0x80 | (c & 0x3F));
    }
  }
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The picture's type by its first bytes: only what an image viewer shows.
std::string ImageType(const unsigned char *data, size_t size) {
  if (size > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return "image/jpeg";
  if (size > 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    return "image/png";
  return "";
}

void TakePicture(const mpg123_id3v2 *v2, SongTags *tags) {
  const mpg123_picture *chosen = nullptr;
  for (size_t i = 0; i < v2->pictures; i++) {
    const mpg123_picture &picture = v2->picture[i];
    if (ImageType(picture.data, picture.size).empty())
      continue;
    // A later front cover replaces a kept picture that is not one: for a PNG of another type, then
    // a GIF cover, then a JPEG cover, the GIF is skipped and the JPEG wins.
    if (!chosen || (picture.type == kFrontCover && chosen->type != kFrontCover))
      chosen = &picture;
  }
  if (!chosen)
    return;
  tags->coverType = ImageType(chosen->data, chosen->size);
  // The bytes are copied, so the tags outlive the handle that holds the picture.
  tags->cover.assign(chosen->data, chosen->data + chosen->size);
}

// FNV-1a over the bytes: a cover's name in the cache.
unsigned long long Fingerprint(const std::vector<unsigned char> &bytes) {
  unsigned long long hash = 1469598103934665603ULL;
  for (unsigned char b : bytes)
    hash = (hash ^ b) * 1099511628211ULL;
  return hash;
}

// Makes each missing folder of `path` (absolute), the new ones private.
bool MakeFolders(const std::string &path) {
  // Each prefix ending before a '/' is made, then the whole path; starting at 1 skips the root.
  // "/a/b" makes "/a", then "/a/b".
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/')
      continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  struct stat info;
  // EEXIST also comes from a file in the way, so this stat checks that the path is a folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const std::vector<unsigned char> &bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += (size_t)n;
  }
  return true;
}

} // namespace

SongTags ReadSongTags(const std::string &hostPath) {
  SongTags tags;
  mpg123_handle *handle = mpg123_new(nullptr, nullptr);
  if (!handle)
    return tags;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_PICTURE | MPG123_QUIET, 0);
  // The ID3v2 tag comes before the first frame, which the format needs;
  // libmpg123 looks for ID3v1 at the end of a file as it opens it.
  long rate;
  int channels, encoding;
  if (mpg123_open(handle, hostPath.c_str()) == MPG123_OK) {
    mpg123_getformat(handle, &rate, &channels, &encoding);
    mpg123_id3v1 *v1 = nullptr;
    mpg123_id3v2 *v2 = nullptr;
    if ((mpg123_meta_check(handle) & MPG123_ID3) && mpg123_id3(handle, &v1, &v2) == MPG123_OK) {
      if (v2) {
        tags.title = TextOf(v2->title);
        tags.artist = TextOf(v2->artist);
        tags.album = TextOf(v2->album);
        TakePicture(v2, &tags);
      }
      // ID3v1 replaces all three fields, album included, and only when ID3v2 gave neither title
      // nor artist.
      if (v1 && tags.title.empty() && tags.artist.empty()) {
        tags.title = Latin1Field(v1->title, sizeof v1->title);
        tags.artist = Latin1Field(v1->artist, sizeof v1->artist);
        tags.album = Latin1Field(v1->album, sizeof v1->album);
      }
    }
    mpg123_close(handle);
  }
  mpg123_delete(handle);
  return tags;
}

std::string SongName(const SongTags &tags, const std::string &fileName) {
  if (!tags.title.empty())
    return tags.artist.empty() ? tags.title : tags.title + " \u2013 " + tags.artist;
  std::string name = fileName;
  size_t dot = name.rfind('.');
  // Only a three-letter extension after a dot that is not the first character is dropped:
  // "song.mp3" gives "song", while "song.flac" and ".mp3" stay whole.
  if (dot != std::string::npos && dot > 0 && dot + 4 == name.size())
    name.erase(dot);
  return name;
}

std::string PhoneFileName(const std::string &phonePath) {
  // With no backslash, npos + 1 wraps to 0 and the whole path is returned.
  return phonePath.substr(phonePath.find_last_of('\\') + 1);
}

std::string SaveCover(const SongTags &tags, const std::string &folder, std::string *why) {
  if (tags.cover.empty())
    return "";
  if (folder.empty() || !MakeFolders(folder)) {
    *why = "cannot make the folder " + folder;
    return "";
  }
  char name[40];
  std::snprintf(name, sizeof name, "/%016llx.%s", Fingerprint(tags.cover),
                tags.coverType == "image/png" ? "png" : "jpg");
  std::string path = folder + name;
  struct stat info;
  // lstat does not follow a link; a regular file of the same size under this hash name is taken as
  // the same cover and reused.
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      (size_t)info.st_size == tags.cover.size())
    return path;
  // Written whole under another name first: a reader never sees half a picture.
  std::string part = path + ".part";
  // A part file left by an earlier failed write is removed, so that O_EXCL can create it afresh.
  unlink(part.c_str());
  int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, tags.cover);
  if (fd >= 0)
    ok = close(fd) == 0 && ok;
  if (!ok || rename(part.c_str(), path.c_str()) != 0) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    unlink(part.c_str());
    return "";
  }
  return path;
}

std::string CoverFolder() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  // Only absolute paths are used; with neither variable usable, the empty result makes SaveCover
  // report that it cannot make the folder.
  if (cache && cache[0] == '/')
    return std::string(cache) + "/lyrnix/covers";
  const char *home = std::getenv("HOME");
  if (!home || home[0] != '/')
    return "";
  return std::string(home) + "/.cache/lyrnix/covers";
}

} // namespace runtime
