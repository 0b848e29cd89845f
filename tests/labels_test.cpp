// The table of label meanings stands once in the code; README, the manual
// page and the web page carry copies of it that must not drift.
#include "runtime/labels.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

struct CopyCase {
  const char *file; // under the source tree
  const char *begin, *end;
  std::string (*render)();
};

void PrintTo(const CopyCase &c, std::ostream *out) { *out << c.file; }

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

class LabelCopies : public testing::TestWithParam<CopyCase> {};

// On a difference, the expected text is printed whole: paste it in.
TEST_P(LabelCopies, AreTheTableAsRendered) {
  const CopyCase &c = GetParam();
  EXPECT_EQ(Between(c.file, c.begin, c.end), c.render());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, LabelCopies,
    testing::Values(
        CopyCase{"README.md", "<!-- labels:", "<!-- end of labels", frontend::LabelsMarkdown},
        CopyCase{"docs/lyrnix.1.in", ".\\\" labels:", ".\\\" end of labels", frontend::LabelsRoff},
        CopyCase{"web/index.html", "<!-- labels:", "<!-- end of labels", frontend::LabelsHtml}));

TEST(LabelTable, RendersEscapesForEachFormat) {
  std::string roff = frontend::LabelsRoff(), html = frontend::LabelsHtml();
  EXPECT_NE(roff.find("soft key|0:\\(rs|T{\nopen drive 0:\nT}\n"), std::string::npos);
  EXPECT_NE(roff.find("main menu|Hlasit\\[u011B]|"), std::string::npos);
  EXPECT_NE(roff.find("browser|\\[u2026] a dal\\[u0161]\\[u00ED]ch #|"), std::string::npos);
  EXPECT_NE(roff.find("browser|\\&..|T{\nup a folder\nT}\n"), std::string::npos);
  EXPECT_NE(roff.find("T{\n\\&... and # more"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>browser</td><td>..</td><td>up a folder</td></tr>\n"),
            std::string::npos);
}

} // namespace
