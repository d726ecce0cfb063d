// The export commands in the band's menus, with the user's part played by a script: which entries
// enable them, the export dialog's answers, and the files they write.
#include "ui/ExportCommands.h"

#include <fstream>

#include "band_fixture.h"
#include "host/OurNSHandler.h"
#include "platform/ado/table.h"
#include "publishing/ArticleCompiler.h"
#include "ui/ExportDialog.h"

namespace vt::testing {
namespace {

// Reads the file in binary mode, so the CRLF row ends compared below keep both bytes. A missing
// file gives an empty string, because the failed stream makes the iterator range empty.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a started band whose menus are driven by scripts standing in for the user's
// clicks in modal forms.
class ExportCommandsTest : public BandFixture {
 protected:
  // Fills the export dialog with `path` and the kind `kind`, presses OK and answers the
  // replace question, when it comes, with `replace`.
  widgets::ScopedModalScript Answer(std::filesystem::path path, int kind, bool replace) {
    // The script sees every modal form shown while it lives. A MessageDialog is taken to be the
    // replace question and its text is kept in order. Any other form is cast to the export dialog,
    // and the reference cast throws std::bad_cast if it is something else.
    return widgets::ScopedModalScript([=, this](widgets::Form& f) {
      if (auto* question = dynamic_cast<widgets::MessageDialog*>(&f)) {
        questions_.push_back(question->Text());
        question->Answer(replace ? widgets::ModalResult::Yes : widgets::ModalResult::No);
        return;
      }
      auto& dialog = dynamic_cast<TfrmExport&>(f);
      dialog.edt_File.SetText(path.string());
      dialog.cmb_Kind.SetItemIndex(kind);
      dialog.btn_OK.Click();
    });
  }
  // A missing entry records a non-fatal failure, but the lookup result is still returned as it is.
  widgets::MenuItem* Item(widgets::PopupMenu& menu, const char* name) {
    widgets::MenuItem* item = menu.Items().FindByName(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }
  // Collects every question text asked during the test, so the comparison below also proves that
  // only one was asked.
  std::vector<std::string> questions_;
};

TEST_F(ExportCommandsTest, FilterTreeEntriesEnableTheirExportsAndTheTableIsWritten) {
  TBandForm& form = StartedForm();
  Visit(WritePage("p.html",
                  "<html><body><table><tr><td>a, 1</td><td>b</td></tr></table>"
                  "<img src='x.png'><a href='y.html'>y</a></body></html>"));
  // Finds the group node by its caption in column 0 and makes the number in column 1 the
  // selection. It pops the filter-tree menu up and closes it, so the entries match that selection,
  // then reads one entry's state.
  auto enabled = [&](const char* group, const char* name) {
    widgets::TreeNode node = form.tv.FindByText(0, group);
    EXPECT_TRUE(node) << group;
    session_->SelectedIndex = std::atoi(node.Text(1).c_str());
    form.Popup_TvFilter.Popup(0, 0);
    form.Popup_TvFilter.CloseUp();
    return Item(form.Popup_TvFilter, name)->Enabled();
  };
  // An image group enables only image saving, not the table exports or the export menu.
  EXPECT_FALSE(enabled("Images (1)", "ExportTableCsv"));
  EXPECT_TRUE(enabled("Images (1)", "SaveImages"));
  EXPECT_FALSE(enabled("Images (1)", "ExportMenu"));
  EXPECT_TRUE(enabled("Links (1)", "ExportLinks"));
  EXPECT_FALSE(enabled("Links (1)", "CopyTable"));
  // A table column's caption carries its first cell's text, so the comma in "a, 1" appears inside
  // the parentheses.
  EXPECT_TRUE(enabled("Col 1 (a, 1)", "CopyTable"));
  EXPECT_TRUE(enabled("Col 1 (a, 1)", "ExportTableCsv"));
  EXPECT_FALSE(enabled("Col 1 (a, 1)", "SaveImages"));

  // From a cell: the whole table, tab-separated as chosen.
  {
    // Kind 1 is the tab-separated choice, as the written file shows. The script ends with the
    // block, so it cannot answer forms shown by later commands.
    auto script = Answer(dir_ / "t.tsv", 1, false);
    ASSERT_TRUE(Item(form.Popup_TvFilter, "ExportTableCsv")->Click());
  }
  // One row holding both cells, tab-separated and ending in CRLF. The comma inside "a, 1" is
  // written as plain text.
  EXPECT_EQ(ReadAll(dir_ / "t.tsv"), "a, 1\tb\r\n");
  EXPECT_EQ(form.sb1.PanelText(0), "Exported 1 rows to " + (dir_ / "t.tsv").string());
  // The same name again: the user says No, and the file stays as it was.
  std::ofstream(dir_ / "t.tsv") << "mine";
  {
    // The file now exists with other content, so the dialog asks before replacing it, and this
    // script answers No.
    auto script = Answer(dir_ / "t.tsv", 0, false);
    Item(form.Popup_TvFilter, "ExportTableCsv")->Click();
  }
  EXPECT_EQ(questions_, std::vector<std::string>{ReplaceQuestion((dir_ / "t.tsv").string())});
  EXPECT_EQ(ReadAll(dir_ / "t.tsv"), "mine");
}

TEST_F(ExportCommandsTest, SnippetExportWritesTheBranchAndRemembersTheContentsOption) {
  TBandForm& form = StartedForm();
  ado::Table& snippets = *session_->SNIPPETS;
  // Adds a snippet through the table and posts it. Parent_ID is set only for a non-zero parent, so
  // 0 leaves a root. The ID the post assigned is returned.
  auto add = [&](const std::string& name, const std::string& markup, int parent) {
    snippets.Insert();
    snippets.FieldByName("Name").SetValue(name);
    snippets.FieldByName("Snippet").SetValue(markup);
    if (parent) snippets.FieldByName("Parent_ID").SetValue(parent);
    snippets.Post();
    return snippets.FieldByName("ID").AsInteger();
  };
  // "Trip" and its child form the branch to export. "Elsewhere" is a second root that must stay
  // out of the file.
  const int root = add("Trip", "<p>first day</p>", 0);
  add("Day two", "<p>second day</p>", root);
  add("Elsewhere", "<p>not this</p>", 0);
  form.DBTL1.FullRefresh();
  // The focused node picks the branch that SnExport writes.
  form.DBTL1.SetFocusedNode(form.DBTL1.FindNodeByKey(root));
  {
    widgets::ScopedModalScript script([&](widgets::Form& f) {
      auto& dialog = dynamic_cast<TfrmExport&>(f);
      // The proposed file name is the snippet's name with ".html" added.
      EXPECT_EQ(std::filesystem::path(dialog.Path()).filename(), "Trip.html");
      EXPECT_FALSE(dialog.OptionChecked()) << "off by default";
      dialog.chk_Option.SetChecked(true);
      dialog.edt_File.SetText((dir_ / "trip.html").string());
      dialog.btn_OK.Click();
    });
    ASSERT_TRUE(Item(form.Popup_TvSnippets, "SnExport")->Click());
  }
  const std::string html = ReadAll(dir_ / "trip.html");
  EXPECT_NE(html.find("Contents"), std::string::npos);
  // The parent's text comes before its child's in the written page.
  EXPECT_LT(html.find("first day"), html.find("second day"));
  EXPECT_EQ(html.find("not this"), std::string::npos);
  // The checked contents option is remembered in the registry as "-1".
  EXPECT_EQ(TmyRegistry().ReadString("ArticleTOC"), "-1");
  EXPECT_EQ(form.sb1.PanelText(0), "Exported to " + (dir_ / "trip.html").string());
  // Compile to Article follows the setting.
  EXPECT_NE(FetchPrivatePage(CompiledArticleUrl(root)).find("<div class=toc>"), std::string::npos);
}

}  // namespace
}  // namespace vt::testing
