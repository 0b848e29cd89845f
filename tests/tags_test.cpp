// A song's tags as the window names the song: read from tags other programs
// wrote (lame's ID3v2 with a JPEG, a hand-made ID3v2.3 with a PNG front
// cover, ID3v1 behind an APE tag), and the cover written to the user's cache.
#include "runtime/tags.h"
#include "support/test_phone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

std::string Fixture(const std::string &name) { return std::string(LYRNIX_FIXTURES) + "/" + name; }

struct TagCase {
  const char *file;
  const char *title, *artist, *album, *coverType;
  const char *name; // as the window shows it
};

const TagCase kCases[] = {
    {"tagged-cover.mp3", "Hidden One", "Lyrnix Band", "Fixture Album", "image/jpeg",
     "Hidden One \u2013 Lyrnix Band"},
    {"id3v2-big-picture.mp3", "Big Picture", "Lyrnix Tests", "", "image/png",
     "Big Picture \u2013 Lyrnix Tests"},
    {"short-1s.mp3", "", "", "", "", "short-1s"},
    {"not-audio.mp3", "", "", "", "", "not-audio"},
};

TEST(SongTags, ReadFromTagsOtherProgramsWrote) {
  for (const TagCase &c : kCases) {
    SCOPED_TRACE(c.file);
    runtime::SongTags tags = runtime::ReadSongTags(Fixture(c.file));
    EXPECT_EQ(tags.title, c.title);
    EXPECT_EQ(tags.artist, c.artist);
    EXPECT_EQ(tags.album, c.album);
    EXPECT_EQ(tags.coverType, c.coverType);
    EXPECT_EQ(tags.cover.empty(), std::string(c.coverType).empty());
    EXPECT_EQ(runtime::SongName(tags, c.file), c.name);
  }
}

TEST(SongTags, Id3v1WhereThereIsNoId3v2) {
  runtime::SongTags tags = runtime::ReadSongTags(Fixture("id3v1-ape.mp3"));
  EXPECT_FALSE(tags.title.empty());
  EXPECT_EQ(tags.title.find('\0'), std::string::npos);
  EXPECT_NE(tags.title.back(), ' ');
}

TEST(SongTags, CoverWrittenPrivatelyOnceByItsBytes) {
  support::TempDir dir;
  std::string folder = dir / "cache/lyrnix/covers";
  runtime::SongTags tags = runtime::ReadSongTags(Fixture("tagged-cover.mp3"));
  std::string why;
  std::string path = runtime::SaveCover(tags, folder, &why);
  ASSERT_FALSE(path.empty()) << why;
  EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(bytes, tags.cover);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(runtime::SaveCover(tags, folder, &why), path);
  // A song without a cover names none.
  EXPECT_EQ(runtime::SaveCover(runtime::SongTags(), folder, &why), "");
}

} // namespace
