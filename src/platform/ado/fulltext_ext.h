#pragma once
// Full-text helpers that every connection carries, so that tables built on them work on any
// connection of the program:
//   - the tokenizer "words": FTS5's unicode61 (its arguments are passed on, e.g.
//     "remove_diacritics 2") for every script that separates words, and for runs of Han, kana and
//     Hangul, which do not, overlapping pairs of characters with each single character beside
//     them, so that a text of those scripts is found by any of its characters or runs;
//   - vt_deflate(text) -> blob and vt_inflate(blob) -> text: a text stored compressed (zlib) and
//     read back whole; NULL stays NULL.
// Registered by Connection::Open; RegisterFullTextExtensions does it for a raw handle.
#include <string>
#include <string_view>

struct sqlite3;

namespace vt::ado {

inline constexpr const char* kWordsTokenizer = "words";

// Throws AdoError when the engine has no FTS5.
void RegisterFullTextExtensions(sqlite3* db);

// The compressed form used by vt_deflate, and back. Inflate throws std::runtime_error on bytes
// that are not such a form.
std::string DeflateText(std::string_view text);
std::string InflateText(std::string_view blob);

// True for the characters that the tokenizer cuts into pairs (Han, kana, Hangul).
bool IsCjkCodePoint(char32_t c);

}  // namespace vt::ado
