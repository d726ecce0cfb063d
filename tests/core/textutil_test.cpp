// Labels, host names and the character counting behind them.
#include "core/textutil.h"

#include <gtest/gtest.h>

#include <string>

namespace vt {
namespace {

// Colons, dollar signs and exclamation marks are removed, while commas, hyphens, full stops and
// slashes stay, as the third case shows.
TEST(CleanText, KeepsOnlyLabelCharacters) {
  EXPECT_EQ(CleanText("Price: $5!"), "Price 5");
  EXPECT_EQ(CleanText("!?;:()[]{}*&^%$#@"), "");
  EXPECT_EQ(CleanText("a, b - c. d/e"), "a, b - c. d/e");
}

TEST(CleanText, KeepsTheLettersAndNumbersOfEveryScript) {
  EXPECT_EQ(CleanText("«Привет, мир!»"), "Привет, мир");
  EXPECT_EQ(CleanText("Über uns"), "Über uns");
  EXPECT_EQ(CleanText("Καλημέρα κόσμε;"), "Καλημέρα κόσμε");
  EXPECT_EQ(CleanText("Příliš žluťoučký kůň"), "Příliš žluťoučký kůň");
  EXPECT_EQ(CleanText("café çðü ß"), "café çðü ß");
  EXPECT_EQ(CleanText("日本語のページ。"), "日本語のページ");
  EXPECT_EQ(CleanText("हिन्दी"), "हिन्दी");  // vowel signs and virama stay with their letters
  // Combining accents written as separate code points are kept with their base letters.
  EXPECT_EQ(CleanText("e\u0301te\u0301"), "e\u0301te\u0301");  // accents written apart
  EXPECT_EQ(CleanText("٣ ½ Ⅻ"), "٣ ½ Ⅻ");
  // Symbols, punctuation and spaces of other scripts still go.
  EXPECT_EQ(CleanText("€ © — 。 \u00a0 😀"), "");
}

// Every run of line breaks, tabs, form feeds and spaces becomes one space, and leading and
// trailing white space is trimmed.
TEST(CleanText, FoldsLineBreaksAndWhiteSpaceRuns) {
  EXPECT_EQ(CleanText("one\r\n     two"), "one two");
  EXPECT_EQ(CleanText("a\t\t\fb\n\nc\rd"), "a b c d");
  EXPECT_EQ(CleanText("  \r\n lead and trail \t "), "lead and trail");
  // A removed character between two spaces leaves both spaces.
  EXPECT_EQ(CleanText("a ! b"), "a  b");
  EXPECT_EQ(CleanText(""), "");
}

// 240 x's, ten exclamation marks and four y's make 254 characters. Cutting at 250 leaves the x's
// and the marks, so the y's never appear and cleaning then drops the marks. The limit counts
// characters, not bytes: 300 two-byte é's are cut to 250 characters, which is 500 bytes.
TEST(CleanText, CutsAt250CharactersBeforeCleaning) {
  std::string text(240, 'x');
  text += "!!!!!!!!!!yyyy";  // characters 241 to 254
  EXPECT_EQ(CleanText(text), std::string(240, 'x'));
  std::string accented;
  for (int i = 0; i < 300; ++i) accented += "\u00e9";
  std::string cleaned = CleanText(accented);
  EXPECT_EQ(CharCount(cleaned), 250u);
  EXPECT_EQ(cleaned.size(), 500u);
}

// The limit counts as reached when the text is at least that long. "one two" has seven characters,
// so a limit of 7 cuts at its last space and a limit of 8 does not. A single word with no space to
// cut at stays whole.
TEST(ShortenText, CutsAtTheLastSpaceOnceTheLimitIsReached) {
  EXPECT_EQ(ShortenText("alpha beta gamma delta", 12), "alpha beta");
  EXPECT_EQ(ShortenText("one two", 7), "one");
  EXPECT_EQ(ShortenText("one two", 8), "one two");
  std::string word(40, 'w');
  EXPECT_EQ(ShortenText(word, 20), word);
  EXPECT_EQ(ShortenText("short", 20), "short");
}

// A leading space and spaces inside single or double quotes are not cut points. A carriage return
// cuts the text whatever the limit.
TEST(ShortenText, IgnoresLeadingAndQuotedSpaces) {
  EXPECT_EQ(ShortenText(" abcdefghij", 5), " abcdefghij");
  EXPECT_EQ(ShortenText("say \"a b c d\" now", 8), "say");
  EXPECT_EQ(ShortenText("'a b c d e f' x", 8), "'a b c d e f'");
  EXPECT_EQ(ShortenText("'a b c d e f'", 8), "'a b c d e f'");
  EXPECT_EQ(ShortenText("line one\rline two", 50), "line one");
}

TEST(ShortenText, CountsCharactersNotBytes) {
  // Eleven characters, sixteen bytes: not long enough for a limit of 12.
  EXPECT_EQ(ShortenText("\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9", 12),
            "\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(ShortenText("\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9", 11),
            "\u00e9\u00e9\u00e9\u00e9\u00e9");
}

// Scheme, port, path and query are dropped, and backslashes separate like slashes. Addresses
// without a host give an empty string.
TEST(HostOfUrl, GivesTheHostAlone) {
  EXPECT_EQ(HostOfUrl("http://www.example.org:8080/path/page.html?q=1"), "www.example.org");
  EXPECT_EQ(HostOfUrl("https://example.org"), "example.org");
  EXPECT_EQ(HostOfUrl("http:\\\\server\\share\\x"), "server");
  EXPECT_EQ(HostOfUrl("about:blank"), "");
  EXPECT_EQ(HostOfUrl("file:///home/u/a.html"), "");
}

// A stray byte counts as one character and FirstChars keeps it, but CleanText drops it.
TEST(Utf8, InvalidBytesCountAsOneCharacterAndAreKept) {
  std::string bad = "ab\xff\xc3";
  EXPECT_EQ(CharCount(bad), 4u);
  EXPECT_EQ(FirstChars(bad, 3), "ab\xff");
  EXPECT_EQ(CleanText(bad), "ab");
}

}  // namespace
}  // namespace vt
