// The band's timer on its own rules: the deferred snippet selection, what a starting navigation
// saves and stops, and the Domain re-filter of the snippet tree on every completed page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/browser/test_server.h"
#include "band_fixture.h"
#include "platform/ado/query.h"
#include "platform/ado/table.h"
#include "storage/datamodule.h"

namespace vt {
namespace {

constexpr int kDomainField = 1;
constexpr int kNameField = 2;

class BandTimerTest : public testing::BandFixture {
 protected:
  // A root snippet of `domain` added behind the tree's back, then shown; answers its ID.
  int AddSnippet(const std::string& name, const std::string& domain = "") {
    ExecuteSQL(*session_, "INSERT INTO SNIPPETS (Name, Domain, Parent_ID) VALUES (" +
                              QuotedSql(name) + ", " + QuotedSql(domain) + ", 0)");
    session_->SNIPPETS->Requery();
    form_->DBTL1.FullRefresh();
    EXPECT_TRUE(session_->SNIPPETS->Locate("Name", ado::Variant(name)));
    return session_->SNIPPETS->FieldByName("ID").AsInteger();
  }
  void FocusSnippet(int id) {
    widgets::TreeNode node = form_->DBTL1.FindNodeByKey(id);
    ASSERT_TRUE(node) << id;
    form_->DBTL1.SetFocusedNode(node);
  }
  std::vector<std::string> ShownSnippets() {
    std::vector<std::string> names;
    form_->DBTL1.ForEachNode([&](const widgets::TreeNode& n) {
      names.push_back(n.Text());
      return true;
    });
    return names;
  }
  static std::int32_t SavedSelection() {
    return TmyRegistry().ReadIntegerDefault(settings::SNIPPET_selected, -99);
  }
  // The filter-tree position stored for `url`; -2 when the page has no URL row.
  std::int64_t StoredTreePosition(const std::string& url) {
    ado::Query q(session_->Connection);
    q.SetCommandText("SELECT selected_tv FROM URL WHERE URL = " + ado::QuotedStr(url));
    q.Open();
    if (q.Eof()) return -2;
    return q.FieldAt(0).IsNull() ? -1 : q.FieldAt(0).AsInteger();
  }
  std::int64_t Scalar(const std::string& sql) {
    ado::Query q(session_->Connection);
    q.SetCommandText(sql);
    q.Open();
    return q.FieldAt(0).AsInteger();
  }
  void FilterOn(bool on) {
    if (form_->sb_Filter.Down() != on) form_->sb_Filter.HandleInput({{"type", "click"}});
    ASSERT_EQ(session_->FilterMode, on);
  }
};

constexpr const char* kTablePage =
    "<html><body><table><tr><td>one</td><td>two</td></tr></table></body></html>";

TEST_F(BandTimerTest, SnippetSelectionIsWrittenOnceOnTheThirdTickAfterTheLastChange) {
  StartedForm();
  const int a = AddSnippet("Alpha"), b = AddSnippet("Bravo"), c = AddSnippet("Charlie");
  for (int i = 0; i < 4; ++i) Tick();  // whatever start-up asked for is written by now
  TmyRegistry().WriteInteger(settings::SNIPPET_selected, -1);

  // Three changes within 500 ms: each one starts the wait again.
  FocusSnippet(a);
  Tick();
  FocusSnippet(b);
  Tick();
  FocusSnippet(c);
  Tick();
  Tick();
  EXPECT_EQ(SavedSelection(), -1) << "not on the second tick after the last change";
  Tick();
  EXPECT_EQ(SavedSelection(), c) << "the node focused when the wait ends";
  TmyRegistry().WriteInteger(settings::SNIPPET_selected, -1);
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(SavedSelection(), -1) << "written once";

  // With no focused node when the wait ends, nothing is written and the request is dropped.
  FocusSnippet(a);
  form_->DBTL1.SetFocusedNode(widgets::TreeNode());
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_FALSE(session_->SnippetSelectionChanged);
  EXPECT_EQ(SavedSelection(), -1);
}

TEST_F(BandTimerTest, ANavigationSavesTheTreePositionOnlyInFilterModeWithASelection) {
  StartedForm();
  // Before any page has completed there is no page to save it for.
  FilterOn(true);
  session_->SelectedIndex = 2;
  session_->NavigationStarted = true;
  Tick();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM URL"), 0);

  const std::string first = WritePage("first.html", kTablePage);
  const std::string second = WritePage("second.html", kTablePage);
  // Filter mode off: a selection is not saved.
  FilterOn(false);
  Visit(first);
  session_->SelectedIndex = 2;
  Visit(second);
  EXPECT_EQ(StoredTreePosition(first), -1);
  // Filter mode on, nothing selected: nothing saved.
  FilterOn(true);
  session_->SelectedIndex = -1;
  Visit(first);
  EXPECT_EQ(StoredTreePosition(second), -1);
  // Filter mode on with a selection: the page being left keeps it.
  session_->SelectedIndex = 3;
  Visit(second);
  EXPECT_EQ(StoredTreePosition(first), 3);
}

TEST_F(BandTimerTest, ANavigationStopsABusyFilterPreviewAndSaysSoOtherwiseBlanksIt) {
  StartedForm();
  browser::testing::SilentPort silent;
  form_->wb2.Navigate(silent.Url("/never.html"));
  ASSERT_TRUE(form_->wb2.Busy());
  session_->NavigationStarted = true;
  Tick();
  EXPECT_EQ(form_->sb1.PanelText(0), "Filter preview is busy...");
  EXPECT_FALSE(form_->wb2.Busy()) << "stopped";

  session_->SetStatusText("");
  session_->NavigationStarted = true;
  Tick();
  for (int i = 0; i < 20 && form_->wb2.Busy(); ++i) Tick();
  EXPECT_EQ(form_->wb2.LocationURL(), "about:blank");
  EXPECT_EQ(form_->sb1.PanelText(0), "");
}

TEST_F(BandTimerTest, TheDomainFieldRefiltersTheSnippetsOnEveryCompletedPage) {
  browser::testing::TestServer server;
  server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><p>page</p></body></html>", "text/html");
  });
  const std::string on_ip = server.Url("/page.html");
  const std::string on_name = "http://localhost:" + std::to_string(server.port()) + "/page.html";
  StartedForm();
  AddSnippet("by number", "127.0.0.1");
  AddSnippet("by name", "localhost");
  form_->Drop_SnippetFilterField.SetItemIndex(kDomainField);
  form_->SnippetFilterFieldChange();

  Visit(on_ip);
  EXPECT_EQ(session_->SNIPPETS->Filter(), "Domain = '127.0.0.1' ");
  EXPECT_EQ(ShownSnippets(), std::vector<std::string>{"by number"});
  EXPECT_TRUE(form_->DBTL1.Focused());
  form_->tv.SetFocus();
  Visit(on_name);
  EXPECT_EQ(session_->SNIPPETS->Filter(), "Domain = 'localhost' ");
  EXPECT_EQ(ShownSnippets(), std::vector<std::string>{"by name"});
  EXPECT_TRUE(form_->DBTL1.Focused());
  // The same domain again still takes the focus to the snippets.
  form_->tv.SetFocus();
  Visit(on_name);
  EXPECT_TRUE(form_->DBTL1.Focused());

  // Any other field leaves the tree alone.
  form_->Drop_SnippetFilterField.SetItemIndex(kNameField);
  form_->SnippetFilterFieldChange();
  form_->tv.SetFocus();
  const std::string filter = session_->SNIPPETS->Filter();
  Visit(on_ip);
  EXPECT_EQ(session_->SNIPPETS->Filter(), filter);
  EXPECT_FALSE(form_->DBTL1.Focused());
}

}  // namespace
}  // namespace vt
