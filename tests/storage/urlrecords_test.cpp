/*
 * Exercises the URL record functions against a storage session opened before every test. Recording
 * an address returns its row ID and remembers the address in the session's LastUrl. LookupUrl
 * reads the Indexed flag back, UpdateVisit counts hits and stores a title, and pages that have a
 * document also fill the KEYWORDS table. s() dereferences the fixture's session, so it only has
 * meaning after SetUp's Open. Results are read back through Sql, whose rows are pipe-separated
 * fields ending in a newline, and failures are read through Status.
 */
#include "storage/urlRecords.h"

#include "storage_fixture.h"

namespace vt {
namespace {

using testing::StorageTest;

class UrlRecordsTest : public StorageTest {
 protected:
  void SetUp() override { Open(); }
  TmyDOM& s() { return *session; }
};

TEST_F(UrlRecordsTest, TheSameAddressInAnotherCaseIsResolvedFromTheCache) {
  // The first address recorded in an empty table gets ID 1.
  int32_t id = RecordUrl(s(), "http://Example.com/a");
  EXPECT_EQ(id, 1);
  Exec("DELETE FROM URL");  // a second lookup in the database would now miss
  EXPECT_EQ(RecordUrl(s(), "HTTP://EXAMPLE.COM/a"), 1);
  EXPECT_EQ(s().LastUrl, "http://Example.com/a");
}

TEST_F(UrlRecordsTest, ANewPageWithoutDocumentIsCalledNoTitle) {
  int32_t id = RecordUrl(s(), "http://www.example.com:8080/x?q=1");
  // Without a document the title becomes "No Title", and Domain is the host without the port 8080.
  // Description and Keyword are empty strings and Hits is 0. quote() tells NULL from text, so
  // Indexed and selected_tv must be really NULL.
  EXPECT_EQ(Sql("SELECT ID, URL, Title, Domain, Description, Keyword, quote(Hits), quote(Indexed), "
                "quote(selected_tv) FROM URL"),
            std::to_string(id) +
                "|http://www.example.com:8080/x?q=1|No Title|www.example.com|||0|NULL|NULL\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM KEYWORDS"), "0\n");
  EXPECT_EQ(GetUrlById(s(), id), "http://www.example.com:8080/x?q=1");
  // An ID with no row gives an empty string rather than an error.
  EXPECT_EQ(GetUrlById(s(), id + 1), "");
}

TEST_F(UrlRecordsTest, AddressesThatAreNeverRecorded) {
  // An empty address, the program's own vellumtrace.localhost pages in any letter case, and an
  // address containing JavaScript: each return 0 and add no row.
  EXPECT_EQ(RecordUrl(s(), ""), 0);
  EXPECT_EQ(RecordUrl(s(), "http://vellumtrace.localhost/viewsnippet?id=3"), 0);
  EXPECT_EQ(RecordUrl(s(), "HTTP://VELLUMTRACE.LOCALHOST/filter?window=0&id=2"), 0);
  EXPECT_EQ(RecordUrl(s(), "http://a/?go=JavaScript:void(0)"), 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM URL"), "0\n");
  // LookupUrl answers true for the program's own page even though no row exists for it.
  EXPECT_TRUE(LookupUrl(s(), "http://vellumtrace.localhost/viewsnippet?id=3"));
  // about:blank is recorded, but its visits and index flag are not kept.
  int32_t blank = RecordUrl(s(), "about:blank");
  // The blank page gets a real row, unlike the program's own pages above.
  EXPECT_GT(blank, 0);
  UpdateVisit(s(), "about:blank", "Blank");
  MarkUrlIndexed(s(), "about:blank", true);
  // The row still has the values from when it was recorded: no title from the visit, 0 hits and a
  // NULL Indexed flag.
  EXPECT_EQ(Sql("SELECT Title, Hits, quote(Indexed) FROM URL"), "No Title|0|NULL\n");
}

TEST_F(UrlRecordsTest, ALongAddressIsStoredAsItsFirst249Characters) {
  // 19 characters of prefix plus 232 'p's make 251 characters, two more than the stored column
  // keeps.
  const std::string address = "http://example.com/" + std::string(251 - 19, 'p');
  int32_t id = RecordUrl(s(), address);
  EXPECT_EQ(Sql("SELECT length(URL) FROM URL"), "249\n");
  EXPECT_EQ(s().LastUrl, address.substr(0, 249));
  // The cache holds the 249-character prefix, so the full 251-character address does not match it.
  // The database lookup shortens the address the same way, finds the row and adds none.
  EXPECT_EQ(RecordUrl(s(), address), id);  // misses the cache, finds the shortened row
  EXPECT_EQ(Sql("SELECT count(*) FROM URL"), "1\n");
  // MarkUrlIndexed and LookupUrl also shorten the address before matching; otherwise this lookup
  // would find no row.
  MarkUrlIndexed(s(), address, true);
  EXPECT_TRUE(LookupUrl(s(), address));
}

TEST_F(UrlRecordsTest, VisitsCountAndKeepTheFirst149CharactersOfTheTitle) {
  // 148 't's, an apostrophe and 51 'u's make 200 characters. The 149-character prefix therefore
  // ends on the apostrophe, so quoting is tested exactly where the title is cut.
  std::string title = std::string(148, 't') + "'" + std::string(51, 'u');
  UpdateVisit(s(), "http://example.com/", title);
  UpdateVisit(s(), "http://example.com/", title);
  EXPECT_EQ(Sql("SELECT Title, Hits FROM URL"), title.substr(0, 149) + "|2\n");
  // An empty Status shows the apostrophe caused no SQL error on either visit.
  EXPECT_EQ(Status(), "");
  const std::string last = Sql("SELECT DateLastVisit FROM URL");
  // The newline that Sql appends is removed before the visit time is parsed.
  EXPECT_TRUE(ado::DateTime::Parse(last.substr(0, last.size() - 1))) << last;
}

TEST_F(UrlRecordsTest, TheSelectionOfAPageIsStoredAndRestored) {
  // Asking for the selection of an unknown page records the page and returns -1.
  EXPECT_EQ(GetSelectedNode(s(), "http://example.com/"), -1);  // recorded now, nothing stored
  SaveSelectedNode(s(), "http://example.com/", 7);
  EXPECT_EQ(GetSelectedNode(s(), "http://example.com/"), 7);
  // about:blank also answers -1. The row list below shows that this call did not record the blank
  // page.
  EXPECT_EQ(GetSelectedNode(s(), "about:blank"), -1);
  EXPECT_EQ(Sql("SELECT URL, selected_tv FROM URL"), "http://example.com/|7\n");
}

TEST_F(UrlRecordsTest, TheIndexedFlagIsReadBack) {
  RecordUrl(s(), "http://example.com/it's");
  // A freshly recorded row has a NULL Indexed flag, which reads as false.
  EXPECT_FALSE(LookupUrl(s(), "http://example.com/it's"));  // null
  MarkUrlIndexed(s(), "http://example.com/it's", true);
  // Matching ignores letter case, and the apostrophe in the address survives the query.
  EXPECT_TRUE(LookupUrl(s(), "HTTP://example.com/IT'S"));
  MarkUrlIndexed(s(), "http://example.com/it's", false);
  EXPECT_FALSE(LookupUrl(s(), "http://example.com/it's"));
  // LookupUrl leaves the session's shared Query closed after reading.
  EXPECT_FALSE(s().Query->Active());
}

TEST_F(UrlRecordsTest, APageRecordsItsTitleDescriptionAndKeywordsOnce) {
  const std::string long_kw(60, 'k');
  // The title has an apostrophe and a double blank, and the description has 200 characters. The
  // keywords repeat "sports" in another case and end with a 60-character word.
  ShowPage(
      "<html><head><title>Bob's  page</title>"
      "<meta name=\"description\" content=\"" +
      std::string(200, 'd') +
      "\">"
      "<meta name=\"keywords\" content=\"news, TV, Sports,sports, a b c," +
      long_kw + "\"></head><body><p>x</p></body></html>");
  const std::string url = s().Browser->LocationURL();
  int32_t id = RecordUrl(s(), url);
  ASSERT_GT(id, 0);
  // The title loses its apostrophe and its double blank, and the description is cut to 190
  // characters. The Keyword column keeps the meta content unchanged.
  EXPECT_EQ(Sql("SELECT Title, length(Description), Keyword FROM URL"),
            "Bobs page|190|news, TV, Sports,sports, a b c," + long_kw + "\n");
  // TV is left out, and lower-case "sports" repeats "Sports" and is skipped. The 60-character
  // keyword is cut to 50, leaving four rows, all for URL 1.
  EXPECT_EQ(Sql("SELECT UrlID, Keyword FROM KEYWORDS ORDER BY ID"),
            "1|news\n1|Sports\n1|a b c\n1|" + std::string(50, 'k') + "\n");
  // NEWS differs only in case, "a  b  c" collapses to "a b c", and the long word cuts to the same
  // 50 characters. All three are duplicates, so the count stays 4.
  SaveKeywords(s(), id, "NEWS, a  b  c, " + long_kw);
  EXPECT_EQ(Sql("SELECT count(*) FROM KEYWORDS"), "4\n");
}

TEST_F(UrlRecordsTest, TitlesAndKeywordsKeepTheLettersOfEveryScript) {
  ShowPage(
      "<html><head><meta charset=\"utf-8\"><title>Привет, мир — Καλημέρα!</title>"
      "<meta name=\"keywords\" content=\"Straße, čeština, ©\"></head><body></body></html>");
  ASSERT_GT(RecordUrl(s(), s().Browser->LocationURL()), 0);
  // The em dash and the exclamation mark are dropped and the Cyrillic and Greek letters kept. The
  // blanks on both sides of the dash remain, which leaves two blanks.
  EXPECT_EQ(Sql("SELECT Title FROM URL"), "Привет, мир  Καλημέρα\n");
  // The © keyword holds no letter and produces no row.
  EXPECT_EQ(Sql("SELECT Keyword FROM KEYWORDS ORDER BY ID"), "Straße\nčeština\n");
}

TEST_F(UrlRecordsTest, CommaTextSplitsOnCommasBlanksAndQuotes) {
  // Tab, CR, LF and blanks separate items as commas do. A quoted item keeps its comma and turns
  // doubled quotes into one. A trailing comma yields a final empty item.
  EXPECT_EQ(SplitCommaText("a,b\tc\r\n\"d,\"\"e\"\"\" , f,"),
            (std::vector<std::string>{"a", "b", "c", "d,\"e\"", "f", ""}));
  // Two commas in a row give an empty item, while input made only of blanks gives no items at all.
  EXPECT_EQ(SplitCommaText("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitCommaText("  ").empty());
}

TEST_F(UrlRecordsTest, FailuresAreShownWithTheirTagsAndLeaveNoPendingRow) {
  RecordUrl(s(), "http://one/");
  // With the URL dataset closed, every later call that touches it fails.
  module->URL.Close();
  EXPECT_EQ(RecordUrl(s(), "http://two/"), 0);
  // The status text names the failing step, then the dataset and its error.
  EXPECT_EQ(Status(), "seekUrlID ERROR : URL: Cannot perform this operation on a closed dataset");
  // The failed record leaves the cache on the previous address.
  EXPECT_EQ(s().LastUrl, "http://one/");
  EXPECT_FALSE(s().Query->Active());
  SaveSelectedNode(s(), "http://one/", 3);  // cached ID; the requery fails
  EXPECT_EQ(Status(),
            "DB_UpdateSelectedtv ERROR : URL: Cannot perform this operation on a closed dataset");
  MarkUrlIndexed(s(), "http://one/", true);
  EXPECT_EQ(Status(),
            "UpdateUrlInfo ERROR : URL: Cannot perform this operation on a closed dataset");
  // Unlike the others, GetUrlById lets the dataset error propagate.
  EXPECT_THROW(GetUrlById(s(), 1), ado::AdoError);

  module->KEYWORDS.Close();
  // Keyword saving fails under its own tag once KEYWORDS is closed.
  SaveKeywords(s(), 1, "alpha, beta");
  EXPECT_EQ(Status(),
            "IndexKeyword ERROR : KEYWORDS: Cannot perform this operation on a closed dataset");
}

}  // namespace
}  // namespace vt
