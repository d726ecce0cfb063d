// The Snippets tab on a started band: saving what the filter tab shows (the page menu's Save
// items, the filter tree's save, the snippet menu's Selected Item), compiling an article, the
// snippet filter with its history, renaming in place and deleting.
#include <gtest/gtest.h>

#include "band_fixture.h"
#include "host/OurNSHandler.h"
#include "platform/ado/query.h"
#include "platform/ado/table.h"
#include "platform/browser/windows.h"
#include "platform/dom/document.h"
#include "platform/dom/selection.h"
#include "platform/registry/registry.h"
#include "publishing/ArticleCompiler.h"
#include "storage/SnippetStore.h"

namespace vt {
namespace {

// The page has a paragraph with id intro, a two-cell table and an image at a loopback port-9
// address that is not in the cache.
constexpr const char* kPage =
    "<html><head><title>Field Notes</title></head><body>"
    "<p id=intro>Leeks want slow butter and patience.</p>"
    "<table><tr><td>one</td><td>two</td></tr></table>"
    "<img src='http://127.0.0.1:9/nowhere.png'>"
    "</body></html>";

// Fixture for the Snippets tab. It creates root snippets through the rename box Edit7, focuses
// nodes of the snippet tree DBTL1 by ID and reads stored columns back from SNIPPETS.
class SnippetTabTest : public testing::BandFixture {
 protected:
  TBandForm& Form() { return *form_; }
  widgets::MenuItem* SnippetItem(const char* name) {
    widgets::MenuItem* item = form_->Popup_TvSnippets.Items().FindByName(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }
  // A root snippet made with "&Root Snippet" and named in the rename box.
  int Root(const std::string& name) {
    // The root snippet command opens Edit7; Enter stores the typed name, and LastSnippetID gives
    // the new row's ID.
    SnippetItem("SnRootSnippet")->Click();
    EXPECT_TRUE(form_->Edit7.Visible());
    form_->Edit7.SetText(name);
    form_->Edit7.HandleInput({{"type", "key"}, {"key", "Enter"}});
    // The ID is read even when the EXPECT above fails, so a caller may receive an older ID.
    return session_->LastSnippetID;
  }
  void FocusSnippet(int id) {
    widgets::TreeNode node = form_->DBTL1.FindNodeByKey(id);
    ASSERT_TRUE(node) << id;
    form_->DBTL1.SetFocusedNode(node);
  }
  void PickFilterNode(const std::string& text) {
    widgets::TreeNode node = form_->tv.FindByText(0, text);
    ASSERT_TRUE(node) << text;
    form_->tv.SetFocusedNode(node);
    form_->tv.HandleInput({{"type", "click"}});
  }
  std::string Field(int id, const std::string& field) {
    // The lookup searches SNIPPETS by ID, and NULL becomes the text "NULL" so that it can be
    // compared.
    ado::Variant v = session_->SNIPPETS->LookupValue("ID", {ado::Variant(id)}, field);
    return v.IsNull() ? "NULL" : v.AsString();
  }
  std::vector<int> ChildrenOf(int id) {
    std::vector<int> out;
    widgets::TreeNode node = form_->DBTL1.FindNodeByKey(id);
    // Node values are the snippet IDs of the direct children, in tree order; an unknown ID gives
    // an empty list.
    for (size_t i = 0; node && i < node.Count(); ++i) out.push_back(node.Item(i).Value());
    return out;
  }
  void FilterOn() {
    // sb_Filter toggles the mode, so it is clicked only while up.
    if (!form_->sb_Filter.Down()) form_->sb_Filter.HandleInput({{"type", "click"}});
    ASSERT_TRUE(session_->FilterMode);
  }
};

TEST_F(SnippetTabTest, PageMenuAndFilterTreeSavesGoBelowTheFocusedSnippet) {
  StartedForm();
  FilterOn();
  Visit(WritePage("notes.html", kPage));
  const int root = Root("Research");
  ASSERT_GT(root, 0);
  FocusSnippet(root);

  // "Save" ▸ "Item to Snippets" with a cell picked: the cell's mark-up, named after the entry.
  PickFilterNode("Col 2 (two)");
  // Tag 6 in the page menu is "Item to Snippets" under "Save".
  widgets::MenuItem* item = session_->FindMenuItemByTag(6);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption(), "Item to Snippets");
  EXPECT_EQ(item->Parent()->Caption(), "Save");
  item->Click();
  const int cell = session_->LastSnippetID;
  EXPECT_EQ(Field(cell, "Name"), "two");
  // The stored snippet ends with the cell's text just before the closing BODY tag.
  EXPECT_NE(Field(cell, "Snippet").find(">two</BODY>"), std::string::npos)
      << Field(cell, "Snippet");
  // Saves go below the focused root, and focus stays on that root.
  EXPECT_EQ(Field(cell, "Parent_ID"), std::to_string(root));
  EXPECT_EQ(Form().DBTL1.FocusedKey(), root) << "the parent stays focused";

  // "Page to Snippets": the page under its title; its picture, not in the cache, becomes the
  // placeholder of the program folder.
  session_->FindMenuItemByTag(7)->Click();
  // Each save becomes LastSnippetID, which is used to read it back.
  const int page = session_->LastSnippetID;
  EXPECT_EQ(Field(page, "Name"), "Field Notes");
  const std::string stored = Field(page, "Snippet");
  EXPECT_NE(stored.find("Leeks want slow butter"), std::string::npos);
  // The uncached image's address is gone and the placeholder _blank.gif takes its place.
  EXPECT_EQ(stored.find("nowhere.png"), std::string::npos) << stored;
  EXPECT_NE(stored.find("_blank.gif"), std::string::npos) << stored;

  // "Selection to Snippets": named after the selected text.
  auto range = session_->Document->CreateBodyRange();
  // The range covers the intro paragraph's text and becomes the document's selection.
  range->moveToElementText(session_->Document->getElementById("intro"));
  range->select();
  session_->FindMenuItemByTag(8)->Click();
  // Tag 8 names the new snippet after the selected text.
  EXPECT_EQ(Field(session_->LastSnippetID, "Name"), "Leeks want slow butter and patience.");

  // The filter tree's "&Save to Snippets" on the Images group: the list page, under its title.
  PickFilterNode("Images (1)");
  // A right click on the Images group opens the filter tree's menu.
  form_->tv.HandleInput({{"type", "contextmenu"}, {"x", 10}, {"y", 10}});
  widgets::MenuItem* save = form_->Popup_TvFilter.Items().FindByName("SaveToSnippets");
  ASSERT_TRUE(save->Enabled());
  ASSERT_TRUE(form_->Popup_TvFilter.ChooseItem(save));
  const int group = session_->LastSnippetID;
  // A group snippet is named "All Images at " followed by the page title.
  EXPECT_EQ(Field(group, "Name"), "All Images at Field Notes");
  EXPECT_NE(Field(group, "Snippet").find("<img"), std::string::npos);

  // "Selected Item" on the same group entry stores the list page too, not an empty page; the
  // group entry has no text of its own, so the snippet is named after the page.
  SnippetItem("SnSelectedItem")->Click();
  const int listed = session_->LastSnippetID;
  EXPECT_EQ(Field(listed, "Name"), "Field Notes");
  EXPECT_NE(Field(listed, "Snippet").find("<img"), std::string::npos);

  // Five saves in creation order. page + 1 is the selection snippet, created right after the page.
  EXPECT_EQ(ChildrenOf(root), (std::vector<int>{cell, page, page + 1, group, listed}));
  EXPECT_EQ(Form().DBTL1.FocusedKey(), root);
}

// "Set Selection as Snippet Title" names the focused snippet after the selected text in any
// script; a selection that cleans to nothing keeps the name it has.
TEST_F(SnippetTabTest, SelectionAsSnippetTitleKeepsEveryScriptAndNeverBlanksTheName) {
  StartedForm();
  FilterOn();
  Visit(WritePage("langs.html",
                  "<html><head><meta charset='utf-8'></head><body>"
                  "<p id=greek>Καλημέρα, κόσμε!</p><p id=marks>« — » ©</p></body></html>"));
  const int id = Root("Plain");
  FocusSnippet(id);
  // Tag 14 is the command that renames from the selection.
  widgets::MenuItem* title = session_->FindMenuItemByTag(14);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Caption(), "Set Selection as Snippet Title");
  auto select = [&](const char* element) {
    auto range = session_->Document->CreateBodyRange();
    range->moveToElementText(session_->Document->getElementById(element));
    range->select();
  };

  select("greek");
  title->Click();
  // The exclamation mark is dropped, while the comma and the Greek letters stay, in both the row
  // and the tree node.
  EXPECT_EQ(Field(id, "Name"), "Καλημέρα, κόσμε");
  EXPECT_EQ(Form().DBTL1.FindNodeByKey(id).Text(), "Καλημέρα, κόσμε");

  select("marks");
  title->Click();
  // The marks paragraph cleans to nothing, so the name and node keep the Greek title.
  EXPECT_EQ(Field(id, "Name"), "Καλημέρα, κόσμε");
  EXPECT_EQ(Form().DBTL1.FindNodeByKey(id).Text(), "Καλημέρα, κόσμε");
}

TEST_F(SnippetTabTest, SelectedItemNeedsFilterModeAndAPickedEntry) {
  StartedForm();
  Visit(WritePage("notes.html", kPage));
  auto enabled = [&](const char* name) {
    // SnippetMenuPopup recomputes the items' enabling before each read.
    Form().SnippetMenuPopup();
    return SnippetItem(name)->Enabled();
  };
  // Filter mode is turned off first so that the first check sees it off.
  if (session_->FilterMode) form_->sb_Filter.HandleInput({{"type", "click"}});
  PickFilterNode("Col 2 (two)");
  EXPECT_FALSE(enabled("SnSelectedItem")) << "filter mode is off";
  FilterOn();
  EXPECT_TRUE(enabled("SnSelectedItem"));
  // -1 means no entry is picked, which disables the item again.
  session_->SelectedIndex = -1;
  EXPECT_FALSE(enabled("SnSelectedItem"));
  // Without a picked entry the command stores nothing.
  const int before = session_->SNIPPETS->RecordCount();
  // Called directly, the command stores nothing without a picked entry, so the record count stays
  // the same.
  SaveItemAsSnippet(*session_);
  EXPECT_EQ(session_->SNIPPETS->RecordCount(), before);
}

TEST_F(SnippetTabTest, CompileOpensTheArticleOfTheFocusedSnippetInANewWindow) {
  StartedForm();
  // The host handler serves the program's own pages, which the compiled article loads from.
  ASSERT_EQ(RegisterPrivateHostHandler(), com::S_OK);
  Form().SnippetMenuPopup();
  EXPECT_FALSE(SnippetItem("SnCompile")->Enabled()) << "no snippet focused";
  const int root = Root("Article");
  // Setting ParentKey to the root makes AddSnippet put the chapter under Article.
  session_->ParentKey = root;
  AddSnippet(*session_, "<p>Chapter one text</p>", "Chapter one");
  // A second root is there to show that compiling takes only the focused subtree.
  Root("Elsewhere");
  FocusSnippet(root);
  Form().SnippetMenuPopup();
  ASSERT_TRUE(SnippetItem("SnCompile")->Enabled());
  EXPECT_EQ(SnippetItem("SnCompile")->Caption(), "&Compile to Article");
  // The window count is taken first so that the new window can be found as the last one.
  const size_t windows = browser::BrowserWindows().size();
  SnippetItem("SnCompile")->Click();
  auto opened = browser::BrowserWindows();
  ASSERT_EQ(opened.size(), windows + 1);
  com::ComPtr<browser::WebBrowser> window = opened.back();
  // The loop allows up to 40 rounds, each ticking and then processing messages for up to 200 ms
  // while the window is busy.
  for (int i = 0; i < 40 && window->Busy(); ++i) {
    Tick();
    if (window->Busy() && loop_.WaitMessage(std::chrono::milliseconds(200)))
      loop_.ProcessMessages();
  }
  EXPECT_EQ(window->LocationURL(),
            "http://vellumtrace.localhost/compilesnippets?id=" + std::to_string(root));
  ASSERT_TRUE(window->Document());
  dom::ElementCollection heads = window->Document()->tags("TD");
  std::vector<std::string> names;
  for (long i = 0; i < heads.length(); ++i) {
    // Cells of class chead hold the snippet headings.
    if (heads.item(i)->getAttribute("class") == "chead")
      names.push_back(heads.item(i)->innerText());
  }
  ASSERT_EQ(names.size(), 2u) << "the snippet and its child, not the other root";
  // The prefix test allows for further text after each heading's name.
  EXPECT_EQ(names[0].rfind("Article", 0), 0u);
  EXPECT_EQ(names[1].rfind("Chapter one", 0), 0u);
  EXPECT_NE(window->Document()->body()->innerHTML().find("Chapter one text"), std::string::npos);
  window->Quit();
}

TEST_F(SnippetTabTest, RenameBoxStoresOnEnterOrLeavingAndKeepsTheNameOnEscape) {
  StartedForm();
  // The apostrophes, percent sign and underscore are stored as typed.
  const int id = Root("O'Neil's 100%_notes");
  EXPECT_EQ(Field(id, "Name"), "O'Neil's 100%_notes");
  FocusSnippet(id);

  SnippetItem("SnName")->Click();
  ASSERT_TRUE(Form().Edit7.Visible());
  EXPECT_EQ(Form().Edit7.Text(), "O'Neil's 100%_notes");
  Form().Edit7.SetText("thrown away");
  // Escape hides the box and discards the typed text.
  Form().Edit7.HandleInput({{"type", "key"}, {"key", "Escape"}});
  EXPECT_FALSE(Form().Edit7.Visible());
  EXPECT_EQ(Field(id, "Name"), "O'Neil's 100%_notes");
  EXPECT_TRUE(Form().DBTL1.Focused()) << "Escape gives the tree the focus";

  // F2 on the tree opens the rename box as the menu item does.
  Form().DBTL1.HandleInput({{"type", "key"}, {"key", "F2"}});
  ASSERT_TRUE(Form().Edit7.Visible());
  Form().Edit7.SetFocus();
  Form().Edit7.SetText("Kept by leaving");
  // Moving focus away from the box stores the typed name in both the row and the node.
  Form().DBTL1.SetFocus();  // the user clicks elsewhere
  EXPECT_FALSE(Form().Edit7.Visible());
  EXPECT_EQ(Field(id, "Name"), "Kept by leaving");
  EXPECT_EQ(Form().DBTL1.FindNodeByKey(id).Text(), "Kept by leaving");
}

TEST_F(SnippetTabTest, UnderAFilterANewSnippetIsShownAndRenamedNotTheNodeFocusedBefore) {
  StartedForm();
  Visit(WritePage("notes.html", kPage));
  const int soup = Root("Leek soup");
  Root("Bread");
  auto stored = [&](const std::string& sql) {
    ado::Query q(&data_module_.ADOConnection);
    q.SetCommandText(sql);
    q.Open();
    return q.FieldAt(0).IsNull() ? std::string("NULL") : q.FieldAt(0).AsString();
  };
  // Index 2 of the snippet filter field is Name.
  Form().Drop_SnippetFilterField.SetItemIndex(2);  // Name
  Form().SnippetFilterFieldChange();
  Form().RegCombo1.SetText("soup");
  Form().RegCombo1.HandleInput({{"type", "key"}, {"key", "Enter"}});
  Tick();
  Tick();
  // The filter wraps the text in wildcards for a LIKE and ends with a blank.
  ASSERT_EQ(session_->SNIPPETS->Filter(), "Name like '%soup%' ");
  FocusSnippet(soup);

  const int rye = Root("Rye");  // "New Snippet" does not pass the filter
  EXPECT_NE(rye, soup);
  // A separate query on the connection reads rows regardless of the table's filter.
  EXPECT_EQ(stored("SELECT Name FROM SNIPPETS WHERE ID = " + std::to_string(rye)), "Rye");
  EXPECT_EQ(stored("SELECT Name FROM SNIPPETS WHERE ID = " + std::to_string(soup)), "Leek soup");

  FocusSnippet(soup);
  // "Empty Snippet" adds a child of soup, opens Edit7 with "New Snippet" and moves focus to the
  // new node.
  SnippetItem("SnEmptySnippet")->Click();
  const int stock = session_->LastSnippetID;
  ASSERT_TRUE(Form().Edit7.Visible());
  EXPECT_EQ(Form().Edit7.Text(), "New Snippet");
  EXPECT_EQ(Form().DBTL1.FocusedKey(), stock);
  Form().Edit7.SetText("Stock");
  Form().Edit7.HandleInput({{"type", "key"}, {"key", "Enter"}});
  // The new name goes to the new row under soup, and soup keeps its own name.
  EXPECT_EQ(
      stored("SELECT Name || '/' || Parent_ID FROM SNIPPETS WHERE ID = " + std::to_string(stock)),
      "Stock/" + std::to_string(soup));
  EXPECT_EQ(stored("SELECT Name FROM SNIPPETS WHERE ID = " + std::to_string(soup)), "Leek soup");

  // Replace with no snippet focused has nothing to overwrite.
  const std::string rows = stored("SELECT count(*) FROM SNIPPETS");
  // Focus is cleared so that Replace has no target.
  Form().DBTL1.SetFocusedNode(widgets::TreeNode());
  ASSERT_FALSE(Form().DBTL1.FocusedNode());
  SnippetItem("SnReplace")->Click();
  // The row count is unchanged, so Replace added no row.
  EXPECT_EQ(stored("SELECT count(*) FROM SNIPPETS"), rows);
}

TEST_F(SnippetTabTest, DeleteAsksThenRemovesTheSubtreeAndFocusesTheNodeBefore) {
  StartedForm();
  const int first = Root("First");
  const int second = Root("Second");
  FocusSnippet(second);
  // The child goes under second; Escape leaves its default name.
  SnippetItem("SnEmptySnippet")->Click();
  const int child = session_->LastSnippetID;
  Form().Edit7.HandleInput({{"type", "key"}, {"key", "Escape"}});
  ASSERT_EQ(ChildrenOf(second), std::vector<int>{child});
  FocusSnippet(second);
  // second is selected so that Delete acts on it.
  Form().DBTL1.Select(Form().DBTL1.FindNodeByKey(second));
  {
    // ScriptedAnswers answers No to the confirmation and records what was shown.
    widgets::ScriptedAnswers no({widgets::ModalResult::No});
    Form().DBTL1.HandleInput({{"type", "key"}, {"key", "Delete"}});
    ASSERT_EQ(no.Shown().size(), 1u);
    EXPECT_EQ(no.Shown()[0].text, "Delete selected snippets and all snippets below it?");
    EXPECT_EQ(no.Shown()[0].caption, "Confirm");
    EXPECT_EQ(no.Shown()[0].icon, widgets::MessageIcon::Warning);
    EXPECT_EQ(no.Shown()[0].buttons, widgets::MessageButtons::YesNo);
  }
  // After No, first, second and the child all remain: 3 rows.
  EXPECT_EQ(session_->SNIPPETS->RecordCount(), 3);
  {
    widgets::ScriptedAnswers yes({widgets::ModalResult::Yes});
    SnippetItem("SnDelete")->Click();
  }
  // Yes deletes second with its child, leaving one row, and focus moves to first, the node before
  // it.
  EXPECT_EQ(session_->SNIPPETS->RecordCount(), 1);
  EXPECT_FALSE(Form().DBTL1.FindNodeByKey(child));
  EXPECT_EQ(Form().DBTL1.FocusedKey(), first);
}

TEST_F(SnippetTabTest, FilterByNameContentAndDomainWithTheHistoryOfTwentyMostRecentFirst) {
  StartedForm();
  const int leeks = Root("Leek 'soup' 100%");
  Root("Bread");
  auto shown = [&] {
    std::vector<std::string> names;
    Form().DBTL1.ForEachNode([&](const widgets::TreeNode& n) {
      names.push_back(n.Text());
      return true;
    });
    return names;
  };
  auto enter = [&](const std::string& text) {
    Form().RegCombo1.SetText(text);
    Form().RegCombo1.HandleInput({{"type", "key"}, {"key", "Enter"}});
    Tick();
    Tick();
  };
  Form().Drop_SnippetFilterField.SetItemIndex(2);  // Name
  Form().SnippetFilterFieldChange();
  enter("'soup' 100%");
  // Quotes are doubled and % becomes %% inside the wildcards.
  EXPECT_EQ(session_->SNIPPETS->Filter(), "Name like '%''soup'' 100%%' ");
  EXPECT_EQ(shown(), std::vector<std::string>{"Leek 'soup' 100%"});

  // The same text again leaves the tree as it is: nodes keep their identity.
  const int node_id = Form().DBTL1.FindNodeByKey(leeks).Id();
  enter("'soup' 100%");
  EXPECT_EQ(Form().DBTL1.FindNodeByKey(leeks).Id(), node_id);

  // An empty text shows every snippet again.
  enter("");
  // An empty text clears the filter entirely.
  EXPECT_EQ(session_->SNIPPETS->Filter(), "");
  EXPECT_EQ(shown().size(), 2u);

  // Content: the stored page.
  Form().Drop_SnippetFilterField.SetItemIndex(3);
  Form().SnippetFilterFieldChange();
  enter("Vellumtrace");  // every snippet's page carries the template's default title
  EXPECT_EQ(shown().size(), 2u);
  // Text found in no stored page hides every node.
  enter("no such words");
  EXPECT_TRUE(shown().empty());

  // Domain on a page without a host.
  Form().Drop_SnippetFilterField.SetItemIndex(1);
  Form().SnippetFilterFieldChange();
  // The Domain filter uses "***", which matches no snippet here, and the box is disabled.
  EXPECT_EQ(session_->SNIPPETS->Filter(), "Domain = '***' ");
  EXPECT_FALSE(Form().RegCombo1.Enabled());
  EXPECT_TRUE(shown().empty());

  // The history keeps the 20 most recent texts, the newest first.
  Form().Drop_SnippetFilterField.SetItemIndex(2);
  Form().SnippetFilterFieldChange();
  // 22 texts are entered, and the history keeps 20: "text 22" newest down to "text 3", so "text 1"
  // and "text 2" drop out.
  for (int i = 1; i <= 22; ++i) enter("text " + std::to_string(i));
  // The history is stored as the value names of the History1 registry key.
  auto key = registry::OpenKey(registry::HKEY_CURRENT_USER, "\\Software\\Vellumtrace\\History1");
  ASSERT_TRUE(key);
  const std::vector<std::string> names = key->ValueNames();
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "text 22");
  EXPECT_EQ(names.back(), "text 3");
}

}  // namespace
}  // namespace vt
