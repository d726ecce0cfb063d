/*
 * Runs the settings dialog: on each activation it loads the folders, the privacy lists and the
 * font from the registry accessor, then writes the style sheet and shows it on a sample page in
 * the embedded browser. The font dialog rewrites and redisplays that sheet at once. OK checks the
 * program folder, saves every setting in one registry batch, rewrites the sheet into the folder
 * just saved and closes. SettingToInt is the strict integer parser the font settings are read
 * through.
 */
#include "ui/frmSettings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "config/ProgramFolder.h"
#include "config/StyleSheet.h"
#include "platform/browser/url.h"
#include "platform/msgloop/message_loop.h"
#include "storage/Privacy.h"

namespace vt {

// Only the exact text of a decimal integer in int32 range is accepted. "12" gives 12, "" gives 0,
// and "12px" fails because used is 2, not 4. " 5" fails on its leading space, which stoll would
// skip, and "3000000000" fails the range test. Text stoll cannot parse at all, or that overflows
// long long, is caught and leaves used at 0, so it also throws.
std::int32_t SettingToInt(const std::string& text) {
  if (text.empty()) return 0;
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < INT32_MIN || value > INT32_MAX || std::isspace(text[0]))
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return static_cast<std::int32_t>(value);
}

TfrmSettings::TfrmSettings(TmyRegistry& registry, TmyDOM& session)
    : widgets::Form("frmSettings"), registry_(registry), session_(session) {
  SetCaption("Vellumtrace Settings");
  SetBounds({0, 0, 470, 249});
  PageControl1.SetBounds({8, 8, 454, 196});
  GroupBox1.SetBounds({8, 8, 430, 140});
  lbl_Group.SetBounds({8, 0, 80, 18});
  lbl_Group.SetBold(true);
  lbl_AppDir.SetBounds({16, 24, 200, 18});
  edt_AppDir.SetBounds({16, 44, 360, 22});
  btn_AppDir.SetBounds({382, 43, 32, 24});
  lbl_CacheDir.SetBounds({16, 76, 200, 18});
  edt_CacheDir.SetBounds({16, 96, 360, 22});
  btn_CacheDir.SetBounds({382, 95, 32, 24});
  lbl_Preview.SetBounds({8, 4, 100, 18});
  wb_Preview.SetBounds({8, 24, 357, 121});
  btn_SelectFont.SetBounds({8, 150, 100, 24});
  lbl_NeverRecord.SetBounds({8, 4, 430, 18});
  mem_NeverRecord.SetBounds({8, 24, 430, 100});
  chk_PauseRecording.SetBounds({8, 132, 430, 20});
  btn_OK.SetBounds({302, 214, 76, 26});
  btn_OK.SetDefault(true);
  btn_Cancel.SetBounds({386, 214, 76, 26});
  btn_Cancel.SetCancel(true);
  btn_Cancel.SetModalResult(widgets::ModalResult::Cancel);

  OnActivate = [this](widgets::Control&) { FormActivate(); };
  btn_AppDir.OnClick = [this](widgets::Control&) { BrowseClick(edt_AppDir); };
  btn_CacheDir.OnClick = [this](widgets::Control&) { BrowseClick(edt_CacheDir); };
  btn_SelectFont.OnClick = [this](widgets::Control&) { SelectFontClick(); };
  btn_OK.OnClick = [this](widgets::Control&) { OkClick(); };
}

// Every activation reloads from the registry, so values edited in an earlier session of the dialog
// and then cancelled are shown as stored.
void TfrmSettings::FormActivate() {
  PageControl1.SetActivePageIndex(0);
  app_dir_ = registry_.ReadString(settings::AppDir);
  cache_dir_ = registry_.ReadString(settings::CacheDir);
  edt_AppDir.SetText(app_dir_);
  edt_CacheDir.SetText(cache_dir_);
  LoadPrivacySettings(registry_);
  mem_NeverRecord.SetLines(NeverRecordPatterns());
  chk_PauseRecording.SetChecked(RecordingPaused());

  // The defaults are set again before reading, so an empty setting falls back to Arial and colour
  // 0 rather than to what an earlier activation loaded.
  font_family_ = "Arial";
  font_color_ = 0;
  if (std::string family = registry_.ReadString(settings::CSS_FontName); !family.empty())
    font_family_ = family;
  font_size_ = SettingToInt(registry_.ReadString(settings::CSS_FontSize));
  // A stored "0", like a missing size, becomes 12.
  if (font_size_ == 0) font_size_ = 12;
  if (std::string color = registry_.ReadString(settings::CSS_FontColor); !color.empty())
    font_color_ = static_cast<std::uint32_t>(SettingToInt(color));

  // The blank page must have arrived before the sample is written into it, or it would replace
  // the sample.
  wb_Preview.Navigate("about:blank");
  // Pumps messages for at most 5000 ms until the browser is idle and has a document. The code
  // continues after the wait either way.
  msgloop::PumpUntil([this] { return !wb_Preview.Busy() && wb_Preview.Document(); },
                     msgloop::Milliseconds(5000));
  WriteStyleSheet(kStyleSheetName);
  ShowSamplePage(kStyleSheetName);
}

void TfrmSettings::WriteStyleSheet(const std::string& file_name) {
  std::error_code ec;
  if (app_dir_.empty() || !std::filesystem::is_directory(app_dir_, ec)) return;
  // No separator is added, so the path depends on app_dir_ ending in '/', as OkClick stores it
  // through WithTrailingSlash.
  const std::string path = app_dir_ + file_name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << StyleSheetText(font_family_, font_size_, font_color_);
  if (out) out.close();
  // Both a failed write and a failed close are caught here, and the message ends with the strerror
  // text of errno.
  if (!out)
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
}

void TfrmSettings::ShowSamplePage(const std::string& file_name) {
  // Links to the same AppDir + file_name path that WriteStyleSheet writes, so the page shows the
  // current font only when that file was written first.
  std::string html = "<HTML><head><link rel=stylesheet href=\"" +
                     browser::FileUrlFromPath(app_dir_ + file_name) +
                     "\" type=text/css></head><BODY><h1>Heading 1</h1>";
  for (int i = 0; i < 4; ++i) html += "This is a example of Vellumtrace text. ";
  html += "</BODY></HTML>";
  session_.WriteHtmlToDocument(wb_Preview.Document(), html);
}

bool TfrmSettings::BrowseForFolder(const std::string& title, std::string& folder) {
  widgets::FolderDialog dialog("FolderDialog1");
  dialog.SetTitle(title);
  std::error_code ec;
  // A folder that is empty or not an existing directory makes the dialog start on "/". On cancel,
  // `folder` is left untouched.
  dialog.SetFolder(!folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : "/");
  if (!dialog.Execute()) return false;
  folder = dialog.Folder();
  return true;
}

void TfrmSettings::BrowseClick(widgets::Edit& box) {
  std::string folder = box.Text();
  if (BrowseForFolder("Select a folder", folder)) box.SetText(folder);
}

void TfrmSettings::SelectFontClick() {
  FontDialog1.SetFamily(font_family_);
  FontDialog1.SetSize(font_size_);
  FontDialog1.SetColor(font_color_);
  if (!FontDialog1.Execute()) return;
  font_family_ = FontDialog1.Family();
  font_size_ = FontDialog1.Size();
  font_color_ = FontDialog1.Color();
  // The sheet on disk changes now, before OK, while the font settings reach the registry only in
  // OkClick.
  WriteStyleSheet(kStyleSheetName);
  ShowSamplePage(kStyleSheetName);
}

void TfrmSettings::OkClick() {
  // The program writes its database and pages into the program folder: one that is not the
  // user's own is refused, and the dialog stays open on it.
  const std::string app_dir = WithTrailingSlash(edt_AppDir.Text());
  if (std::string problem = ProgramFolderProblem(app_dir); !problem.empty()) {
    PageControl1.SetActivePageIndex(0);
    widgets::MessageBox(problem + " Choose a folder of your own that you can write.", Caption(),
                        widgets::MessageIcon::Error, widgets::MessageButtons::Ok);
    return;
  }
  app_dir_ = app_dir;
  cache_dir_ = WithTrailingSlash(edt_CacheDir.Text());
  {
    // Every write, including the privacy settings, happens inside the batch, and Commit is called
    // before the batch leaves scope at the closing brace.
    registry::Batch batch;
    registry_.WriteString(settings::AppDir, app_dir_);
    registry_.WriteString(settings::CacheDir, cache_dir_);
    registry_.WriteString(settings::CSS_FontName, font_family_);
    registry_.WriteString(settings::CSS_FontSize, std::to_string(font_size_));
    registry_.WriteString(settings::CSS_FontColor, std::to_string(font_color_));
    std::string patterns;
    // Each memo line is ended with "\n", so ParseHostPatterns receives one pattern per line.
    for (const auto& line : mem_NeverRecord.Lines()) patterns += line + "\n";
    SetNeverRecordPatterns(ParseHostPatterns(patterns));
    SetRecordingPaused(chk_PauseRecording.Checked());
    SavePrivacySettings(registry_);
    batch.Commit();
  }
  // Written after app_dir_ takes the new folder, so the sheet goes into the folder just saved.
  WriteStyleSheet(kStyleSheetName);
  Close(widgets::ModalResult::Ok);
}

}  // namespace vt
