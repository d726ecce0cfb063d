#pragma once
// The tables of the full-text index, beside the program's own tables (which they never change):
//   FT_DOCS     one row per indexed page (Kind 0, RefID = URL.ID) or snippet (Kind 1,
//               RefID = SNIPPETS.ID): host, title, address, description and keywords, and the
//               text compressed (vt_deflate);
//   FT_CONTENT  the same rows with the text readable, which the index reads its text from;
//   FT_INDEX    the FTS5 index over Title, Url, Meta and Body (words tokenizer, accents and
//               letter case ignored), external content FT_CONTENT;
//   FT_PENDING  what is still to be (re)indexed: snippets land here from triggers on SNIPPETS
//               whenever one is added, changed or deleted; an existing database lands here whole
//               when it gains the index.
#include <cstdint>
#include <string>
#include <vector>

namespace vt::ado {
class Connection;
}

namespace vt::storage {

inline constexpr int kFullTextPage = 0;
inline constexpr int kFullTextSnippet = 1;

// Creates what is missing of the tables above on `db` (inside the caller's transaction). When the
// index is new, every recorded page and every snippet is queued for indexing. Appends what it did
// to `actions`.
void EnsureFullTextSchema(ado::Connection& db, std::vector<std::string>& actions);

// Removes from the index and from FT_DOCS the documents that `where` (an SQL condition over
// FT_DOCS's columns) selects, and forgets them in FT_PENDING. Answers how many were removed.
int64_t RemoveFullTextDocs(ado::Connection& db, const std::string& where);

// True when `db` has the full-text tables.
bool HasFullTextSchema(ado::Connection& db);

}  // namespace vt::storage
