// The Snippets tab: the snippet filter, the snippet tree's events and keys, renaming in place,
// the tree's menu with its enabling rules, and the preview tool bar. What happens to the rows is
// the snippet store's business; these commands choose the snippet, set where the next one goes
// and look after the tree afterwards.
#include <cctype>
#include <utility>

#include "core/textutil.h"
#include "platform/ado/table.h"
#include "platform/dom/document.h"
#include "platform/dom/selection.h"
#include "platform/msgloop/message_loop.h"
#include "platform/widgets/cursor.h"
#include "publishing/ArticleCompiler.h"
#include "publishing/SnippetEditor.h"
#include "storage/SnippetProperties.h"
#include "storage/SnippetStore.h"
#include "storage/datamodule.h"
#include "storage/help_page.h"
#include "storage/urlRecords.h"
#include "ui/BandForm.h"
#include "ui/ExportCommands.h"

namespace vt {

namespace {

// RequestSnippetFilter sets the counter back to 0, so every new request restarts the wait.
// SnippetFilterTick counts a tick before comparing: tick 1 gives 1 <= 1 and waits, tick 2 gives 2
// > 1 and runs.
constexpr int kSnippetFilterThreshold = 1;  // runs on the second tick after the last request

// These values are the item indexes of Drop_SnippetFilterField as ApplySnippetFilter's switch
// reads them. kFieldNone, or any index not listed, gives an empty expression, which removes the
// filter.
enum SnippetFilterField { kFieldNone = 0, kFieldDomain = 1, kFieldName = 2, kFieldContent = 3 };

// Each byte is cast to unsigned char before std::toupper, so bytes of 0x80 and above are valid
// arguments. The result is used to compare the selection type with "TEXT" whatever its case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void TBandForm::BuildSnippetTab() {
  DBTL1.SetMultiSelect(true);
  DBTL1.SetShowHeader(false);
  // Only Name is shown. The hidden ID column is column 1, which ExportSnippetsCommand searches
  // with FindByText to find a snippet's node.
  DBTL1.SetColumns({{"Name", true, 0}, {"ID", false, 0}});
  DBTL1.SetKeyField("ID");
  // The tree builds its hierarchy by matching each row's Parent_ID to another row's ID.
  DBTL1.SetParentField("Parent_ID");
  DBTL1.SetDisplayField("Name");
  DBTL1.SetLayoutKey(std::string(kGridLayoutKey));
  // Both a click and a focus change only raise a flag through SnippetTreeSelectionChanged. The
  // timer later writes the focused key to the registry.
  DBTL1.OnClick = [this](widgets::Control&) { SnippetTreeSelectionChanged(); };
  DBTL1.OnFocusedNodeChanged = [this](widgets::TreeList&, widgets::TreeNode, widgets::TreeNode) {
    SnippetTreeSelectionChanged();
  };
  DBTL1.OnDblClick = [this](widgets::Control&) {
    widgets::TreeNode node = DBTL1.FocusedNode();
    // Only a leaf snippet is opened in the browser, and only when the session has a browser.
    if (node && !node.HasChildren() && session_.Browser)
      session_.Browser->Navigate(SnippetViewUrl(&session_, DBTL1.FocusedKey()));
  };
  DBTL1.OnKeyDown = [this](widgets::Control&, widgets::KeyEvent& key) { SnippetTreeKeyDown(key); };
  // The tree's own editor never shows: its edit gesture opens the form's rename box instead.
  DBTL1.OnEditing = [this](widgets::TreeList&, widgets::TreeNode, bool& allow) {
    // The tree's own edit is refused and the form's rename box Edit7 opens instead.
    allow = false;
    StartSnippetRename();
  };
  DBTL1.OnContextPopup = [this](widgets::Control&, widgets::Point p) {
    Popup_TvSnippets.Popup(p.x, p.y);
  };

  // Edit7 stays hidden until StartSnippetRename places it over a node.
  Edit7.Hide();
  Edit7.OnKeyDown = [this](widgets::Control&, widgets::KeyEvent& key) {
    if (key.key == widgets::Key::Enter) {
      // Setting the key to None swallows Enter, so nothing else acts on it.
      key.key = widgets::Key::None;
      FinishSnippetRename();
    } else if (key.key == widgets::Key::Escape) {
      key.key = widgets::Key::None;
      // Escape empties the text first, and FinishSnippetRename returns on empty text, so the old
      // name is kept. Focus goes back to the tree here because FinishSnippetRename only does that
      // after a real rename.
      Edit7.SetText("");
      FinishSnippetRename();
      DBTL1.SetFocus();
    }
  };
  // Leaving the box also finishes the rename. After Enter the box is already hidden, so this
  // second call returns at once.
  Edit7.OnExit = [this](widgets::Control&) { FinishSnippetRename(); };

  RegCombo1.OnKeyDown = [this](widgets::Control&, widgets::KeyEvent& key) {
    SnippetFilterBoxKeyDown(key);
  };
  // Picking a history entry does not filter at once; the timer applies the filter two ticks later.
  RegCombo1.OnSelect = [this](widgets::Control&) { RequestSnippetFilter(); };
  Drop_SnippetFilterField.OnChange = [this](widgets::Control&) { SnippetFilterFieldChange(); };

  btnPreview.OnClick = [this](widgets::Control&) { PreviewSnippet(session_); };
  btnPrintSnippet.OnClick = [this](widgets::Control&) {
    // The busy cursor lasts only while the print command runs.
    widgets::HourGlass wait;
    wb3.Browser().ExecWB(browser::OLECMDID_PRINT, browser::OLECMDEXECOPT_DODEFAULT);
  };
  BuildSnippetMenu();
}

void TBandForm::BuildSnippetMenu() {
  auto& m = Popup_TvSnippets;
  // Wraps a no-argument function as the item's click handler and returns the item. The item names
  // are looked up again in SnippetMenuPopup, so a renamed item must be renamed there too.
  auto on = [](widgets::MenuItem* item, std::function<void()> fn) {
    item->OnClick = [fn = std::move(fn)](widgets::Control&) { fn(); };
    return item;
  };
  widgets::MenuItem* view = m.Add("&View ...", 0, "SnView");
  on(view->Add("In new Window", 0, "SnViewNewWindow"), [this] {
    if (!DBTL1.FocusedNode()) return;
    // The UI state is saved before the new window opens.
    SaveUIState();
    ViewSnippetInNewWindow(session_, DBTL1.FocusedKey());
  });
  on(view->Add("In this Window", 0, "SnViewThisWindow"), [this] {
    if (DBTL1.FocusedNode() && session_.Browser)
      session_.Browser->Navigate(SnippetViewUrl(&session_, DBTL1.FocusedKey()));
  });
  on(view->Add("Preview", 0, "SnPreview"), [this] { PreviewSnippet(session_); });
  widgets::MenuItem* edit = m.Add("&Edit ...", 0, "SnEdit");
  on(edit->Add("&Snippet", 0, "SnEditSnippet"),
     [this] { OpenSnippetEditor(session_, DBTL1.FocusedKey()); });
  on(edit->Add("&Name", 0, "SnName"), [this] { StartSnippetRename(); });
  on(edit->Add("&Copy", 0, "SnCopy"), [this] { CopyFocusedSnippet(); });
  on(edit->Add("&Delete", 0, "SnDelete"), [this] { DeleteSelectedSnippets(); });
  widgets::MenuItem* add = m.Add("&Add ...", 0, "SnAdd");
  on(add->Add("&This Page", 0, "SnThisPage"), [this] { SavePageAsSnippet(session_); });
  on(add->Add("Selected Item", 0, "SnSelectedItem"), [this] { SaveItemAsSnippet(session_); });
  on(add->Add("Selected Text", 0, "SnSelectedText"), [this] { SaveSelectionAsSnippet(session_); });
  on(add->Add("&Root Snippet", 0, "SnRootSnippet"), [this] { AddRootSnippet(); });
  on(add->Add("Empty &Snippet", 0, "SnEmptySnippet"), [this] { AddEmptySnippet(); });
  on(add->Add("Replace Snippet", 0, "SnReplace"), [this] {
    if (!DBTL1.FocusedNode()) return;  // no snippet chosen to overwrite
    // The focused key is passed negated as ParentKey, with the shown page's body as the content.
    session_.ParentKey = -DBTL1.FocusedKey();
    AddSnippet(session_, session_.GetPageBodyHtml(), std::string());
  });
  m.Items().AddSeparator();
  on(m.Add("Move to Root", 0, "SnMoveToRoot"), [this] {
    if (DBTL1.FocusedNode()) MoveSnippetToRoot(session_, DBTL1.FocusedKey());
  });
  on(m.Add("Visit Source", 0, "SnVisitSource"), [this] {
    // The lookup needs an active snippet store. Visit Source reads the snippet row's URL_ID and
    // does nothing when it is null or when no URL is found for it.
    if (!DBTL1.FocusedNode() || !session_.SNIPPETS || !session_.SNIPPETS->Active()) return;
    ado::Variant url_id =
        session_.SNIPPETS->LookupValue("ID", {ado::Variant(DBTL1.FocusedKey())}, "URL_ID");
    if (url_id.IsNull()) return;
    const std::string url = GetUrlById(session_, url_id.AsInteger());
    if (!url.empty() && session_.Browser) session_.Browser->Navigate(url);
  });
  on(m.Add("&Compile to Article", 0, "SnCompile"), [this] {
    if (DBTL1.FocusedNode()) CompileSnippetsInNewWindow(session_, DBTL1.FocusedKey());
  });
  on(m.Add("E&xport…", 0, "SnExport"), [this] {
    if (DBTL1.FocusedNode()) ExportSnippetsCommand(session_, registry_, DBTL1, DBTL1.FocusedKey());
  });
  on(m.Add("&Send via E-mail", 0, "SnSendMail"), [this] { MailFocusedSnippet(); });
  m.Items().AddSeparator();
  on(m.Add("Expand All", 0, "SnExpandAll"), [this] { DBTL1.ExpandAll(); });
  on(m.Add("Collapse All", 0, "SnCollapseAll"), [this] { DBTL1.CollapseAll(); });
  m.Items().AddSeparator();
  on(m.Add("Properties", 0, "SnProperties"), [this] { ShowSnippetProperties(); });
  on(m.Add("Help", 0, "SnHelp"), [this] { ShowHelp(storage::kHelpSnippetTree); });
  // Enabling is worked out again each time the menu opens, from the current focus and document.
  m.OnPopup = [this](widgets::Control&) { SnippetMenuPopup(); };
}

void TBandForm::SnippetMenuPopup() {
  auto item = [this](const char* name) { return Popup_TvSnippets.Items().FindByName(name); };
  const bool focused = static_cast<bool>(DBTL1.FocusedNode());
  // These items act on the focused snippet and are disabled when no node has focus.
  for (const char* name :
       {"SnView", "SnEdit", "SnMoveToRoot", "SnVisitSource", "SnCompile", "SnExport", "SnSendMail",
        "SnExpandAll", "SnCollapseAll", "SnProperties"}) {
    if (auto* i = item(name)) i->SetEnabled(focused);
  }
  bool page_text = false;
  bool selected_text = false;
  if (const DocumentRef& doc = session_.WorkDocument) {
    // "This Page" needs a body with at least one P or BR tag. Without a WorkDocument, both
    // page_text and selected_text stay false.
    page_text = doc->body() && (doc->tags("P").length() > 0 || doc->tags("BR").length() > 0);
    selected_text = Upper(doc->selection().type()) == "TEXT";
  }
  if (auto* i = item("SnThisPage")) i->SetEnabled(page_text);
  if (auto* i = item("SnSelectedText")) i->SetEnabled(selected_text);
  if (auto* i = item("SnSelectedItem"))
    i->SetEnabled(session_.FilterMode && session_.SelectedIndex >= 0);
  // These are always enabled. "Replace Snippet" checks for a focused node itself and does nothing
  // without one.
  for (const char* name : {"SnAdd", "SnRootSnippet", "SnEmptySnippet", "SnReplace", "SnHelp"}) {
    if (auto* i = item(name)) i->SetEnabled(true);
  }
}

void TBandForm::ApplySnippetFilter() {
  // The lamp is red while the filter works and turns green at the end.
  led6.SetColor(widgets::LedColor::Red);
  bool box_enabled = true;
  // Letting messages run paints the red lamp, but the form may be closed meanwhile, so torn_down_
  // is checked right after.
  msgloop::ProcessMessages();
  if (torn_down_) return;  // closed meanwhile: the caller stops too
  const std::string text = RegCombo1.Text();
  std::string expression;
  switch (Drop_SnippetFilterField.ItemIndex()) {
    case kFieldDomain: {
      const std::string host = HostOfUrl(LocationUrl());
      // The domain comes from the current location, not from the box, which is why the box is
      // disabled. An empty host is quoted as "***", so this case never gives an empty expression.
      expression = "Domain = " + QuotedSql(host.empty() ? "***" : host) + " ";
      box_enabled = false;
      break;
    }
    case kFieldName:
      // With text "ab", the expression is "Name like " plus QuotedSql("%ab%"). Empty text leaves
      // the expression empty, which clears the filter.
      if (!text.empty()) expression = "Name like " + QuotedSql("%" + text + "%") + " ";
      break;
    case kFieldContent:
      if (!text.empty()) expression = "Snippet like " + QuotedSql("%" + text + "%") + " ";
      break;
    default:
      break;
  }
  RegCombo1.SetEnabled(box_enabled);
  // The store is refiltered and the tree rebuilt only when the expression changed, so a repeat
  // with the same text rebuilds nothing.
  if (session_.SNIPPETS && session_.SNIPPETS->Active() &&
      expression != session_.SNIPPETS->Filter()) {
    session_.SNIPPETS->SetFilter(expression);
    DBTL1.FullRefresh();
  }
  // After a possible rebuild, focus returns to the snippet id saved in the registry, or to the
  // default id when none is saved.
  FocusSnippet(session_, registry_.ReadIntegerDefault(settings::SNIPPET_selected,
                                                      settings::kSNIPPET_selectedDefault));
  led6.SetColor(widgets::LedColor::Green);
}

void TBandForm::SnippetFilterFieldChange() {
  // A change of field applies at once, without the tick delay.
  ApplySnippetFilter();
  // ApplySnippetFilter lets messages run, so the form may already be gone.
  if (!torn_down_) DBTL1.SetFocus();
}

void TBandForm::RequestSnippetFilter() {
  snippet_filter_request_ = true;
  snippet_filter_counter_ = 0;
}

// Without a request, the counter is not touched. With one, it counts ticks until it passes the
// threshold. Both fields are lowered before ApplySnippetFilter runs, so a tick nested in its
// message processing does not run it again.
bool TBandForm::SnippetFilterTick() {
  if (!snippet_filter_request_ || ++snippet_filter_counter_ <= kSnippetFilterThreshold)
    return false;
  snippet_filter_request_ = false;
  snippet_filter_counter_ = 0;
  ApplySnippetFilter();
  return true;
}

void TBandForm::SnippetFilterBoxKeyDown(widgets::KeyEvent& key) {
  if (key.key != widgets::Key::Enter) return;
  const std::string text = RegCombo1.Text();
  // AddToHistory can change the box's text. The typed text is put back, with the caret at its end
  // counted in UTF-8 characters.
  RegCombo1.AddToHistory();
  if (RegCombo1.Text() != text) {
    RegCombo1.SetText(text);
    RegCombo1.SetSelStart(widgets::Utf8Length(text));
  }
  RequestSnippetFilter();
  // Enter is swallowed after the filter is requested.
  key.key = widgets::Key::None;
}

void TBandForm::SnippetTreeSelectionChanged() {
  // Selection changes are ignored while dragging and while the snippet store is inserting a row.
  if (DBTL1.Dragging()) return;
  if (session_.SNIPPETS && session_.SNIPPETS->State() == ado::DataSetState::Insert) return;
  // Setting the counter to 0 makes the timer wait its full threshold after the latest change.
  snippet_selection_counter_ = 0;
  session_.SnippetSelectionChanged = true;
}

void TBandForm::SnippetTreeKeyDown(widgets::KeyEvent& key) {
  switch (key.key) {
    case widgets::Key::Delete:
      // Delete removes snippets unless the tree's editor is open with text in it.
      if (!(DBTL1.IsEditing() && !DBTL1.EditText().empty())) DeleteSelectedSnippets();
      break;
    case widgets::Key::Insert:
      AddEmptySnippet();
      break;
    case widgets::Key::F2:
      StartSnippetRename();
      break;
    case widgets::Key::Enter:
      // Enter toggles the focused node between expanded and collapsed.
      if (widgets::TreeNode node = DBTL1.FocusedNode()) {
        if (node.Expanded()) {
          node.Collapse();
        } else {
          node.Expand();
        }
      }
      break;
    default:
      break;
  }
}

void TBandForm::StartSnippetRename() {
  widgets::TreeNode node = DBTL1.FocusedNode();
  if (!node) return;
  // The node's key is kept so that FinishSnippetRename renames this node even if focus moves
  // meanwhile.
  rename_key_ = node.Value();
  Edit7.SetText(node.Text());
  Edit7.PlaceOver(DBTL1.Id(), node.Id());
  Edit7.Show();
  Edit7.SelectAll();
  Edit7.SetFocus();
}

void TBandForm::FinishSnippetRename() {
  // Enter and a later exit both call this function; the visibility check makes the second call a
  // no-op.
  if (!Edit7.Visible()) return;  // finished already (Enter, then leaving the box)
  Edit7.Hide();
  // A node id of 0 detaches the box from the tree.
  Edit7.PlaceOver(DBTL1.Id(), 0);
  const std::string text = Edit7.Text();
  // The rename ends on the node it began on: leaving the box by clicking another node moves the
  // focus there first, and that snippet must keep its name.
  const int id = std::exchange(rename_key_, 0);
  // rename_key_ is already cleared by this point, so an empty text ends the rename and keeps the
  // old name.
  if (text.empty()) return;
  // The node is looked up again by key; if it is gone, for example after the tree was rebuilt,
  // nothing happens.
  widgets::TreeNode node = DBTL1.FindNodeByKey(id);
  if (!node) return;
  node.SetText(text);
  // The node's text changes in any case, but only positive keys are written to the store through
  // RenameSnippet.
  if (id > 0) {
    RenameSnippet(session_, id, text);
    DBTL1.SetFocus();
  }
}

void TBandForm::DeleteSelectedSnippets() {
  if (widgets::MessageBox("Delete selected snippets and all snippets below it?", "Confirm",
                          widgets::MessageIcon::Warning,
                          widgets::MessageButtons::YesNo) != widgets::ModalResult::Yes)
    return;
  // The node before the first selected node in display order (the focused node without a
  // selection).
  widgets::TreeNode first;
  // Nodes are visited in display order, and returning false stops at the first selected one.
  DBTL1.ForEachNode([&](const widgets::TreeNode& n) {
    if (n.Selected()) {
      first = n;
      return false;
    }
    return true;
  });
  if (!first) first = DBTL1.FocusedNode();
  // With rows A, B, C and B and C selected, A's key is kept, and A is found again after the
  // deletion, then shown, focused and selected. With nothing before the first selected node, the
  // key is 0 and only the tree gets focus.
  const int before = first && first.Prev() ? first.Prev().Value() : 0;
  DBTL1.DeleteSelection();
  if (widgets::TreeNode n = before ? DBTL1.FindNodeByKey(before) : widgets::TreeNode()) {
    DBTL1.MakeVisible(n);
    DBTL1.SetFocusedNode(n);
    DBTL1.Select(n);
  }
  DBTL1.SetFocus();
}

void TBandForm::AddRootSnippet() {
  // With no parent key, the new snippet goes in at the root.
  session_.ParentKey.reset();
  AddSnippet(session_, std::string(), std::string());
  RenameNewSnippet();
}

void TBandForm::AddEmptySnippet() {
  // The new snippet goes under the focused node, or at the root when no node has focus.
  // BlankSnippet marks it as empty.
  if (DBTL1.FocusedNode()) {
    session_.ParentKey = DBTL1.FocusedKey();
  } else {
    session_.ParentKey.reset();
  }
  session_.BlankSnippet = true;
  AddSnippet(session_, std::string(), std::string());
  RenameNewSnippet();
}

void TBandForm::RenameNewSnippet() {
  // A new "New Snippet" rarely passes the snippet filter; it is shown all the same (until the
  // tree is rebuilt), so that the rename box opens over it and not over the node focused before.
  if (!DBTL1.ShowRow(session_.LastSnippetID)) return;
  if (!RefocusSnippetTree(session_, session_.LastSnippetID)) return;
  StartSnippetRename();
}

void TBandForm::ShowSnippetProperties() {
  // The URL records are requeried first, when that table is active, so the dialog reads current
  // data.
  if (session_.URL && session_.URL->Active()) session_.URL->Requery();
  TfrmSnipProperties dialog(session_, DBTL1.FocusedKey());
  dialog.ShowModal();
  // Focus goes back to the tree after the modal dialog closes.
  DBTL1.SetFocus();
}

}  // namespace vt
