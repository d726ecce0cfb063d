// The full-text query language: what each form becomes, and that typed text never acts as engine
// syntax.
#include <gtest/gtest.h>

#include "search/FullTextQuery.h"

namespace vt {
namespace {

// Each word or phrase becomes a double-quoted literal joined by AND; a trailing * after the
// closing quote marks a prefix.
TEST(FullTextQuery, WordsPhrasesPrefixesAndExclusionsBecomeQuotedLiterals) {
  EXPECT_EQ(ParseFullTextQuery("tea cake").match, "\"tea\" AND \"cake\"");
  EXPECT_EQ(ParseFullTextQuery("\"green tea\" cake*").match, "\"green tea\" AND \"cake\"*");
  // OR joins the terms beside it and is grouped in parentheses before the AND.
  EXPECT_EQ(ParseFullTextQuery("tea OR coffee cake").match, "(\"tea\" OR \"coffee\") AND \"cake\"");
  // The positive terms are wrapped in parentheses, and each excluded term follows as NOT.
  EXPECT_EQ(ParseFullTextQuery("tea -milk -\"black tea\"").match,
            "(\"tea\") NOT \"milk\" NOT \"black tea\"");
  // title: puts the {Title} column before its term.
  EXPECT_EQ(ParseFullTextQuery("title:\"green tea\" title:cake").match,
            "{Title} : \"green tea\" AND {Title} : \"cake\"");
}

// While typing, the last word becomes a prefix unless it is followed by a space, sits inside
// quotes or is excluded.
TEST(FullTextQuery, TheLastWordIsAPrefixOnlyWhileTyping) {
  EXPECT_EQ(ParseFullTextQuery("green te", true).match, "\"green\" AND \"te\"*");
  EXPECT_EQ(ParseFullTextQuery("green te ", true).match, "\"green\" AND \"te\"");
  EXPECT_EQ(ParseFullTextQuery("green te", false).match, "\"green\" AND \"te\"");
  EXPECT_EQ(ParseFullTextQuery("\"green te\"", true).match, "\"green te\"");
  EXPECT_EQ(ParseFullTextQuery("tea -milk", true).match, "(\"tea\") NOT \"milk\"");
}

TEST(FullTextQuery, FiltersAreTakenOutOfTheMatch) {
  FullTextQuery q = ParseFullTextQuery(
      "tea site:https://Shop.Example.com/x domain:example.org in:snippets after:2024-05 "
      "before:2025");
  EXPECT_EQ(q.match, "\"tea\"");
  // site: and domain: both add to `sites`, with the host lowercased and the scheme and path
  // dropped.
  EXPECT_EQ(q.sites, (std::vector<std::string>{"shop.example.com", "example.org"}));
  EXPECT_EQ(q.scope, FullTextScope::Snippets);
  EXPECT_EQ(q.after, "2024-05");
  EXPECT_EQ(q.before, "2025");
  EXPECT_EQ(q.error, "");
  // A filter alone lists documents.
  q = ParseFullTextQuery("site:example.com");
  EXPECT_EQ(q.match, "");
  EXPECT_EQ(q.error, "");
}

TEST(FullTextQuery, HostileTextIsLiteralOrAnsweredWithAMessage) {
  // Engine syntax typed inside the box stays text.
  EXPECT_EQ(ParseFullTextQuery("NEAR(a b) AND x:y").match,
            "\"NEAR(a\" AND \"b)\" AND \"AND\" AND \"x:y\"");
  // Tokens with no letters vanish, and punctuation inside a word stays part of the literal.
  EXPECT_EQ(ParseFullTextQuery("'; DROP TABLE URL; --").match,
            "\"DROP\" AND \"TABLE\" AND \"URL;\"");
  // A quote inside a word is doubled within the literal.
  EXPECT_EQ(ParseFullTextQuery("don\"t").match, "\"don\"\"t\"");
  // An unbalanced quote runs to the end of the text.
  EXPECT_EQ(ParseFullTextQuery("\"green tea").match, "\"green tea\"");
  EXPECT_EQ(ParseFullTextQuery("\"").error, "Type a word to search for.");
  EXPECT_EQ(ParseFullTextQuery("*").error, "Type a word to search for.");
  // Only operators and stars remain, so there is no word to search for.
  EXPECT_EQ(ParseFullTextQuery("  - OR ** ").error, "Type a word to search for.");
  EXPECT_EQ(ParseFullTextQuery("-milk").error,
            "Add a word to search for: a query cannot only exclude words.");
  EXPECT_EQ(ParseFullTextQuery("tea before:yesterday").error,
            "before: needs a date such as before:2024-05-31, before:2024-05 or before:2024.");
  EXPECT_EQ(ParseFullTextQuery("tea after:2024-13-01").error.substr(0, 18), "after: needs a dat");
  EXPECT_EQ(ParseFullTextQuery("in:mail").error, "in: takes pages or snippets.");
  EXPECT_EQ(ParseFullTextQuery("site:/").error, "site: needs a host, such as site:example.com.");
  EXPECT_EQ(ParseFullTextQuery("-site:example.com tea").error,
            "\"-site:\" cannot exclude; leave out the \"-\".");

  std::string many;
  for (int i = 0; i < 5000; ++i) many += "w ";
  // 5000 words exceed the 64-word limit, while one word of 10000 characters is still accepted.
  EXPECT_EQ(ParseFullTextQuery(many).error, "The query has more than 64 words; search for fewer.");
  const std::string long_word(10000, 'a');
  EXPECT_EQ(ParseFullTextQuery(long_word).match, "\"" + long_word + "\"");
}

}  // namespace
}  // namespace vt
