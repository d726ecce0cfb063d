// The full-text index on a real database: pages of several scripts, ranking, filters, the marked
// line, snippets kept indexed through their queue, hostile queries, and an existing database
// gaining the index without any stored row changing.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/ado/ado.h"
#include "search/FullText.h"
#include "storage/FullTextSchema.h"
#include "storage/install.h"
#include "storage/schema.h"
#include "test_program.h"

namespace vt {
namespace {

using testing::TestProgram;

// Each test gets a fresh TestProgram, and every helper below works on that program's session
// connection, so pages, snippets and index rows never carry over from one test to the next.
class FullTextTest : public ::testing::Test {
 protected:
  ado::Connection& Db() { return *program.Session().Connection; }

  // Writes the URL row that search results draw their title, address and date from, then indexes
  // the text under the same id. The ranking test expects a hit's date to equal the last_visit
  // given here.
  void Page(int id, const std::string& url, const std::string& title, const std::string& text,
            const std::string& last_visit = "2024-06-01 10:00:00") {
    Db().Execute("INSERT INTO URL (ID, URL, Title, Domain, DateLastVisit) VALUES (" +
                 std::to_string(id) + ", " + ado::QuotedStr(url) + ", " + ado::QuotedStr(title) +
                 ", " + ado::QuotedStr(HostOf(url)) + ", " + ado::QuotedStr(last_visit) + ")");
    IndexFullTextPage(Db(), {id, url, title, "", "", text});
  }
  static std::string HostOf(const std::string& url) {
    auto start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
  }

  // The titles found, best first.
  std::string Titles(const std::string& query) {
    // Keeps the engine's order and returns at most 20 titles joined by ", ". An empty string means
    // no hit, and the tests use it to assert that nothing was found.
    std::string out;
    for (const auto& h : SearchFullText(Db(), query, 20))
      out += (out.empty() ? "" : ", ") + h.title;
    return out;
  }

  // The same, in title order (for results whose rank the test does not decide).
  std::string SortedTitles(const std::string& query) {
    std::vector<std::string> titles;
    for (const auto& h : SearchFullText(Db(), query, 20)) titles.push_back(h.title);
    std::sort(titles.begin(), titles.end());
    std::string out;
    for (const auto& t : titles) out += (out.empty() ? "" : ", ") + t;
    return out;
  }

  // Runs the FTS5 'integrity-check' command, which raises an error if the index disagrees with its
  // content, so any drift left by the test fails here.
  void CheckIndexSound() {
    EXPECT_NO_THROW(
        Db().Execute("INSERT INTO FT_INDEX (FT_INDEX, rank) VALUES ('integrity-check', 1)"));
  }

  TestProgram program;
};

// Covers case and accent folding in several scripts. "STRASSE" finds "Straße", and the Greek
// queries match with or without tonos. The quoted phrase matches only in the text's word order,
// and "prilis*" is a prefix query.
TEST_F(FullTextTest, PagesOfEveryScriptAreFoundIgnoringCaseAndAccents) {
  Page(1, "https://de.example/m", "München", "Die Straße in München ist schön und grün.");
  Page(2, "https://gr.example/a", "Αθήνα", "Η Αθήνα είναι η πρωτεύουσα της Ελλάδας.");
  Page(3, "https://ru.example/m", "Москва", "Москва — столица России.");
  Page(4, "https://cz.example/p", "Kůň", "Příliš žluťoučký kůň úpěl ďábelské ódy.");
  Page(5, "https://jp.example/t", "東京", "東京都は日本の首都です。");
  Page(6, "https://zh.example/b", "北京", "北京是中华人民共和国的首都。");

  EXPECT_EQ(Titles("MUNCHEN"), "München");
  EXPECT_EQ(Titles("schon grun"), "München");
  EXPECT_EQ(Titles("STRASSE"), "München");
  EXPECT_EQ(Titles("αθηνα"), "Αθήνα");
  EXPECT_EQ(Titles("ΕΛΛΆΔΑΣ"), "Αθήνα");
  EXPECT_EQ(Titles("ελλαδας"), "Αθήνα");
  EXPECT_EQ(Titles("москва столица"), "Москва");
  EXPECT_EQ(Titles("zlutoucky kun"), "Kůň");
  EXPECT_EQ(Titles("\"zluťoučký kůň úpěl\""), "Kůň");
  EXPECT_EQ(Titles("\"kůň zluťoučký\""), "");
  EXPECT_EQ(Titles("prilis*"), "Kůň");
  // Han and kana are found by any run of characters, one character included.
  EXPECT_EQ(SortedTitles("首都"), "北京, 東京");
  EXPECT_EQ(Titles("日本の首都"), "東京");
  EXPECT_EQ(SortedTitles("京"), "北京, 東京");
  EXPECT_EQ(Titles("人民共和国"), "北京");
  // The text has の between 日本 and 首都, so this run does not occur in it and nothing is found.
  EXPECT_EQ(Titles("日本首都"), "");
  const auto hits = SearchFullText(Db(), "日本の首都", 20);
  ASSERT_EQ(hits.size(), 1u);
  // The marked line keeps the surrounding text and wraps only the matched run in kMatchStart and
  // kMatchEnd.
  EXPECT_EQ(hits[0].line,
            "東京都は" + std::string(kMatchStart) + "日本の首都" + kMatchEnd + "です。");
  CheckIndexSound();
}

// "kettle*" ranks the title match first, then Notes with three occurrences ahead of Tea with one.
// Without the star "kettles" is a different word. site: matches whole host labels, so "ample.com"
// matches nothing, while domain: takes one exact host. before: and after: are checked against
// DateLastVisit. Notes, visited on 2023-01-05, is not after that day.
TEST_F(FullTextTest, ResultsAreRankedTitleFirstAndFilteredByOperators) {
  Page(1, "https://shop.example.com/kettles", "Kettles", "Buy a good one here.");
  Page(2, "https://blog.example.org/notes", "Notes",
       "A kettle, another kettle and a third kettle boil water.", "2023-01-05 08:00:00");
  Page(3, "https://www.example.com/tea", "Tea", "Green tea wants a kettle and cold milk.",
       "2024-03-10 09:30:00");

  EXPECT_EQ(Titles("kettle*"), "Kettles, Notes, Tea");
  EXPECT_EQ(Titles("kettle"), "Notes, Tea");
  EXPECT_EQ(Titles("kettle -milk"), "Notes");
  EXPECT_EQ(Titles("kettle* site:example.com"), "Kettles, Tea");
  EXPECT_EQ(Titles("kettle* domain:shop.example.com"), "Kettles");
  EXPECT_EQ(Titles("kettle* site:ample.com"), "");
  EXPECT_EQ(Titles("title:tea"), "Tea");
  EXPECT_EQ(SortedTitles("milk OR boil"), "Notes, Tea");
  EXPECT_EQ(Titles("kettle before:2024"), "Notes");
  EXPECT_EQ(Titles("kettle after:2023-01-05"), "Tea");
  EXPECT_EQ(Titles("kettle in:snippets"), "");
  EXPECT_EQ(Titles("site:example.org"), "Notes");

  // Both query words are marked in the line, and the hit carries the page's address, URL id and
  // last visit, with snippet false.
  const auto hits = SearchFullText(Db(), "green milk", 20);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].line, std::string(kMatchStart) + "Green" + kMatchEnd +
                              " tea wants a kettle and cold " + kMatchStart + "milk" + kMatchEnd +
                              ".");
  EXPECT_EQ(hits[0].url, "https://www.example.com/tea");
  EXPECT_EQ(hits[0].url_id, 3);
  EXPECT_EQ(hits[0].date, "2024-03-10 09:30:00");
  EXPECT_FALSE(hits[0].snippet);
}

// Indexing the same id a second time leaves one FT_DOCS row whose text is the new one, so the old
// words stop matching.
TEST_F(FullTextTest, IndexingAPageAgainReplacesItsText) {
  Page(1, "https://a.example/", "A", "alpha words");
  IndexFullTextPage(Db(), {1, "https://a.example/", "A", "", "", "beta words"});
  EXPECT_EQ(Titles("alpha"), "");
  EXPECT_EQ(Titles("beta"), "A");
  EXPECT_EQ(program.Scalar("SELECT count(*) FROM FT_DOCS"), 1);
  CheckIndexSound();
}

// Inserting the snippet queues it, and the one queued entry is indexed by the call below. The text
// is taken from the HTML without its tags, so "scones" in <b> is found, while the script's
// "hidden" is not.
TEST_F(FullTextTest, SnippetsFollowTheirSavesEditsAndDeletes) {
  Db().Execute(
      "INSERT INTO SNIPPETS (ID, Name, Snippet, Domain) VALUES (7, 'Recipe', '<html><body><p>Bake "
      "the <b>scones</b> for ten minutes</p><script>var hidden = 1;</script></body></html>', "
      "'cook.example')");
  EXPECT_EQ(PendingFullTextCount(Db()), 1);
  EXPECT_EQ(IndexPendingFullText(Db(), 1000), 0);
  auto hits = SearchFullText(Db(), "scones", 20);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].snippet);
  EXPECT_EQ(hits[0].snippet_id, 7);
  EXPECT_EQ(hits[0].title, "Recipe");
  EXPECT_EQ(Titles("hidden"), "");
  EXPECT_EQ(Titles("scones in:snippets site:cook.example"), "Recipe");
  EXPECT_EQ(Titles("scones in:pages"), "");

  // Renaming the snippet queues it again. Only after this run does title: see the new name.
  Db().Execute("UPDATE SNIPPETS SET Name = 'Tea scones' WHERE ID = 7");
  IndexPendingFullText(Db(), 1000);
  EXPECT_EQ(Titles("title:tea"), "Tea scones");

  // Deleting the snippet queues its removal, and this run takes its FT_DOCS row away and leaves
  // the queue empty.
  Db().Execute("DELETE FROM SNIPPETS WHERE ID = 7");
  IndexPendingFullText(Db(), 1000);
  EXPECT_EQ(Titles("scones"), "");
  EXPECT_EQ(program.Scalar("SELECT count(*) FROM FT_DOCS"), 0);
  EXPECT_EQ(PendingFullTextCount(Db()), 0);
  CheckIndexSound();
}

// Every query must either return results or throw std::invalid_argument, which carries a message
// for the user. Any other exception fails the test.
TEST_F(FullTextTest, HostileQueriesAnswerAMessageOrResultsNeverAnEngineError) {
  Page(1, "https://a.example/", "Near", "near the end of the table");
  const std::vector<std::string> queries = {"\"unbalanced",
                                            "NEAR(",
                                            "NEAR(near end)",
                                            "*",
                                            std::string(10000, 'x'),
                                            "'; DROP TABLE URL; --",
                                            "a:b:c",
                                            "(((",
                                            "\"\"\"",
                                            "^near",
                                            "near AND",
                                            "OR",
                                            "title:",
                                            "-",
                                            "\xE2\x80\x94",
                                            "x*y",
                                            "{Title}:near",
                                            "near -\"\"",
                                            "東*",
                                            "site:a.example -near"};
  for (const auto& q : queries) {
    try {
      SearchFullText(Db(), q, 20);
    } catch (const std::invalid_argument&) {
      // a message for the user
    } catch (const std::exception& e) {
      // Only the first 40 characters are printed, so the 10,000-character query does not flood the
      // log.
      ADD_FAILURE() << "query " << q.substr(0, 40) << ": " << e.what();
    }
  }
  // An engine NEAR group would match, since "near" and "end" are two tokens apart. The empty
  // result shows the query is not passed through as NEAR syntax.
  EXPECT_EQ(Titles("NEAR(near end)"), "");
  EXPECT_EQ(Titles("near the"), "Near");
  // The injected DROP TABLE left the URL table and its one row in place.
  EXPECT_EQ(program.Scalar("SELECT count(*) FROM URL"), 1);
}

// A database made before the index existed: it gains the index on the next install, every page
// and snippet queued; indexing them changes no row of the program's tables.
TEST_F(FullTextTest, AnExistingDatabaseGainsTheIndexWithoutAnyStoredRowChanging) {
  ado::Connection& db = Db();
  // Removes every full-text object, including the three snippet triggers, so the database looks
  // like one made before the index existed. The snippet inserted below is therefore not queued by
  // a trigger.
  db.Execute(
      "DROP TABLE FT_INDEX; DROP VIEW FT_CONTENT; DROP TABLE FT_DOCS; DROP TABLE FT_PENDING; "
      "DROP TRIGGER ft_snippet_insert; DROP TRIGGER ft_snippet_update; DROP TRIGGER "
      "ft_snippet_delete");
  db.Execute(
      "INSERT INTO URL (ID, URL, Title, Domain, Description, Keyword, Hits) VALUES (1, "
      "'https://old.example/', 'Old harbour', 'old.example', 'Boats and nets', 'fish', 4)");
  db.Execute("INSERT INTO SNIPPETS (ID, Name, Snippet) VALUES (2, 'Kept', '<p>lighthouse</p>')");
  // Serialises every table listed by storage::Tables(), row by row in first-column order, with
  // each value followed by "|" and each table ending in a newline. Equal dumps before and after
  // indexing show that no stored row changed.
  auto dump = [&] {
    std::string out;
    for (const auto& t : storage::Tables()) {
      auto st = db.PrepareOnce(std::string("SELECT * FROM [") + t.name + "] ORDER BY 1");
      while (st->Step())
        for (int i = 0; i < st->ColumnCount(); ++i) out += st->Column(i).AsString() + "|";
      out += "\n";
    }
    return out;
  };
  const std::string before = dump();
  const std::string path = program.AppDir() + storage::kDatabaseFileName;
  // The session's connection is closed for RepairDatabase to work on the file and reopened below
  // before indexing.
  program.Session().Connection->Close();
  storage::InstallResult result;
  storage::RepairDatabase(path, result);
  // The count of 2 is the one URL row plus the one snippet, both queued by the install.
  EXPECT_EQ(result.actions.back(),
            "Created the full-text index (2 pages and snippets are indexed when the bar starts)");
  db.Open();
  int calls = 0;
  // The test expects one progress call with done and total both 2, since the limit of 1000 covers
  // both queued entries.
  EXPECT_EQ(IndexPendingFullText(db, 1000,
                                 [&](std::int64_t done, std::int64_t total) {
                                   ++calls;
                                   EXPECT_EQ(total, 2);
                                   EXPECT_EQ(done, 2);
                                 }),
            0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Titles("boats"), "Old harbour");
  EXPECT_EQ(Titles("lighthouse"), "Kept");
  EXPECT_EQ(dump(), before);
  CheckIndexSound();
}

}  // namespace
}  // namespace vt
