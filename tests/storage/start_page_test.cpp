/*
 * Tests the start page. WriteStartPage writes an HTML page for a program folder and returns a file
 * URL, which Read turns back into a path. The page lists the last visits and the saved snippets,
 * newest first, with their text escaped. Without a database it still shows how to begin, and the
 * session's URL recording skips the page once IsStartPage recognizes it.
 */
#include "storage/start_page.h"

#include <fstream>
#include <sstream>

#include "config/myRegistry.h"
#include "storage/urlRecords.h"
#include "storage_fixture.h"

namespace vt {
namespace {

using testing::StorageTest;

class StartPageTest : public StorageTest {
 protected:
  // The fixture's program folder is set for each test and cleared afterwards, so it does not leak
  // into other tests.
  StartPageTest() { SetAppDir(app); }
  ~StartPageTest() override { SetAppDir(""); }

  static std::string Read(const std::string& url) {
    // The returned URL is expected to map to a file path; the optional is dereferenced without a
    // check.
    std::ifstream in(*browser::FilePathFromUrl(url), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(StartPageTest, ListsTheLastVisitsAndSnippetsNewestFirstWithEveryTextEscaped) {
  Exec(
      "INSERT INTO URL (URL, Title, DateLastVisit) VALUES "
      "('http://old.example/', 'Old page', '2026-01-02 10:00:00'), "
      "('http://new.example/?a=1&b=\"2\"', '<img src=x onerror=alert(1)>', "
      "'2026-03-04 11:12:13')");
  Exec(
      "INSERT INTO SNIPPETS (Parent_ID, Name, DateCreated) VALUES "
      "(0, 'Kept table', '2026-03-01 09:00:00'), (0, 'Früher', '2025-12-01 09:00:00')");
  const std::string url = storage::WriteStartPage(app);
  ASSERT_FALSE(url.empty());
  const std::string page = Read(url);
  // The "&" and the double quotes of the URL are escaped inside href, and the title's markup
  // appears as text, never as a tag.
  EXPECT_NE(page.find("<a href=\"http://new.example/?a=1&amp;b=&quot;2&quot;\""),
            std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;</a> <span class=\"when\">"
                      "2026-03-04 11:12</span>"),
            std::string::npos);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  // Rows are ordered by DateLastVisit for pages and by DateCreated for snippets, and the visit
  // time is shown to the minute.
  EXPECT_LT(page.find("new.example"), page.find("old.example"));
  EXPECT_LT(page.find("Kept table"), page.find("Früher"));
  EXPECT_NE(page.find("<form method=\"get\"><input name=\"address\""), std::string::npos);
}

TEST_F(StartPageTest, WithoutADatabaseItStillSaysHowToBeginAndIsNeverRecorded) {
  const std::string empty = home + "/empty/";
  std::filesystem::create_directories(empty);
  // The folder has no database, so both lists show their empty-state text.
  const std::string page = Read(storage::WriteStartPage(empty));
  EXPECT_NE(page.find("<h2>How to begin</h2>"), std::string::npos);
  EXPECT_NE(page.find("No page visited yet."), std::string::npos);
  EXPECT_NE(page.find("No snippet saved yet."), std::string::npos);

  Open();
  const std::string own = storage::WriteStartPage(app);
  EXPECT_TRUE(storage::IsStartPage(own));
  // RecordUrl returns 0 for the start page, and UpdateVisit adds no row for it.
  EXPECT_EQ(RecordUrl(*session, own), 0);
  UpdateVisit(*session, own, "Welcome to Vellumtrace");
  EXPECT_EQ(Sql("SELECT count(*) FROM URL"), "0\n");
}

}  // namespace
}  // namespace vt
