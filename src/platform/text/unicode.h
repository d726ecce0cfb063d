#pragma once
// What kind of character a code point is, and its lower case, for every script. The tables are
// generated from the Unicode character database (gen_unicode.py). Pure functions; thread-safe.

namespace vt::text {

// True for the letters of every script and the combining marks that complete them (an accent
// written as a separate code point, the vowel signs of Indic scripts).
bool IsLetter(char32_t cp);
// True for the digits and other numbers of every script (0-9, Arabic-Indic digits, Ⅻ, ½ ...).
bool IsNumber(char32_t cp);
inline bool IsLetterOrNumber(char32_t cp) {
  return IsLetter(cp) || IsNumber(cp);
}

// The simple (one code point to one code point) lower case of `cp`; `cp` itself when it has none.
char32_t SimpleLower(char32_t cp);

}  // namespace vt::text
