/*
 * Decides which pieces of page text become index words, and the key under which a word is stored.
 * NormalizeWord checks the length, trims one character at each end, requires letters only and
 * drops stop words; WordKey lowers only non-ASCII letters.
 */
#include "search/WordRules.h"

#include <array>

#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace vt {

bool IsWordChar(char32_t c) {
  return text::IsLetter(c);
}

bool IsStopWord(std::string_view word) {
  static constexpr std::array<std::string_view, 9> kStopWords = {"with", "the", "or",  "of", "it",
                                                                 "and",  "for", "not", "all"};
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view stop : kStopWords)
    if (lower == stop) return true;
  return false;
}

std::string NormalizeWord(std::string_view word) {
  std::u32string w = text::DecodeUtf8Text(word);
  // The length is counted in characters before trimming: "(ok)" has 4 and passes, while "ab" is
  // rejected.
  if (w.size() < 3 || w.size() > 35) return {};
  // Only one character goes from each end, so "((ab))" keeps "(ab)" and fails the check below.
  if (!IsWordChar(w.front())) w.erase(0, 1);
  if (!w.empty() && !IsWordChar(w.back())) w.pop_back();
  for (char32_t c : w)
    if (!IsWordChar(c)) return {};
  std::string out = text::EncodeUtf8Text(w);
  // Every stop word has at most four characters, so longer words skip the list.
  if (w.size() <= 4 && IsStopWord(out)) return {};
  return out;
}

std::string WordKey(std::string_view word) {
  std::string key;
  key.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> cp = text::DecodeUtf8(word, i);
    if (!cp) {
      key += word[i++];  // a stray byte is kept as it is
    } else if (*cp < 0x80) {
      // ASCII passes unchanged, since the database already ignores ASCII case.
      key.append(word.substr(start, i - start));
    } else {
      text::AppendUtf8(text::SimpleLower(*cp), key);
    }
  }
  return key;
}

}  // namespace vt
