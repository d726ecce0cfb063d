/*
 * Lays out the export dialog, wires its buttons and its kind list to handlers, and checks the
 * typed path before closing with Ok. Choosing a kind rewrites the extension in the file box, and
 * Browse replaces only the folder part of it. OkClick closes the dialog with Ok only after its
 * checks pass, so Execute returns true only then, with replace_ telling whether an existing file
 * was confirmed.
 */
#include "ui/ExportDialog.h"

#include <filesystem>

#include "platform/widgets/commondialogs.h"

namespace vt {

// For example, "/tmp/a.csv" gives "\"/tmp/a.csv\" exists already. Do you want to replace it?".
std::string ReplaceQuestion(const std::string& path) {
  return "\"" + path + "\" exists already. Do you want to replace it?";
}

TfrmExport::TfrmExport(const std::string& caption) : widgets::Form("frmExport") {
  SetCaption(caption);
  SetBounds({0, 0, 440, 150});
  lbl_File.SetBounds({8, 10, 100, 18});
  edt_File.SetBounds({8, 30, 384, 22});
  btn_Browse.SetBounds({398, 29, 32, 24});
  lbl_Kind.SetBounds({8, 62, 60, 18});
  cmb_Kind.SetBounds({70, 60, 220, 22});
  chk_Option.SetBounds({8, 90, 420, 20});
  btn_OK.SetBounds({270, 116, 76, 26});
  btn_OK.SetDefault(true);
  btn_Cancel.SetBounds({354, 116, 76, 26});
  btn_Cancel.SetCancel(true);
  // Cancel closes the dialog by its modal result alone, while OK has none and leaves closing to
  // OkClick, so a refused name keeps the dialog open.
  btn_Cancel.SetModalResult(widgets::ModalResult::Cancel);
  // The kind choice and the check box stay hidden until SetKinds or SetOption shows them.
  lbl_Kind.Hide();
  cmb_Kind.Hide();
  chk_Option.Hide();
  btn_OK.OnClick = [this](widgets::Control&) { OkClick(); };
  btn_Browse.OnClick = [this](widgets::Control&) { BrowseClick(); };
  cmb_Kind.OnChange = [this](widgets::Control&) {
    const int i = cmb_Kind.ItemIndex();
    // Guards against -1 (no item chosen) and an index past kinds_, which can happen if the combo's
    // items and kinds_ ever differ.
    if (i < 0 || i >= static_cast<int>(kinds_.size())) return;
    std::filesystem::path path = edt_File.Text();
    // With no file name yet, as in "" or "/home/a/", the text is left alone, since there is
    // nothing to give an extension to.
    if (!path.filename().empty()) {
      // replace_extension adds the dot itself: "/home/a/report.txt" with extension "docx" becomes
      // "/home/a/report.docx".
      edt_File.SetText(path.replace_extension(kinds_[i].extension).string());
    }
  };
}

void TfrmExport::SetKinds(std::vector<ExportFileKind> kinds, int selected) {
  kinds_ = std::move(kinds);
  std::vector<std::string> captions;
  for (const ExportFileKind& k : kinds_) captions.push_back(k.caption);
  cmb_Kind.SetItems(captions);
  // `selected` goes to the combo as given, and KindIndex reads a -1 from it as 0.
  cmb_Kind.SetItemIndex(selected);
  lbl_Kind.SetVisible(kinds_.size() > 1);
  cmb_Kind.SetVisible(kinds_.size() > 1);
}

void TfrmExport::SetOption(const std::string& caption, bool checked) {
  chk_Option.SetCaption(caption);
  chk_Option.SetChecked(checked);
  chk_Option.Show();
}

void TfrmExport::BrowseClick() {
  std::filesystem::path path = edt_File.Text();
  widgets::FolderDialog dialog("FolderDialog1");
  dialog.SetTitle("Select a folder");
  std::error_code ec;
  // A bare name such as "report.docx" has no parent, so the dialog then starts on "/". The
  // error_code overload of is_directory reports failure as false instead of throwing.
  const std::filesystem::path folder = path.parent_path();
  dialog.SetFolder(!folder.empty() && std::filesystem::is_directory(folder, ec) ? folder.string()
                                                                                : "/");
  if (!dialog.Execute()) return;
  // Keeps the typed file name under the chosen folder: "/home/a/report.docx" with "/tmp" chosen
  // becomes "/tmp/report.docx".
  edt_File.SetText((std::filesystem::path(dialog.Folder()) / path.filename()).string());
}

void TfrmExport::OkClick() {
  const std::filesystem::path path = edt_File.Text();
  std::error_code ec;
  // The checks run in order: a name, then an absolute path, then an existing parent folder. The
  // first that fails is told, and the dialog stays open.
  if (path.filename().empty()) {
    widgets::MessageBox("Type the name of the file to write.", Caption(),
                        widgets::MessageIcon::Warning, widgets::MessageButtons::Ok);
    return;
  }
  if (!path.is_absolute()) {
    widgets::MessageBox("Type the whole path of the file, beginning with /.", Caption(),
                        widgets::MessageIcon::Warning, widgets::MessageButtons::Ok);
    return;
  }
  if (!std::filesystem::is_directory(path.parent_path(), ec)) {
    widgets::MessageBox("The folder \"" + path.parent_path().string() + "\" does not exist.",
                        Caption(), widgets::MessageIcon::Warning, widgets::MessageButtons::Ok);
    return;
  }
  // Reset on every OK, so a replacement confirmed on an earlier press does not linger.
  replace_ = false;
  // symlink_status makes a symbolic link count as existing even when its target is missing, so it
  // too is confirmed before being replaced.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    // No is the default answer, and anything but Yes, such as closing the box, leaves the dialog
    // open.
    if (widgets::MessageBox(ReplaceQuestion(path.string()), "Confirm",
                            widgets::MessageIcon::Warning, widgets::MessageButtons::YesNo,
                            widgets::ModalResult::No) != widgets::ModalResult::Yes) {
      return;
    }
    replace_ = true;
  }
  Close(widgets::ModalResult::Ok);
}

}  // namespace vt
