#pragma once
// The full-text query language, turned into an FTS5 match expression and filters:
//   word word      every word must occur (letter case and accents ignored)
//   "a phrase"     the words in this order, side by side (a missing closing quote ends it at the
//                  end of the text)
//   word*          words beginning with "word"
//   -word -"a b"   pages without it
//   a OR b         either (OR in capitals, between two items)
//   site:host      domain:host   pages of the host and the hosts below it
//   title:word     title:"a phrase"   the word or phrase in the title
//   in:pages       in:snippets   only visited pages, only snippets
//   before:DATE    after:DATE    last visited (snippets: last changed) before / after the day,
//                  month or year (2024-05-31, 2024-05, 2024)
// Everything typed is taken literally: a word goes to the engine as a quoted string, so quotes,
// "*", ":", "-", parentheses, NEAR or SQL inside words never act as syntax. Pieces without a letter
// or digit are dropped.
#include <string>
#include <string_view>
#include <vector>

namespace vt {

enum class FullTextScope { All, Pages, Snippets };

struct FullTextQuery {
  std::string match;               // FTS5 expression; "" when there is nothing to search for
  std::vector<std::string> sites;  // hosts: a document of any of them passes
  FullTextScope scope = FullTextScope::All;
  std::string before;  // documents dated before this text ("2024-05-31"), "" for none
  std::string after;   // documents dated after every date beginning with this text
  std::string error;   // not empty: the query cannot run; a sentence for the status bar
};

// How many words and phrases one query may hold.
inline constexpr int kMaxQueryTerms = 64;

// Parses `text`. With `last_word_prefix` (typing), a last plain word not followed by a blank is
// matched as a prefix.
FullTextQuery ParseFullTextQuery(std::string_view text, bool last_word_prefix = false);

}  // namespace vt
