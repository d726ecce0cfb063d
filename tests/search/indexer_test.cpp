/*
 * Tests TmyIndexer, which IndexText starts on the shown page's text with UrlID set. Each IndexStep
 * call then handles pairs of pieces within a time budget and writes WORDS and DICTIONARY rows,
 * committed when the step returns. The step after the last words marks the URL row Indexed,
 * reports "Words added: N" and returns false. The tests also check case folding, the rules a word
 * must pass, cancelling, replacing text, blank text, a WORDS table left in insert mode, and
 * database errors that cost only the words of the failing step.
 */
#include "search/Indexer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/ado/connection.h"
#include "platform/ado/query.h"
#include "platform/ado/table.h"
#include "search/SearchQueries.h"
#include "storage/datamodule.h"
#include "storage/urlRecords.h"
#include "test_program.h"

namespace vt {
namespace {

// program_ is declared before indexer_, so the session exists when indexer_ is built from it,
// because members are initialised in declaration order.
class IndexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page shown here gives IndexText its URL id. url_ is the address LookupUrl must report
    // after marking.
    url_ = program_.ShowPage("page.html", "<p>page</p>");
    // Most tests follow a text pair by pair: without a time budget every step handles exactly
    // two pieces.
    indexer_.SetStepBudget(std::chrono::microseconds(0));
  }

  std::int64_t Words() { return program_.Count("WORDS"); }
  std::int64_t Pairs() { return program_.Count("DICTIONARY"); }
  std::int64_t Indexed() { return program_.Scalar("SELECT COUNT(*) FROM URL WHERE Indexed = 1"); }
  std::string StoredWord(const std::string& word) {
    std::int64_t id = program_.Scalar("SELECT WordID FROM WORDS WHERE Word = '" + word + "'");
    // A WordID of 0 from Scalar is taken to mean no row, and the result is "".
    return id == 0 ? "" : word;
  }
  std::int64_t PairsOfPage() {
    return program_.Scalar("SELECT COUNT(*) FROM DICTIONARY WHERE UrlID = " +
                           std::to_string(indexer_.UrlID()));
  }

  // WORDS rows as another connection to the file sees them.
  std::int64_t CommittedWords() {
    ado::Connection other;
    other.SetConnectionString(DatabaseConnectionString(program_.AppDir()));
    other.Open();
    ado::Query query(&other);
    query.SetCommandText("SELECT COUNT(*) FROM WORDS");
    query.Open();
    return query.FieldAt(0).Value().AsInt64();
  }

  testing::TestProgram program_;
  TmyIndexer indexer_{&program_.Session()};
  std::string url_;
};

// Six pieces give three steps of two. "The", "on" and "the" add no row, so only cat, sat and mat
// are stored. The status names the count and the last stored word. The fourth step marks the page,
// and later steps return false and leave the status alone.
TEST_F(IndexerTest, SentenceTakesThreeTicksOfWordsAndIsMarkedOnTheFourth) {
  indexer_.IndexText("The cat sat on the mat\r\n", false);
  ASSERT_TRUE(indexer_.Indexing());
  ASSERT_GT(indexer_.UrlID(), 0);

  EXPECT_TRUE(indexer_.IndexStep());  // The, cat
  EXPECT_EQ(Words(), 1);
  EXPECT_EQ(CommittedWords(), 1);  // each step's rows are committed when the step returns
  EXPECT_EQ(program_.StatusText(), "Scanning words: 1 (cat)");
  EXPECT_TRUE(indexer_.IndexStep());  // sat, on
  EXPECT_EQ(Words(), 2);
  EXPECT_TRUE(indexer_.IndexStep());  // the, mat
  EXPECT_EQ(Words(), 3);
  EXPECT_EQ(program_.StatusText(), "Scanning words: 3 (mat)");
  EXPECT_EQ(Indexed(), 0);
  EXPECT_TRUE(indexer_.Indexing());

  EXPECT_FALSE(indexer_.IndexStep());  // marks the page
  EXPECT_FALSE(indexer_.Indexing());
  EXPECT_EQ(Indexed(), 1);
  EXPECT_EQ(program_.StatusText(), "Words added: 3");
  EXPECT_EQ(PairsOfPage(), 3);
  EXPECT_TRUE(LookupUrl(program_.Session(), url_));

  program_.SetStatusText("");
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(program_.StatusText(), "");
  EXPECT_EQ(Words(), 3);
}

// The third piece forms a step on its own and is stored even though no separator ends the text.
TEST_F(IndexerTest, FinalWordWithoutSeparatorIsIndexed) {
  indexer_.IndexText("alpha beta gamma", false);
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_EQ(StoredWord("gamma"), "gamma");
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(Indexed(), 1);
  EXPECT_EQ(program_.StatusText(), "Words added: 3");
}

// "cat", "Cat" and "CAT" share one row, which is still lower-case under BINARY comparison.
// WordsScanned counts all four pieces, and WordsAdded counts only new words.
TEST_F(IndexerTest, WordIsStoredOnceInTheCaseOfItsFirstOccurrence) {
  indexer_.IndexText("cat Cat CAT café", false);
  while (indexer_.Indexing()) indexer_.IndexStep();
  EXPECT_EQ(Words(), 2);
  EXPECT_EQ(Pairs(), 2);
  EXPECT_EQ(indexer_.WordsScanned(), 4);
  EXPECT_EQ(indexer_.WordsAdded(), 2);
  EXPECT_EQ(program_.Scalar("SELECT COUNT(*) FROM WORDS WHERE Word = 'cat' COLLATE BINARY"), 1);

  // Another page with the same word adds a pair but no word.
  program_.ShowPage("other.html", "<p>other</p>");
  // The second page's "Cat" adds a DICTIONARY pair to the existing word, so the status reports 0
  // words added.
  indexer_.IndexText("Cat", false);
  while (indexer_.Indexing()) indexer_.IndexStep();
  EXPECT_EQ(Words(), 2);
  EXPECT_EQ(Pairs(), 3);
  EXPECT_EQ(program_.StatusText(), "Words added: 0");
}

// Nine pieces give four rows matching the lower-case forms listed, although the first occurrences
// of these words are capitalised. FindWordId and ReadWordCandidates then find them whatever case
// is typed.
TEST_F(IndexerTest, WordsOfEveryScriptAreStoredOnceAndFoundInAnyCase) {
  indexer_.IndexText("Über über ÜBER Привет ПРИВЕТ Καλημέρα ΚΑΛΗΜΈΡΑ Příliš PŘÍLIŠ", false);
  while (indexer_.Indexing()) indexer_.IndexStep();
  EXPECT_EQ(indexer_.WordsScanned(), 9);
  EXPECT_EQ(program_.Scalar("SELECT COUNT(*) FROM WORDS WHERE Word IN ('über', 'привет', "
                            "'καλημέρα', 'příliš') COLLATE BINARY"),
            4);
  EXPECT_EQ(Words(), 4);
  EXPECT_EQ(Pairs(), 4);
  EXPECT_EQ(program_.StatusText(), "Words added: 4");

  // The search finds them whatever the case typed.
  ado::Table& words = *program_.Session().WORDS;
  // Requery reruns the table's query so that it holds the rows the steps wrote.
  words.Requery();
  const std::int32_t id = FindWordId(words, "привет");
  EXPECT_GT(id, 0);
  EXPECT_EQ(FindWordId(words, "ПрИвЕт"), id);
  EXPECT_GT(FindWordId(words, "ÜBER"), 0);
  std::vector<std::string> listed;
  ReadWordCandidates(words, "ΚΑΛ", 10, nullptr, [&](const std::string& w) { listed.push_back(w); });
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "καλημέρα");
}

TEST_F(IndexerTest, OnlyWordsThatPassTheRulesAreStored) {
  // Four rows result: "élan", "naïve", "ok" taken from "(ok)", and the 35 r's. The hyphenated and
  // apostrophe words, the ones with digits, "with" and the 36 q's add no row, so 35 letters is the
  // longest word kept.
  indexer_.IndexText("élan naïve x-ray don't 3D 2024 (ok) with " + std::string(36, 'q') + " " +
                         std::string(35, 'r') + "\r\n",
                     false);
  while (indexer_.Indexing()) indexer_.IndexStep();
  EXPECT_EQ(Words(), 4);
  EXPECT_EQ(StoredWord("élan"), "élan");
  EXPECT_EQ(StoredWord("naïve"), "naïve");
  EXPECT_EQ(StoredWord("ok"), "ok");
  EXPECT_EQ(StoredWord(std::string(35, 'r')), std::string(35, 'r'));
}

// Ticks of 250 ms in which a 2,600-word article is done. A sanitizer build runs the indexer many
// times slower, so that fewer words fit in a tick's budget.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFewTicks = 400;
#else
constexpr int kFewTicks = 40;
#endif

// A 2,600-word article, as the band's timer hands it over: with the default budget each step
// works through words until a few milliseconds are spent, so the page is done within a few ticks
// of 250 ms instead of one pair of words a tick.
TEST(IndexerBudget, ALongArticleIsIndexedWithinAFewTicks) {
  testing::TestProgram program;
  program.ShowPage("article.html", "<p>article</p>");
  TmyIndexer indexer(&program.Session());
  std::string text;
  for (int i = 0; i < 2600; ++i) {
    std::string word = "w";
    // Appends the base-26 digits of i, lowest first, and pads with 'a' until the word has four
    // letters. For example, 0 gives "waaa", 26 gives "waba" and 27 gives "wbba". Each i gives a
    // distinct word, so all 2,600 are new.
    for (int n = i; n > 0 || word.size() < 4; n /= 26) word += static_cast<char>('a' + n % 26);
    // Every twelfth word ends a line with "\r\n", as in text handed over from a page.
    text += word + (i % 12 == 11 ? "\r\n" : " ");
  }
  indexer.IndexText(text, false);
  int ticks = 0;
  // The 1,300-tick cap ends the loop even if the indexer never stops.
  while (indexer.Indexing() && ticks < 1300) {
    indexer.IndexStep();
    ++ticks;
  }
  EXPECT_FALSE(indexer.Indexing());
  EXPECT_EQ(program.Count("WORDS"), 2600);
  EXPECT_EQ(program.Count("DICTIONARY"), 2600);
  EXPECT_EQ(program.StatusText(), "Words added: 2600");
  EXPECT_LE(ticks, kFewTicks) << "at 250 ms a tick";  // two words a tick took 1,301
}

// The zero budget still lets one pair through. With ten seconds, the next step takes the three
// remaining words, and marking waits for the step after that.
TEST_F(IndexerTest, ABudgetedStepStopsAtAPairBoundaryAndTheNextGoesOn) {
  // However short the budget, a step handles one pair of pieces; a generous one takes the text.
  indexer_.IndexText("alpha bravo charlie delta echo", false);
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_EQ(indexer_.WordsScanned(), 2);
  indexer_.SetStepBudget(std::chrono::seconds(10));
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_EQ(indexer_.WordsScanned(), 5);
  EXPECT_EQ(Indexed(), 0) << "marked on the step after the last words";
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(Indexed(), 1);
}

// Cancelling before any step leaves the status untouched. After three steps, with 5 words scanned,
// cancelling reports it, stops further steps and leaves the page unmarked.
TEST_F(IndexerTest, CancellingStopsWithoutMarkingAndReportsOnlyAfterScannedWords) {
  program_.SetStatusText("before");
  indexer_.IndexText("alpha bravo charlie delta echo ok foxtrot golf", false);
  indexer_.CancelIndexing();
  EXPECT_EQ(program_.StatusText(), "before");

  indexer_.IndexText("alpha bravo charlie delta echo ok foxtrot golf", false);
  for (int tick = 0; tick < 3; ++tick) indexer_.IndexStep();
  EXPECT_EQ(indexer_.WordsScanned(), 5);
  indexer_.CancelIndexing();
  EXPECT_FALSE(indexer_.Indexing());
  EXPECT_EQ(program_.StatusText(), "Word indexer cancelled");
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(Words(), 5);
  EXPECT_EQ(Indexed(), 0);
}

// The second IndexText drops the rest of the first text, so charlie and delta are never stored,
// and the count restarts with the new text.
TEST_F(IndexerTest, NewTextReplacesTheOneInProgressWithoutMarkingIt) {
  indexer_.IndexText("alpha bravo charlie delta", false);
  indexer_.IndexStep();
  indexer_.IndexText("zulu", false);
  while (indexer_.Indexing()) indexer_.IndexStep();
  EXPECT_EQ(Words(), 3);  // alpha, bravo, zulu
  EXPECT_EQ(StoredWord("charlie"), "");
  EXPECT_EQ(program_.StatusText(), "Words added: 1");
}

// Text of blanks and line breaks never starts, so no step runs and the page is not recorded.
TEST_F(IndexerTest, BlankPageNeverStartsAndIsNeverMarked) {
  indexer_.IndexText(" \r\n\t \r\n", false);
  EXPECT_FALSE(indexer_.Indexing());
  for (int tick = 0; tick < 4; ++tick) EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(Indexed(), 0);
  EXPECT_EQ(Words(), 0);
  EXPECT_FALSE(LookupUrl(program_.Session(), url_));
}

// Both pieces are scanned, yet nothing is written while WORDS is in insert mode, and the state
// stays Insert. Cancelling the pending insert leaves both tables empty.
TEST_F(IndexerTest, TableLeftInInsertModeByAnotherOperationIsNotTouched) {
  ado::Table& words = *program_.Session().WORDS;
  words.Insert();
  indexer_.IndexText("alpha bravo", false);
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_EQ(indexer_.WordsScanned(), 2);
  EXPECT_EQ(words.State(), ado::DataSetState::Insert);
  words.Cancel();
  EXPECT_EQ(Words(), 0);
  EXPECT_EQ(Pairs(), 0);
}

// The trigger aborts every WORDS insert. The step reports the error with the message capitalised
// and a period added, and the step's words are lost. The later steps store charlie and delta, and
// the page is still marked.
TEST_F(IndexerTest, FailedWordIsReportedAndTheNextWordsAreStillIndexed) {
  // The database refuses new words for a while.
  program_.Session().Connection->Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON WORDS BEGIN SELECT RAISE(ABORT, 'no new words "
      "today'); "
      "END");
  indexer_.IndexText("alpha bravo charlie delta", false);
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_EQ(program_.StatusText(), "IndexWord ERROR : No new words today.");
  EXPECT_NE(program_.Session().WORDS->State(), ado::DataSetState::Insert);

  program_.Session().Connection->Execute("DROP TRIGGER refuse");
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(Words(), 2);  // charlie, delta
  EXPECT_EQ(Indexed(), 1);
}

// With DICTIONARY closed, each word reports an error, but its WORDS row is still written and the
// page is marked.
TEST_F(IndexerTest, ClosedTablesAreReportedPerWordWhileTheTextGoesOn) {
  program_.Session().DICTIONARY->Close();
  indexer_.IndexText("alpha bravo", false);
  EXPECT_TRUE(indexer_.IndexStep());
  EXPECT_EQ(program_.StatusText().rfind("IndexWord ERROR : ", 0), 0u) << program_.StatusText();
  EXPECT_EQ(Words(), 2);
  EXPECT_FALSE(indexer_.IndexStep());
  EXPECT_EQ(Indexed(), 1);
}

}  // namespace
}  // namespace vt
