// The tables of label meanings and of keys stand once in the code; README,
// the manual page and the web page carry copies of them that must not drift,
// and the key table must say what the keymap does.
#include "runtime/labels.h"

#include "runtime/keypad.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

struct CopyCase {
  const char *file; // under the source tree
  const char *begin, *end;
  std::string (*render)();
};

void PrintTo(const CopyCase &c, std::ostream *out) { *out << c.file << " at " << c.begin; }

// What stands between the line holding `begin` and the line holding `end`.
std::string Between(const std::string &file, const char *begin, const char *end) {
  std::ifstream in(std::string(LYRNIX_SOURCE_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  size_t from = all.find(begin), to = all.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from)
    return "<no table marked in " + file + ">";
  from = all.find('\n', from) + 1;
  to = all.rfind('\n', to) + 1;
  return all.substr(from, to - from);
}

class DocumentCopies : public testing::TestWithParam<CopyCase> {};

// On a difference, the expected text is printed whole: paste it in.
TEST_P(DocumentCopies, AreTheTableAsRendered) {
  const CopyCase &c = GetParam();
  EXPECT_EQ(Between(c.file, c.begin, c.end), c.render());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentCopies,
    testing::Values(
        CopyCase{"README.md", "<!-- labels:", "<!-- end of labels", runtime::LabelsMarkdown},
        CopyCase{"docs/lyrnix.1.in", ".\\\" labels:", ".\\\" end of labels", runtime::LabelsRoff},
        CopyCase{"web/index.html", "<!-- labels:", "<!-- end of labels", runtime::LabelsHtml},
        CopyCase{"README.md", "<!-- keys:", "<!-- end of keys", runtime::KeysMarkdown},
        CopyCase{"docs/lyrnix.1.in", ".\\\" keys:", ".\\\" end of keys", runtime::KeysRoff},
        CopyCase{"web/index.html", "<!-- keys:", "<!-- end of keys", runtime::KeysHtml}));

TEST(LabelTable, RendersEscapesForEachFormat) {
  std::string roff = runtime::LabelsRoff(), html = runtime::LabelsHtml();
  EXPECT_NE(roff.find("soft key|0:\\(rs|T{\nopen drive 0:\nT}\n"), std::string::npos);
  EXPECT_NE(roff.find("main menu|Hlasit\\[u011B]|"), std::string::npos);
  EXPECT_NE(roff.find("browser|\\[u2026] a dal\\[u0161]\\[u00ED]ch #|"), std::string::npos);
  EXPECT_NE(roff.find("browser|\\&..|T{\nup a folder\nT}\n"), std::string::npos);
  EXPECT_NE(roff.find("T{\n\\&... and # more"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>browser</td><td>..</td><td>up a folder</td></tr>\n"),
            std::string::npos);
  std::string keys = runtime::KeysRoff();
  EXPECT_NE(
      keys.find("T{\nvol\\-up, vol\\-down\nT}|+ \\- PgUp PgDn|T{\nvolume\nT}|T{\n\\[u2014]\nT}\n"),
      std::string::npos);
}

// Each keyboard key a row names presses a phone key of that row, each of the
// row's phone keys has one, and every phone key the keymap reaches is in
// exactly one row.
TEST(KeyTable, SaysWhatTheKeymapDoes) {
  std::map<int, const char *> rowOf;
  for (int i = 0; i < runtime::kKeyRowCount; i++) {
    const runtime::KeyRow &row = runtime::kKeyRows[i];
    std::set<int> codes(row.codes.begin(), row.codes.end()), reached;
    for (int code : row.codes)
      EXPECT_TRUE(rowOf.emplace(code, row.phone).second) << row.phone << " repeats " << code;
    for (const char *name : row.names) {
      int code = runtime::KeyOfKeyboard(name);
      EXPECT_TRUE(codes.count(code)) << row.phone << ": " << name << " presses " << code;
      reached.insert(code);
    }
    EXPECT_EQ(reached, codes) << row.phone;
  }
  for (const std::string &name : runtime::KeyboardNames())
    EXPECT_TRUE(rowOf.count(runtime::KeyOfKeyboard(name))) << name << " has no row";
}

} // namespace
