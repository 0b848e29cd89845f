// The one table of what the phone's Czech labels mean: the window's side
// panel reads it, and README, the manual page and the web page carry it as
// rendered here (a test compares them).
#pragma once

#include <string>

namespace frontend {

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

} // namespace frontend
