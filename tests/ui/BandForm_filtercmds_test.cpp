// The Filter tab's commands on a dissected page: the tree menu's enabling, the page menu's order
// and tags, Select Table, following a link, and the web search of a selection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "band_fixture.h"
#include "platform/ado/table.h"
#include "platform/browser/test_server.h"
#include "platform/clipboard/clipboard.h"
#include "storage/datamodule.h"

namespace vt {
namespace {

using widgets::Json;

// Fixture whose helpers drive the filter tree tv through HandleInput, as user input, and read the
// state of its popup menu.
class FilterCommandsTest : public testing::BandFixture {
 protected:
  // Right-clicks the filter tree and answers the menu's items by name: visible and enabled.
  std::map<std::string, std::pair<bool, bool>> RightClick() {
    // The right click opens Popup_TvFilter, whose items are read while it is open. CloseUp closes
    // it again so that the next RightClick starts fresh.
    form_->tv.HandleInput({{"type", "contextmenu"}, {"x", 10}, {"y", 10}});
    std::map<std::string, std::pair<bool, bool>> items;
    for (const char* name : {"FilterInNewWindow", "SaveToSnippets", "SendViaEmail",
                             "CopyToClipboard", "FollowHyperlink", "ExpandAll", "CollapseAll"}) {
      widgets::MenuItem* item = form_->Popup_TvFilter.Items().FindByName(name);
      EXPECT_NE(item, nullptr) << name;
      // A missing item fails the EXPECT and stays out of the map, so indexing the map for it
      // yields {false, false}.
      if (item) items[name] = {item->Visible(), item->Enabled()};
    }
    form_->Popup_TvFilter.CloseUp();
    return items;
  }
  widgets::TreeNode NodeWithText(const std::string& text) { return form_->tv.FindByText(0, text); }
  void Focus(const std::string& text) {
    widgets::TreeNode node = NodeWithText(text);
    ASSERT_TRUE(node) << text;
    form_->tv.SetFocusedNode(node);
    // The click after setting focus makes the form act on the newly focused node, as a user's
    // click would.
    form_->tv.HandleInput({{"type", "click"}});
  }
};

// The page holds a one-row table of two cells and a link to next.html, resolved against the page's
// own folder.
constexpr const char* kPage =
    "<html><head><title>T</title></head><body>"
    "<table><tr><td>one</td><td>two</td></tr></table>"
    "<p><a href='next.html'>next page</a></p>"
    "</body></html>";

TEST_F(FilterCommandsTest, TreeMenuOnAnEmptyTreeDisablesEveryEntryCommand) {
  StartedForm();
  auto items = RightClick();
  // With no page dissected, every item but FollowHyperlink must be disabled; FollowHyperlink must
  // be hidden instead.
  for (const auto& [name, state] : items) {
    if (name == "FollowHyperlink") {
      EXPECT_FALSE(state.first) << "hidden";
    } else {
      EXPECT_FALSE(state.second) << name << " is disabled";
    }
  }
}

TEST_F(FilterCommandsTest, TreeMenuOnALinkShowsFollowHyperlinkAndItFollowsTheLink) {
  StartedForm();
  const std::string next = WritePage("next.html", "<p>the next page</p>");
  Visit(WritePage("page.html", kPage));
  ASSERT_GT(form_->tv.NodeCount(), 0u);
  // "one two" is the table's node, whose text joins its cells.
  Focus("one two");
  auto items = RightClick();
  EXPECT_TRUE(items["FilterInNewWindow"].second);
  // On a table node FollowHyperlink stays hidden, while entry commands such as FilterInNewWindow
  // are enabled.
  EXPECT_FALSE(items["FollowHyperlink"].first) << "a table is no link";
  EXPECT_TRUE(items["ExpandAll"].second);

  widgets::TreeNode link = form_->tv.FindByText(0, "next page");
  ASSERT_TRUE(link);
  form_->tv.SetFocusedNode(link);
  form_->tv.HandleInput({{"type", "click"}});
  items = RightClick();
  EXPECT_TRUE(items["FollowHyperlink"].first);
  // The double click on the link node starts navigation, and Visit then waits for the next page to
  // load.
  form_->tv.HandleInput({{"type", "dblclick"}});
  Tick();
  Visit(next);
  EXPECT_EQ(browser_->LocationURL(), next);
}

TEST_F(FilterCommandsTest, AWebPagesLinkIntoLocalFilesIsNotFollowed) {
  StartedForm();
  const std::string local = WritePage("next.html", "<p>local</p>");
  browser::testing::TestServer web;
  // A page served over HTTP links to a local file URL.
  web.server().Get("/", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content("<a href='" + local + "'>next page</a>", "text/html");
  });
  Visit(web.Url("/"));
  widgets::TreeNode link = form_->tv.FindByText(0, "next page");
  ASSERT_TRUE(link);
  form_->tv.SetFocusedNode(link);
  form_->tv.HandleInput({{"type", "click"}});
  form_->tv.HandleInput({{"type", "dblclick"}});
  Tick();
  // The browser is idle and still on the web page, so the double click started no navigation into
  // the local file.
  EXPECT_FALSE(browser_->Busy());
  EXPECT_EQ(browser_->LocationURL(), web.Url("/"));
}

TEST_F(FilterCommandsTest, SelectTableOnACellSelectsItsTableButNotOnTheFirstEntry) {
  StartedForm();
  // sb_Filter toggles filter mode, so it is clicked only while up; a second click would turn the
  // mode off.
  if (!form_->sb_Filter.Down()) form_->sb_Filter.HandleInput({{"type", "click"}});
  ASSERT_TRUE(session_->FilterMode);
  Visit(WritePage("page.html", kPage));
  // "Col 2 (two)" is the tree node of the table's second cell.
  Focus("Col 2 (two)");
  const int cell = session_->SelectedIndex;
  ASSERT_GT(cell, 0);
  // Tag 21 in the page menu is Select Table.
  widgets::MenuItem* select = session_->FindMenuItemByTag(21);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->Caption(), "Select Table");
  select->Click();
  // Entry is indexed one above SelectedIndex. Table 1 and Row 0 show that the selection moved from
  // the cell to the table's own entry.
  const Tnode* entry = session_->Entry(session_->SelectedIndex + 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Table, 1);
  EXPECT_EQ(entry->Row, 0) << "the table's own entry";
  EXPECT_EQ(form_->tv.FocusedNode().Text(0), "one two");

  // A parse always puts a group or a frame first, which names no table; make the first entry
  // name the table so that only the rule about element index 0 can keep the command back.
  Tnode* first = session_->Entry(1);
  ASSERT_NE(first, nullptr);
  // A parsed page's first entry is a group or frame, so its Table is 0 or less before the test
  // changes it.
  ASSERT_LE(first->Table, 0);
  first->Table = 1;
  form_->tv.SetFocusedNode(NodeWithText("Col 2 (two)"));
  // Element index 0 must select nothing even when its entry names a table, and focus stays on the
  // cell.
  session_->SelectedIndex = 0;
  select->Click();
  EXPECT_EQ(session_->SelectedIndex, 0) << "the first entry selects nothing";
  EXPECT_EQ(form_->tv.FocusedNode().Text(0), "Col 2 (two)");
}

TEST_F(FilterCommandsTest, PageMenuFindsTheFilterSubmenuForTagTwenty) {
  StartedForm();
  widgets::MenuItem* twenty = session_->FindMenuItemByTag(20);
  ASSERT_NE(twenty, nullptr);
  EXPECT_EQ(twenty->Caption(), "Filter");
  // Each tag the page menu uses must resolve to an item.
  for (int tag : {1, 10, 11, 21, 18, 2, 3, 4, 14, 22}) {
    EXPECT_NE(session_->FindMenuItemByTag(tag), nullptr) << tag;
  }
}

TEST(WebSearch, TakesTheFirstFiftyCharactersWithBlanksAsPlus) {
  // Outer blanks are trimmed and the inner blank becomes a plus sign.
  EXPECT_EQ(WebSearchAddress("  two words "), "https://www.bing.com/search?q=two+words");
  EXPECT_EQ(WebSearchAddress(std::string(60, 'x')),
            "https://www.bing.com/search?q=" + std::string(50, 'x'));
  // Text that is empty or only blanks gives no address at all.
  EXPECT_EQ(WebSearchAddress("   "), "");
  EXPECT_EQ(WebSearchAddress(""), "");
  // Non-ASCII letters are placed in the query as they are, without percent-encoding.
  EXPECT_EQ(WebSearchAddress("ééé ü"), "https://www.bing.com/search?q=ééé+ü");
}

// The snippet tab's Copy and Send via E-mail take the focused snippet's stored row; when the row
// is gone (deleted behind the tree's back) both do nothing rather than send something else.
TEST_F(FilterCommandsTest, SnippetCopyAndMailTakeTheStoredRowAndDoNothingWhenItIsGone) {
  StartedForm();
  // The mailer script touches a file named after itself plus ".called", so each run leaves a
  // visible mark.
  const std::filesystem::path mailer = dir_ / "mailer.sh";
  std::ofstream(mailer) << "#!/bin/sh\ntouch \"$0.called\"\n";
  ::chmod(mailer.c_str(), 0755);
  // VELLUMTRACE_MAILER points the mail command at the script.
  setenv("VELLUMTRACE_MAILER", mailer.c_str(), 1);
  ExecuteSQL(*session_,
             "INSERT INTO SNIPPETS (Name, Snippet) VALUES ('Kept', '<p>kept words</p>')");
  ado::Table* snippets = session_->SNIPPETS;
  ASSERT_NE(snippets, nullptr);
  // Requery and FullRefresh make the row inserted by SQL appear in the table and in the snippet
  // tree.
  snippets->Requery();
  form_->DBTL1.FullRefresh();
  ASSERT_TRUE(snippets->Locate("Name", ado::Variant(std::string("Kept"))));
  const int id = snippets->FieldByName("ID").AsInteger();
  widgets::TreeNode node = form_->DBTL1.FindNodeByKey(id);
  ASSERT_TRUE(node);
  form_->DBTL1.SetFocusedNode(node);

  widgets::MenuItem* copy = form_->Popup_TvSnippets.Items().FindByName("SnCopy");
  widgets::MenuItem* mail = form_->Popup_TvSnippets.Items().FindByName("SnSendMail");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(mail, nullptr);
  copy->Click();
  const clipboard::ClipboardContents copied = clipboard::LastContents();
  const std::string* text = copied.Find(clipboard::CF_TEXT);
  ASSERT_NE(text, nullptr);
  // Copy wraps the stored snippet in a page titled with the snippet's name.
  EXPECT_NE(text->find("<title>Kept</title>"), std::string::npos);
  EXPECT_NE(text->find("<p>kept words</p>"), std::string::npos);
  mail->Click();
  EXPECT_TRUE(std::filesystem::exists(mailer.string() + ".called"));
  std::filesystem::remove(mailer.string() + ".called");

  // The row is deleted behind the tree's back while its node stays focused.
  ExecuteSQL(*session_, "DELETE FROM SNIPPETS WHERE ID = " + std::to_string(id));
  // The clipboard's sequence number rises on any copy, so an unchanged number proves nothing was
  // copied.
  const std::uint64_t before = clipboard::LastContents().sequence;
  copy->Click();
  mail->Click();
  EXPECT_EQ(clipboard::LastContents().sequence, before) << "nothing copied";
  EXPECT_FALSE(std::filesystem::exists(mailer.string() + ".called")) << "no mail started";
  // The variable is unset so later tests do not run the script.
  unsetenv("VELLUMTRACE_MAILER");
}

}  // namespace
}  // namespace vt
