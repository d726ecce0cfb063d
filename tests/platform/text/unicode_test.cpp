#include "platform/text/unicode.h"

#include <gtest/gtest.h>

namespace vt::text {
namespace {

TEST(UnicodeTest, LettersOfEveryScriptWithTheirMarks) {
  for (char32_t cp : {U'A', U'z', U'é', U'Ü', U'ß', U'Ж', U'я', U'Ω', U'ά', U'ř', U'Ž', U'ا', U'א',
                      U'日', U'한', U'क', U'ก'})
    EXPECT_TRUE(IsLetter(cp)) << std::hex << static_cast<unsigned>(cp);
  // Combining marks complete the letter before them: an accent written apart, Indic vowel signs.
  EXPECT_TRUE(IsLetter(0x0301));
  EXPECT_TRUE(IsLetter(0x093F));
  for (char32_t cp : {U'0', U'9', U' ', U'-', U'_', U'€', U'©', U'«', U'¿', U'\u00A0', U'\u2014',
                      U'\u3002', char32_t{0xFFFD}, char32_t{0x1F600}, char32_t{0x110000}})
    EXPECT_FALSE(IsLetter(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(UnicodeTest, NumbersOfEveryScriptAreNoLetters) {
  for (char32_t cp : {U'0', U'7', U'٣', U'५', U'Ⅻ', U'½', U'²'}) {
    EXPECT_TRUE(IsNumber(cp)) << std::hex << static_cast<unsigned>(cp);
    EXPECT_FALSE(IsLetter(cp));
    EXPECT_TRUE(IsLetterOrNumber(cp));
  }
  EXPECT_FALSE(IsNumber(U'a'));
  EXPECT_FALSE(IsNumber(U'.'));
}

TEST(UnicodeTest, SimpleLowerCaseOfEveryScript) {
  EXPECT_EQ(SimpleLower(U'A'), U'a');
  EXPECT_EQ(SimpleLower(U'a'), U'a');
  EXPECT_EQ(SimpleLower(U'Ü'), U'ü');
  EXPECT_EQ(SimpleLower(U'Ж'), U'ж');
  EXPECT_EQ(SimpleLower(U'Ё'), U'ё');
  EXPECT_EQ(SimpleLower(U'Ω'), U'ω');
  EXPECT_EQ(SimpleLower(U'Ά'), U'ά');
  // Runs where capital and small letters alternate: only the capitals move.
  EXPECT_EQ(SimpleLower(U'Ř'), U'ř');
  EXPECT_EQ(SimpleLower(U'ř'), U'ř');
  EXPECT_EQ(SimpleLower(U'Ž'), U'ž');
  EXPECT_EQ(SimpleLower(U'ž'), U'ž');
  EXPECT_EQ(SimpleLower(U'Ѣ'), U'ѣ');
  // One code point to one: the capital I with a dot gives the plain small i.
  EXPECT_EQ(SimpleLower(U'İ'), U'i');
  EXPECT_EQ(SimpleLower(U'ß'), U'ß');
  EXPECT_EQ(SimpleLower(U'ẞ'), U'ß');
  EXPECT_EQ(SimpleLower(char32_t{0x10400}), char32_t{0x10428});  // Deseret
  EXPECT_EQ(SimpleLower(U'日'), U'日');
  EXPECT_EQ(SimpleLower(U'1'), U'1');
}

}  // namespace
}  // namespace vt::text
