/*
 * A modal editor for one stored snippet. Execute loads the HTML into DHTML, shows the form modally
 * and, while it is up, publishes itself through Showing(). Toolbar buttons, lists and menu items
 * all go through SetValue, RunCommand and RunEditorCommand. After each selection change,
 * RefreshToolbar mirrors the selection's formatting back onto the controls. Formatting is neither
 * read nor set until DocumentComplete sets ready_. Save writes the document into the SNIPPETS row
 * with the editor's ID, and CloseQuery offers to save when changes remain. OpenSnippetEditor loads
 * the snippet, shows the editor and returns focus to the snippet tree.
 */
#include "publishing/SnippetEditor.h"

#include <utility>

#include "core/myDOM.h"
#include "platform/ado/table.h"
#include "platform/widgets/fonts.h"

namespace vt {

using widgets::Json;
using widgets::ToolButtonStyle;

namespace {

// Loaded when the stored snippet is empty, so the control still gets a document to edit.
constexpr const char* kEmptyDocument = "<html></html>";

// Reads loosely typed command values: true, any nonzero number and the string "true" count as set,
// while the string "1", null and anything else do not.
bool AsBool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return v.get<std::string>() == "true";
  return false;
}

bool StatusEnabled(std::uint32_t status) {
  return (status & widgets::kCmdfEnabled) != 0;
}

// Both flags must be set; a command that is enabled but not in effect leaves its button up.
bool EnabledAndLatched(std::uint32_t status) {
  return (status & (widgets::kCmdfEnabled | widgets::kCmdfLatched)) ==
         (widgets::kCmdfEnabled | widgets::kCmdfLatched);
}

}  // namespace

TfrmEditor::TfrmEditor(TmyDOM& session, std::int32_t snippet_id)
    : Form("frmEditor"),
      MainMenu1("MainMenu1", this),
      pnlControl("pnlControl", this),
      btnSave("btnSave", &pnlControl, "Save"),
      btnUndo("btnUndo", &pnlControl, "Undo"),
      btnRedo("btnRedo", &pnlControl, "Redo"),
      btnUnderline("btnUnderline", &pnlControl, "U", ToolButtonStyle::Check),
      btnItalic("btnItalic", &pnlControl, "I", ToolButtonStyle::Check),
      btnBold("btnBold", &pnlControl, "B", ToolButtonStyle::Check),
      btnColor("btnColor", &pnlControl, "Color"),
      btnNumList("btnNumList", &pnlControl, "1.", ToolButtonStyle::Check),
      btnBullet("btnBullet", &pnlControl, "•", ToolButtonStyle::Check),
      btnDecreaseIndent("btnDecreaseIndent", &pnlControl, "⇤"),
      btnIncreaseIndent("btnIncreaseIndent", &pnlControl, "⇥"),
      btnAlignLeft("btnAlignLeft", &pnlControl, "Left", ToolButtonStyle::Check),
      btnCenter("btnCenter", &pnlControl, "Center", ToolButtonStyle::Check),
      btnAlignRight("btnAlignRight", &pnlControl, "Right", ToolButtonStyle::Check),
      btnHR("btnHR", &pnlControl, "HR"),
      btnImage("btnImage", &pnlControl, "Image"),
      btnCut("btnCut", &pnlControl, "Cut"),
      btnCopy("btnCopy", &pnlControl, "Copy"),
      btnPaste("btnPaste", &pnlControl, "Paste"),
      cbFontStyle("cbFontStyle", &pnlControl, widgets::ComboStyle::DropDownList),
      cbFontSize("cbFontSize", &pnlControl, widgets::ComboStyle::DropDownList),
      cbFontName("cbFontName", &pnlControl, widgets::ComboStyle::DropDownList),
      DHTML("DHTML", this),
      sbEditor("sbEditor", this),
      session_(session),
      snippet_id_(snippet_id) {
  // The menu and control panel take the top, the status bar the bottom, and DHTML whatever is
  // left.
  SetCaption("Vellumtrace Snippet Editor");
  SetBounds({0, 0, 780, 560});
  MainMenu1.SetAlign(widgets::Align::Top);
  MainMenu1.SetHeight(22);
  pnlControl.SetAlign(widgets::Align::Top);
  pnlControl.SetHeight(58);  // two rows: the buttons, then the three lists
  sbEditor.SetAlign(widgets::Align::Bottom);
  sbEditor.SetHeight(22);
  DHTML.SetAlign(widgets::Align::Client);
  BuildToolbar();
  BuildMenu();
  DHTML.SetShowBorders(true);
  // From here on, selection changes keep the toolbar in step, and a completed document turns
  // formatting on through DocumentComplete.
  DHTML.OnDocumentComplete = [this](widgets::Control&) { DocumentComplete(); };
  DHTML.OnSelectionChange = [this](widgets::Control&) { RefreshToolbar(); };
  // The Esc key, Delete, Ctrl+B, Ctrl+I and Ctrl+U of the document are carried out by the band
  // that routes the keystrokes to the bar, once each.
  OnCloseQuery = [this](widgets::Form&, bool& can_close) { CloseQuery(can_close); };
}

TfrmEditor::~TfrmEditor() {
  // The handlers capture this form, so they are cleared to keep a control event during teardown
  // from reaching a form that is being destroyed.
  DHTML.OnDocumentComplete = nullptr;
  DHTML.OnSelectionChange = nullptr;
}

void TfrmEditor::BuildToolbar() {
  const std::pair<widgets::ToolButton*, const char*> hints[] = {
      {&btnSave, "Save"},
      {&btnUndo, "Undo"},
      {&btnRedo, "Redo"},
      {&btnUnderline, "Underline"},
      {&btnItalic, "Italic"},
      {&btnBold, "Bold"},
      {&btnColor, "Text color"},
      {&btnNumList, "Numbered list"},
      {&btnBullet, "Bullet list"},
      {&btnDecreaseIndent, "Decrease indent"},
      {&btnIncreaseIndent, "Increase indent"},
      {&btnAlignLeft, "Align left"},
      {&btnCenter, "Center"},
      {&btnAlignRight, "Align right"},
      {&btnHR, "Horizontal line"},
      {&btnImage, "Insert image"},
      {&btnCut, "Cut"},
      {&btnCopy, "Copy"},
      {&btnPaste, "Paste"}};
  for (auto [button, hint] : hints) button->SetHint(hint);
  cbFontStyle.SetHint("Style");
  cbFontSize.SetHint("Font Size");
  cbFontName.SetHint("Font Name");

  // Starts with seven fixed sizes; RefreshToolbar may add others it finds in the document.
  cbFontSize.SetSorted(true);
  cbFontSize.SetItems({"1", "2", "3", "4", "5", "6", "7"});
  cbFontName.SetSorted(true);
  cbFontName.SetItems(widgets::InstalledFontFamilies());

  btnSave.OnClick = [this](widgets::Control&) { Save(); };
  btnUndo.OnClick = [this](widgets::Control&) { RunCommand(widgets::kIdmUndo, false, false); };
  btnRedo.OnClick = [this](widgets::Control&) { RunCommand(widgets::kIdmRedo, false, false); };
  // Down() already reflects the click, so it is the wanted state, and SetValue issues the command
  // only when the text differs from it.
  btnBold.OnClick = [this](widgets::Control&) { SetValue("Bold", btnBold.Down()); };
  btnItalic.OnClick = [this](widgets::Control&) { SetValue("Italic", btnItalic.Down()); };
  btnUnderline.OnClick = [this](widgets::Control&) { SetValue("Underline", btnUnderline.Down()); };
  // Each alignment button always asks for its own alignment; RefreshToolbar then latches exactly
  // one of the three.
  btnAlignLeft.OnClick = [this](widgets::Control&) { SetValue("JustifyLeft", true); };
  btnCenter.OnClick = [this](widgets::Control&) { SetValue("JustifyCenter", true); };
  btnAlignRight.OnClick = [this](widgets::Control&) { SetValue("JustifyRight", true); };
  btnColor.OnClick = [this](widgets::Control&) {
    // Only a colour accepted in the dialog is applied.
    if (ColorDialog1.Execute()) SetValue("ForeColor", ColorDialog1.Color());
  };
  btnNumList.OnClick = [this](widgets::Control&) {
    // The list buttons refresh so that their latched state follows the command; the line and image
    // commands run with the prompt flag set instead.
    RunCommand(widgets::kIdmOrderList, false, true);
  };
  btnBullet.OnClick = [this](widgets::Control&) {
    RunCommand(widgets::kIdmUnorderList, false, true);
  };
  btnDecreaseIndent.OnClick = [this](widgets::Control&) {
    RunCommand(widgets::kIdmOutdent, false, false);
  };
  btnIncreaseIndent.OnClick = [this](widgets::Control&) {
    RunCommand(widgets::kIdmIndent, false, false);
  };
  btnHR.OnClick = [this](widgets::Control&) {
    RunCommand(widgets::kIdmHorizontalLine, true, false);
  };
  btnImage.OnClick = [this](widgets::Control&) { RunCommand(widgets::kIdmImage, true, false); };
  btnCut.OnClick = [this](widgets::Control&) { RunEditorCommand(widgets::kDecmdCut); };
  btnCopy.OnClick = [this](widgets::Control&) { RunEditorCommand(widgets::kDecmdCopy); };
  btnPaste.OnClick = [this](widgets::Control&) { RunEditorCommand(widgets::kDecmdPaste); };
  cbFontName.OnChange = [this](widgets::Control&) {
    SetValue("FontName", cbFontName.Text());
    // Focus goes back to the document so typing continues in the text.
    DHTML.SetFocus();
  };
  cbFontSize.OnChange = [this](widgets::Control&) {
    SetValue("FontSize", std::atoi(cbFontSize.Text().c_str()));
    DHTML.SetFocus();
  };
  cbFontStyle.OnChange = [this](widgets::Control&) {
    // An ItemIndex below zero means no entry is chosen, so nothing is applied.
    if (cbFontStyle.ItemIndex() < 0) return;
    DHTML.DOM().Exec(widgets::kIdmBlockFmt, false, cbFontStyle.Text());
    RefreshToolbar();
  };
}

void TfrmEditor::BuildMenu() {
  widgets::MenuItem* file = MainMenu1.Add("File", 0, "File");
  file->Add("&Save Snippet", 0, "SaveSnippet")->OnClick = [this](widgets::Control&) { Save(); };
  file->Add("Exit", 0, "Exit")->OnClick = [this](widgets::Control&) {
    Close(widgets::ModalResult::Cancel);
  };
  widgets::MenuItem* edit = MainMenu1.Add("Edit", 0, "Edit");
  edit->Add("Cu&t", 0, "Cut")->OnClick = [this](widgets::Control&) {
    RunEditorCommand(widgets::kDecmdCut);
  };
  edit->Add("&Copy", 0, "Copy")->OnClick = [this](widgets::Control&) {
    RunEditorCommand(widgets::kDecmdCopy);
  };
  edit->Add("&Paste", 0, "Paste")->OnClick = [this](widgets::Control&) {
    RunEditorCommand(widgets::kDecmdPaste);
  };
}

namespace {
// A single pointer for the whole process: the editor currently inside Execute, or null.
TfrmEditor*& ShowingEditor() {
  static TfrmEditor* editor = nullptr;
  return editor;
}
}  // namespace

TfrmEditor* TfrmEditor::Showing() {
  return ShowingEditor();
}

widgets::ModalResult TfrmEditor::Execute(const std::string& html) {
  DHTML.SetDocumentHTML(html.empty() ? kEmptyDocument : html);
  // Restores the earlier editor on every way out, including when ShowModal throws, so a nested
  // editor hands Showing() back to the outer one.
  struct Showing {
    TfrmEditor* earlier;
    explicit Showing(TfrmEditor* editor) : earlier(std::exchange(ShowingEditor(), editor)) {}
    ~Showing() { ShowingEditor() = earlier; }
  } showing(this);
  widgets::ModalResult result = ShowModal();
  // The control goes before the form does.
  DHTML.Hide();
  DHTML.SetBounds({0, 0, 0, 0});
  return result;
}

void TfrmEditor::SetValue(const std::string& name, const Json& wanted) {
  // Before the first document is complete there is no selection to work on, so the call does
  // nothing.
  if (!ready_) return;
  widgets::HtmlEditRange range = DHTML.DOM().SelectionRange();
  Json now = range.queryCommandValue(name);
  // Booleans are compared through AsBool because the current value may come back as a number or
  // string. With Bold already on and true wanted, no command runs, so a toggling command is not
  // issued again and flipped back off.
  const bool same = wanted.is_boolean() ? AsBool(now) == wanted.get<bool>() : now == wanted;
  if (!same) range.execCommand(name, false, wanted);
  RefreshToolbar();
}

void TfrmEditor::RunCommand(int command, bool prompt, bool refresh) {
  DHTML.DOM().Exec(command, prompt);
  if (refresh) RefreshToolbar();
}

void TfrmEditor::RunEditorCommand(int command) {
  const std::uint32_t status = DHTML.QueryStatus(command);
  // Runs the command only when both of the two lowest status bits are set; otherwise the click
  // does nothing.
  if ((status & 3u) == 3u) DHTML.ExecCommand(command, 0, "");
}

void TfrmEditor::RefreshToolbar() {
  if (!ready_) return;
  widgets::HtmlEditRange range = DHTML.DOM().SelectionRange();
  btnBold.SetDown(AsBool(range.queryCommandValue("Bold")));
  btnItalic.SetDown(AsBool(range.queryCommandValue("Italic")));
  btnUnderline.SetDown(AsBool(range.queryCommandValue("Underline")));
  btnNumList.SetDown(EnabledAndLatched(DHTML.DOM().QueryStatus(widgets::kIdmOrderList)));
  btnBullet.SetDown(EnabledAndLatched(DHTML.DOM().QueryStatus(widgets::kIdmUnorderList)));

  const bool right = AsBool(range.queryCommandValue("JustifyRight"));
  // Right wins over center, and left is latched when neither holds, so exactly one alignment
  // button is down.
  const bool center = !right && AsBool(range.queryCommandValue("JustifyCenter"));
  btnAlignRight.SetDown(right);
  btnCenter.SetDown(center);
  btnAlignLeft.SetDown(!right && !center);

  Json font = range.queryCommandValue("FontName");
  // A font value that is not a string, or is not in the list, leaves no name selected.
  cbFontName.SetItemIndex(font.is_string() ? cbFontName.IndexOf(font.get<std::string>()) : -1);

  Json size = range.queryCommandValue("FontSize");
  // Numbers and numeric strings are read alike; anything else counts as 0.
  int points = size.is_number()   ? size.get<int>()
               : size.is_string() ? std::atoi(size.get<std::string>().c_str())
                                  : 0;
  const std::string size_text = std::to_string(points);
  // A size not yet in the list is added first, so a value of 8 adds "8", and a missing size adds
  // and selects "0". The list is sorted, so the index is looked up again after adding.
  if (cbFontSize.IndexOf(size_text) < 0) cbFontSize.AddItem(size_text);
  cbFontSize.SetItemIndex(cbFontSize.IndexOf(size_text));

  // When block formatting is disabled, the style list keeps its last choice.
  if (StatusEnabled(DHTML.DOM().QueryStatus(widgets::kIdmBlockFmt))) {
    Json block = DHTML.ExecCommand(widgets::kDecmdGetBlockFmt);
    cbFontStyle.SetItemIndex(block.is_string() ? cbFontStyle.IndexOf(block.get<std::string>())
                                               : -1);
  }
  // Every refresh ends by returning focus to the document, including after the list changes above.
  DHTML.SetFocus();
}

void TfrmEditor::DocumentComplete() {
  ready_ = true;
  // The block format names are fetched once per form, and later documents reuse the list.
  if (block_formats_.empty()) {
    Json names = DHTML.DOM().Exec(widgets::kIdmGetBlockFmts, false);
    if (names.is_array()) {
      for (const Json& n : names) {
        if (n.is_string()) block_formats_.push_back(n.get<std::string>());
      }
    }
    cbFontStyle.SetItems(block_formats_);
  }
  RefreshToolbar();
}

bool TfrmEditor::Save() {
  const std::string html = DHTML.DocumentHTML();
  ado::Table* table = session_.SNIPPETS;
  // With no table, an inactive table or ID 0, nothing is saved and the result is false; the
  // document stays marked as changed.
  if (!table || !table->Active() || snippet_id_ == 0) return false;
  // The row is found whatever the snippet filter shows: the edit may be what takes it out.
  if (!table->Locate("ID", ado::Variant(static_cast<std::int64_t>(snippet_id_)),
                     ado::loIgnoreFilter))
    return false;
  // If writing fails, Cancel takes the table out of edit mode before the exception is passed on.
  table->Edit();
  try {
    table->FieldByName("Snippet").SetValue(ado::Variant(html));
    table->FieldByName("DateModified").SetValue(ado::Variant(ado::DateTime::Now()));
    table->Post();
  } catch (...) {
    table->Cancel();
    throw;
  }
  // What is stored is no longer a change to ask about when the window closes.
  DHTML.MarkClean();
  sbEditor.SetPanelText(0, "Saved at " + ado::DateTime::Now().ToString().substr(11));
  return true;
}

void TfrmEditor::CloseQuery(bool& can_close) {
  if (!DHTML.IsDirty()) return;
  // Yes saves and closes, No closes and drops the changes, and any other answer keeps the window
  // open.
  switch (widgets::MessageBox("The document was modified. Save the changes ?", "Confirm",
                              widgets::MessageIcon::Warning,
                              widgets::MessageButtons::YesNoCancel)) {
    case widgets::ModalResult::Yes:
      Save();
      break;
    case widgets::ModalResult::No:
      break;
    default:
      can_close = false;
      break;
  }
}

widgets::ModalResult OpenSnippetEditor(TmyDOM& session, std::int32_t snippet_id) {
  std::string html;
  ado::Table* table = session.SNIPPETS;
  // An ID of 0, no usable table or no matching row starts the editor with an empty document.
  if (snippet_id != 0 && table && table->Active() &&
      table->Locate("ID", ado::Variant(static_cast<std::int64_t>(snippet_id)),
                    ado::loIgnoreFilter)) {
    html = table->FieldByName("Snippet").AsString();
  }
  widgets::ModalResult result;
  {
    // Scoped so that the editor form is destroyed before focus moves to the snippet tree.
    TfrmEditor editor(session, snippet_id);
    result = editor.Execute(html);
  }
  if (session.SnippetTree && session.SnippetTree->CanFocus()) session.SnippetTree->SetFocus();
  return result;
}

}  // namespace vt
