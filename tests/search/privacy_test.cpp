// What may be recorded: host patterns, the never-record list and the pause keeping every table
// free of a page, error pages, and forgetting a site removing that host's rows and nothing else.
#include <gtest/gtest.h>

#include "platform/ado/ado.h"
#include "search/FullText.h"
#include "storage/Privacy.h"
#include "storage/urlRecords.h"
#include "test_program.h"

namespace vt {
namespace {

using testing::TestProgram;

// A pattern matches its host and every host below it, whether or not it starts with "*.". It
// matches only at label boundaries, case does not matter, and "?" stands for exactly one
// character. Parsing splits on line breaks, semicolons, commas and blanks, lowers case and reduces
// an address to its host.
TEST(HostPatterns, MatchTheHostAndTheHostsBelowIt) {
  EXPECT_TRUE(HostMatchesPattern("bank.example", "*.bank.example"));
  EXPECT_TRUE(HostMatchesPattern("WWW.Bank.Example", "*.bank.example"));
  EXPECT_TRUE(HostMatchesPattern("a.b.bank.example", "bank.example"));
  EXPECT_FALSE(HostMatchesPattern("mybank.example", "bank.example"));
  EXPECT_FALSE(HostMatchesPattern("bank.example.com", "*.bank.example"));
  EXPECT_TRUE(HostMatchesPattern("mail3.example", "mail?.example"));
  EXPECT_FALSE(HostMatchesPattern("mail.example", "mail?.example"));
  EXPECT_EQ(ParseHostPatterns(" *.Bank.example\nhttps://shop.example/cart;  shop.example, x "),
            (std::vector<std::string>{"*.bank.example", "shop.example", "x"}));
  EXPECT_EQ(JoinHostPatterns({"a.example", "*.b.example"}), "a.example; *.b.example");
}

class PrivacyTest : public ::testing::Test {
 protected:
  // The never-record list and the pause are set through free functions outside the fixture's
  // program, so they are reset here to keep them from reaching later tests.
  ~PrivacyTest() override {
    SetNeverRecordPatterns({});
    SetRecordingPaused(false);
  }
  ado::Connection& Db() { return *program.Session().Connection; }
  // Rows of every table that hold anything of a page.
  std::int64_t Rows() {
    return program.Scalar(
        "SELECT (SELECT count(*) FROM URL) + (SELECT count(*) FROM KEYWORDS) + (SELECT count(*) "
        "FROM DICTIONARY) + (SELECT count(*) FROM WORDS) + (SELECT count(*) FROM FT_DOCS) + "
        "(SELECT count(*) FROM FT_PENDING)");
  }
  TestProgram program;
};

// For a never-recorded host, RecordUrl returns 0 and no write adds a row. LookupUrl still reports
// the page as indexed, so it is never handed to the indexer. The pause behaves the same, and once
// it ends a visit is counted again.
TEST_F(PrivacyTest, ANeverRecordedHostOrAPauseLeavesNoRowAnywhere) {
  TmyDOM& s = program.Session();
  SetNeverRecordPatterns({"*.bank.example"});
  const std::string address = "https://www.bank.example/account";
  EXPECT_EQ(RecordUrl(s, address), 0);
  UpdateVisit(s, address, "Account");
  EXPECT_TRUE(LookupUrl(s, address));  // counts as indexed, so it is never indexed
  MarkUrlIndexed(s, address, true);
  EXPECT_EQ(Rows(), 0);

  SetNeverRecordPatterns({});
  SetRecordingPaused(true);
  UpdateVisit(s, "https://news.example/", "News");
  EXPECT_TRUE(LookupUrl(s, "https://news.example/"));
  EXPECT_EQ(Rows(), 0);
  SetRecordingPaused(false);
  UpdateVisit(s, "https://news.example/", "News");
  EXPECT_EQ(program.Scalar("SELECT Hits FROM URL WHERE URL = 'https://news.example/'"), 1);
}

// The address of a missing file opens an error page, which records nothing, while a real page
// right after it is recorded.
TEST_F(PrivacyTest, AnErrorPageIsNeverRecorded) {
  TmyDOM& s = program.Session();
  const std::string address = program.ShowFile(program.Folder() / "no-such-page.html");
  ASSERT_FALSE(address.empty());
  EXPECT_EQ(RecordUrl(s, address), 0);
  UpdateVisit(s, address, s.Browser->LocationName());
  EXPECT_TRUE(LookupUrl(s, address));
  EXPECT_EQ(Rows(), 0);
  const std::string good = program.ShowPage("good.html", "<title>Good</title><p>fine</p>");
  EXPECT_GT(RecordUrl(s, good), 0);
}

TEST_F(PrivacyTest, ForgettingASiteRemovesThatHostAndLeavesEverythingElse) {
  ado::Connection& db = Db();
  const char* pages[][2] = {{"1", "https://a.example/"},
                            {"2", "https://www.a.example/x"},
                            {"3", "https://b.example/"},
                            {"4", "https://nota.example/"}};
  for (auto& p : pages) {
    const std::string url = p[1];
    const std::string host = url.substr(8, url.find('/', 8) - 8);
    db.Execute(std::string("INSERT INTO URL (ID, URL, Title, Domain) VALUES (") + p[0] + ", '" +
               url + "', 'Page " + p[0] + "', '" + host + "')");
    db.Execute(std::string("INSERT INTO KEYWORDS (UrlID, Keyword) VALUES (") + p[0] + ", 'kw" +
               p[0] + "')");
    IndexFullTextPage(db, {std::stoi(p[0]), url, "Page", "", "", "shared words"});
  }
  db.Execute("INSERT INTO WORDS (WordID, Word) VALUES (1, 'shared'), (2, 'secret')");
  db.Execute(
      "INSERT INTO DICTIONARY (WordID, UrlID) VALUES (1, 1), (2, 1), (2, 2), (1, 3), (1, 4)");
  db.Execute("INSERT INTO SNIPPETS (ID, Name, Domain, URL_ID) VALUES (9, 'Kept', 'a.example', 1)");
  // Indexes the snippet that the insert above queued.
  IndexPendingFullText(db, 1000);
  EXPECT_EQ(CountSitePages(db, "a.example"), 2);

  const ForgetSiteResult r = ForgetSite(db, "A.example", "");
  EXPECT_EQ(r.pages, 2);
  EXPECT_EQ(r.words, 1);
  auto column = [&](const std::string& sql) {
    std::string out;
    auto st = db.PrepareOnce(sql);
    while (st->Step()) out += (out.empty() ? "" : ",") + st->Column(0).AsString();
    return out;
  };
  EXPECT_EQ(column("SELECT ID FROM URL ORDER BY ID"), "3,4");
  EXPECT_EQ(column("SELECT UrlID FROM KEYWORDS ORDER BY UrlID"), "3,4");
  EXPECT_EQ(column("SELECT Word FROM WORDS ORDER BY WordID"), "shared");
  EXPECT_EQ(column("SELECT UrlID FROM DICTIONARY ORDER BY UrlID"), "3,4");
  EXPECT_EQ(column("SELECT Kind || ':' || RefID FROM FT_DOCS ORDER BY Kind, RefID"), "0:3,0:4,1:9");
  EXPECT_EQ(column("SELECT Name FROM SNIPPETS"), "Kept");
  EXPECT_EQ(SearchFullText(db, "shared", 20).size(), 2u);
  EXPECT_NO_THROW(
      db.Execute("INSERT INTO FT_INDEX (FT_INDEX, rank) VALUES ('integrity-check', 1)"));
}

}  // namespace
}  // namespace vt
