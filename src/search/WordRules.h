#pragma once
// The rules that decide which pieces of page text become index words. Plain functions without
// state; text is UTF-8 and lengths count Unicode characters.
#include <string>
#include <string_view>

namespace vt {

// Characters that may make up an index word: the letters of every script, with their combining
// marks. Digits and other numbers, punctuation and symbols are not word characters.
bool IsWordChar(char32_t c);

// True for the nine words too common to index ("with", "the", "or", "of", "it", "and", "for",
// "not", "all"), compared in ASCII lower case.
bool IsStopWord(std::string_view word);

// The index form of one piece of text, or "" when the piece is not indexed:
// 3 to 35 characters; one leading and one trailing non-word character are dropped; everything
// left must be word characters; a stop word is rejected. The letter case is kept. The length is
// checked before the ends are dropped, so "(ok)" gives "ok".
std::string NormalizeWord(std::string_view word);

// The form in which a word is stored in WORDS and looked up there. The database compares ASCII
// letters without regard to case but every other character exactly, so the key keeps ASCII
// letters as they are (a word keeps the case of its first occurrence, "Cat" stays "Cat") and
// turns every other letter into its simple lower case ("Über" gives "über", "ΑΘΗΝΑ" gives
// "αθηνα"): two spellings that differ only in case then find the same row. The stored words stay
// plain UTF-8 text.
std::string WordKey(std::string_view word);

}  // namespace vt
