#pragma once
// The start page: a page of the program's own, written into the program folder at each start,
// that says how to begin and lists the last pages visited and the last snippets saved. It is
// never recorded as a visit nor indexed.
#include <string>
#include <vector>

namespace vt::storage {

// File name of the start page inside the program folder.
inline constexpr char kStartPageName[] = "Vellumtrace-start.html";

struct StartPageEntry {
  std::string title;    // page title or snippet name (may be empty)
  std::string address;  // the page's address; empty for a snippet
  std::string when;     // "YYYY-MM-DD HH:MM:SS" or empty
};

// The page for these lists (each newest first), UTF-8. Every text is escaped.
std::string StartPageHtml(const std::vector<StartPageEntry>& pages,
                          const std::vector<StartPageEntry>& snippets);

// Reads the last `count` visited pages and saved snippets from the database in `app_dir` (none
// when it cannot be read), writes the page into `app_dir` in one step and answers its file: URL;
// "" when it could not be written.
std::string WriteStartPage(const std::string& app_dir, int count = 10);

// Whether `address` is the start page of the program folder in force.
bool IsStartPage(const std::string& address);

}  // namespace vt::storage
