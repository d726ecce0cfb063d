#pragma once
// TfrmExport, the small "save as" dialog of the export commands: a file name (with "..." to pick
// its folder in the folder dialog), the kind of file when there is a choice, and one option as a
// check box. OK checks the name: an empty name or a missing folder is told and the dialog stays;
// a file that exists is replaced only when the user says so in a confirmation box. UI thread.
#include <string>
#include <vector>

#include "platform/widgets/dialogs.h"
#include "platform/widgets/standard.h"

namespace vt {

struct ExportFileKind {
  std::string caption;    // "Word document (.docx)"
  std::string extension;  // "docx"
};

class TfrmExport : public widgets::Form {
 public:
  explicit TfrmExport(const std::string& caption);

  // The kinds to choose from; with one kind (or none) the choice is hidden. Choosing a kind
  // gives the file name that kind's extension.
  void SetKinds(std::vector<ExportFileKind> kinds, int selected = 0);
  // Shows the check box with `caption`, checked or not.
  void SetOption(const std::string& caption, bool checked);
  void SetPath(const std::string& path) { edt_File.SetText(path); }

  // Shows the dialog; true when a file name was confirmed.
  bool Execute() { return ShowModal() == widgets::ModalResult::Ok; }

  std::string Path() const { return edt_File.Text(); }
  int KindIndex() const { return cmb_Kind.ItemIndex() < 0 ? 0 : cmb_Kind.ItemIndex(); }
  bool OptionChecked() const { return chk_Option.Checked(); }
  // Whether the user agreed to replace an existing file.
  bool Replace() const { return replace_; }

  void OkClick();
  void BrowseClick();

  widgets::Label lbl_File{"lbl_File", this, "File name"};
  widgets::Edit edt_File{"edt_File", this};
  widgets::Button btn_Browse{"btn_Browse", this, "..."};
  widgets::Label lbl_Kind{"lbl_Kind", this, "Save as"};
  widgets::ComboBox cmb_Kind{"cmb_Kind", this, widgets::ComboStyle::DropDownList};
  widgets::CheckBox chk_Option{"chk_Option", this};
  widgets::Button btn_OK{"btn_OK", this, "OK"};
  widgets::Button btn_Cancel{"btn_Cancel", this, "Cancel"};

 private:
  std::vector<ExportFileKind> kinds_;
  bool replace_ = false;
};

// The text of the confirmation asked before `path` is replaced.
std::string ReplaceQuestion(const std::string& path);

}  // namespace vt
