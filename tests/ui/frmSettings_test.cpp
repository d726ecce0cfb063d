// The settings dialog: what it reads and writes, the style sheet it generates, and the band's
// Settings command that starts the band again on a new program folder.
#include "ui/frmSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/StyleSheet.h"
#include "host/clsids.h"
#include "host/registration.h"
#include "platform/browser/url.h"
#include "platform/browser/web_browser.h"
#include "platform/dom/document.h"
#include "platform/registry/registry.h"
#include "storage/datamodule.h"
#include "storage/install.h"
#include "ui/BandForm.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode through the stream buffer, so CRLF line ends reach the
// comparisons unchanged.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the p, li, td and ol lines and the body line carry the size. In this expected text the
// .chead line stays the same whatever font is passed.
TEST(StyleSheetTest, ElevenLinesEachEndingInCrLf) {
  EXPECT_EQ(StyleSheetText("Verdana", 9, 0x0000FF),
            "p  {font-family: Verdana; font-size: 9px; }\r\n"
            "li {font-family: Verdana; font-size: 9px; }\r\n"
            "td {font-family: Verdana; font-size: 9px; }\r\n"
            "ol {font-family: Verdana; font-size: 9px; }\r\n"
            "h1 {font-family: Verdana; }\r\n"
            "h2 {font-family: Verdana; }\r\n"
            "h3 {font-family: Verdana; }\r\n"
            "h4 {font-family: Verdana; }\r\n"
            "td {font-family: Verdana; }\r\n"
            "body  {font-family: Verdana; font-size: 9px; color: #FF0000}\r\n"
            ".chead {color: #FFFFFF; background-color: #000099}\r\n");
  // Colour values keep red in the low byte.
  EXPECT_EQ(HexRgb(0x00123456), "563412");
  // The built-in sheet is Arial, size 12, colour 0.
  EXPECT_EQ(storage::DefaultStyleSheet(), StyleSheetText("Arial", 12, 0));
}

// SettingToInt turns stored text into an int. Empty text counts as 0, and a sign is accepted.
TEST(SettingToIntTest, EmptyIsZeroAndOtherTextFails) {
  EXPECT_EQ(SettingToInt(""), 0);
  EXPECT_EQ(SettingToInt("255"), 255);
  EXPECT_EQ(SettingToInt("-3"), -3);
  // A unit suffix, a leading space, letters, or a value beyond the int range all fail.
  for (const char* bad : {"12pt", " 12", "x", "99999999999"}) {
    try {
      SettingToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      // The message quotes the rejected text in single quotes.
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

// Each test starts from an empty Vellumtrace registry key and its own program and cache folders.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key is deleted before TmyRegistry is built, so no values from earlier tests are read.
    // The optional member makes this order possible.
    registry::DeleteKey(registry::HKEY_CURRENT_USER, "SOFTWARE\\Vellumtrace");
    registry_.emplace();
    // The process ID and the test name keep concurrent runs and tests in separate folders.
    dir_ = fs::temp_directory_path() /
           ("vt-settings-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Folders are kept with a final "/", the form in which OK stores them, so comparisons against
    // stored values work directly.
    app_ = (dir_ / "app").string() + "/";
    cache_ = (dir_ / "cache").string() + "/";
    fs::create_directories(app_);
    fs::create_directories(cache_);
    registry_->WriteString(settings::AppDir, app_);
    registry_->WriteString(settings::CacheDir, cache_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The style sheet the dialog writes into the program folder.
  std::string Sheet() const { return ReadFile(app_ + kStyleSheetName); }
  // Shows the dialog; `play` is the user, given each form shown (the dialog first).
  widgets::ModalResult Show(TfrmSettings& dialog, std::function<void(widgets::Form&)> play) {
    // The script lasts only for this ShowModal call, so forms shown afterwards are not driven by
    // it.
    widgets::ScopedModalScript script(std::move(play));
    return dialog.ShowModal();
  }

  fs::path dir_;
  std::string app_, cache_;
  std::optional<TmyRegistry> registry_;
  TmyDOM session_;
};

TEST_F(SettingsTest, AFreshProfileShowsTheFoldersAndWritesTheDefaultSheetAndSample) {
  TfrmSettings dialog(*registry_, session_);
  // The second page is chosen before showing. The check inside the script proves that activation
  // goes back to the first page.
  dialog.PageControl1.SetActivePageIndex(1);
  Show(dialog, [&](widgets::Form& form) {
    EXPECT_EQ(&form, &dialog);
    EXPECT_EQ(dialog.PageControl1.ActivePageIndex(), 0);
    EXPECT_EQ(dialog.edt_AppDir.Text(), app_);
    EXPECT_EQ(dialog.edt_CacheDir.Text(), cache_);
    // Activation already wrote the default sheet, with no font stored in the registry.
    EXPECT_EQ(Sheet(), StyleSheetText("Arial", 12, 0));
    auto doc = dialog.wb_Preview.Document();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->body()->innerHTML(),
              "<h1>Heading 1</h1>This is a example of Vellumtrace text. This is a example of "
              "Vellumtrace text. This is a example of Vellumtrace text. This is a example of "
              "Vellumtrace text. \n");
    const std::string head = doc->documentElement()->outerHTML();
    // The preview links the program folder's sheet as a file URL.
    EXPECT_NE(head.find("href=\"" + browser::FileUrlFromPath(app_ + "Vellumtrace.css") + "\""),
              std::string::npos)
        << head;
    form.Close(widgets::ModalResult::Cancel);
  });
  EXPECT_EQ(dialog.Caption(), "Vellumtrace Settings");
  EXPECT_EQ(dialog.Bounds().width, 470);
  EXPECT_EQ(dialog.Bounds().height, 249);
  // Leaving with Cancel stores no font setting.
  EXPECT_FALSE(registry_->ValueExists(settings::CSS_FontName));
}

TEST_F(SettingsTest, PureRedIsStoredAs255AndWrittenAsFF0000) {
  TfrmSettings dialog(*registry_, session_);
  EXPECT_EQ(Show(dialog,
                 [&](widgets::Form& form) {
                   // The script is called again, from inside the Select Font click, for the font
                   // dialog. That branch returns, so the outer branch goes on to press OK.
                   if (auto* font = dynamic_cast<widgets::FontDialog*>(&form)) {
                     EXPECT_EQ(font->Family(), "Arial");
                     font->SetFamily("Georgia");
                     font->SetSize(10);
                     // 0x0000FF holds red in its low byte.
                     font->SetColor(0x0000FF);
                     font->Close(widgets::ModalResult::Ok);
                     return;
                   }
                   dialog.btn_SelectFont.Click();
                   dialog.btn_OK.Click();
                 }),
            widgets::ModalResult::Ok);
  // Stored as the decimal text of 0x0000FF.
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontColor), "255");
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontName), "Georgia");
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontSize), "10");
  EXPECT_EQ(Sheet(), StyleSheetText("Georgia", 10, 0x0000FF));
  EXPECT_NE(Sheet().find("body  {font-family: Georgia; font-size: 10px; color: #FF0000}\r\n"),
            std::string::npos);

  // Read back on the next activation.
  TfrmSettings again(*registry_, session_);
  Show(again, [&](widgets::Form& form) { form.Close(widgets::ModalResult::Cancel); });
  EXPECT_EQ(again.FontColor(), 0x0000FFu);
  EXPECT_EQ(again.FontFamily(), "Georgia");
}

TEST_F(SettingsTest, OkStoresFoldersWithTheirFinalSlash) {
  TfrmSettings dialog(*registry_, session_);
  Show(dialog, [&](widgets::Form&) {
    // The program folder is typed without its final slash, and the cache box is cleared.
    dialog.edt_AppDir.SetText((dir_ / "app").string());
    dialog.edt_CacheDir.SetText("");
    dialog.btn_OK.Click();
  });
  EXPECT_EQ(registry_->ReadString(settings::AppDir), app_);
  // OK only appends "/", so an empty cache folder is stored as "/".
  EXPECT_EQ(registry_->ReadString(settings::CacheDir), "/");
  EXPECT_EQ(dialog.AppDirText(), app_);
  // OK also stores the default font size and colour, although they were never changed.
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontSize), "12");
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontColor), "0");
}

TEST_F(SettingsTest, CancelAfterSelectFontKeepsTheStoredFontButTheSheetHasTheNewOne) {
  registry_->WriteString(settings::CSS_FontName, "Verdana");
  registry_->WriteString(settings::CSS_FontSize, "");  // empty counts as 0, which means 12
  TfrmSettings dialog(*registry_, session_);
  Show(dialog, [&](widgets::Form& form) {
    if (auto* font = dynamic_cast<widgets::FontDialog*>(&form)) {
      EXPECT_EQ(font->Family(), "Verdana");
      EXPECT_EQ(font->Size(), 12);
      // Only the family changes, so the size stays 12.
      font->SetFamily("Courier New");
      font->Close(widgets::ModalResult::Ok);
      return;
    }
    dialog.btn_SelectFont.Click();
    dialog.btn_Cancel.Click();
  });
  // Cancel leaves the stored font alone, yet the sheet was already rewritten when the font dialog
  // was confirmed.
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontName), "Verdana");
  EXPECT_EQ(Sheet(), StyleSheetText("Courier New", 12, 0));
}

TEST_F(SettingsTest, AFontDialogLeftWithCancelChangesNothing) {
  TfrmSettings dialog(*registry_, session_);
  Show(dialog, [&](widgets::Form& form) {
    if (auto* font = dynamic_cast<widgets::FontDialog*>(&form)) {
      font->SetFamily("Courier New");
      font->Close(widgets::ModalResult::Cancel);
      return;
    }
    // The sheet is removed first, so its absence afterwards shows that a cancelled font dialog
    // writes nothing.
    fs::remove(app_ + kStyleSheetName);
    dialog.btn_SelectFont.Click();
    EXPECT_FALSE(fs::exists(app_ + kStyleSheetName));
    dialog.btn_OK.Click();
  });
  // OK after the cancelled font dialog stores the default Arial.
  EXPECT_EQ(registry_->ReadString(settings::CSS_FontName), "Arial");
}

TEST_F(SettingsTest, AFontSettingThatIsNotANumberFailsTheActivation) {
  registry_->WriteString(settings::CSS_FontSize, "12pt");
  TfrmSettings dialog(*registry_, session_);
  // Activation converts the stored size with SettingToInt, so its std::invalid_argument leaves
  // FormActivate.
  EXPECT_THROW(dialog.FormActivate(), std::invalid_argument);
}

TEST_F(SettingsTest, AMissingProgramFolderSkipsTheSheetAndAnUnwritableOneFailsAfterTheSettings) {
  registry_->WriteString(settings::AppDir, (dir_ / "gone").string() + "/");
  TfrmSettings missing(*registry_, session_);
  // A program folder that does not exist is not created, and no sheet is written into it.
  missing.FormActivate();  // nothing to write into, no failure
  EXPECT_FALSE(fs::exists(dir_ / "gone"));

  registry_->WriteString(settings::AppDir, app_);
  // A folder in the sheet's place makes writing the sheet fail.
  fs::create_directories(app_ + kStyleSheetName);  // a folder where the file should be
  TfrmSettings dialog(*registry_, session_);
  dialog.edt_CacheDir.SetText("");
  EXPECT_THROW(dialog.FormActivate(), std::runtime_error);
  // After the failed activation, OK still stores the cache folder with its final slash, then
  // throws when the sheet cannot be written.
  dialog.edt_CacheDir.SetText(cache_ + "other");
  try {
    dialog.OkClick();
    ADD_FAILURE() << "the sheet could not have been written";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 checks only that the message begins with this text. More may follow
    // it.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + app_ + "Vellumtrace.css\"", 0),
              0u)
        << e.what();
  }
  EXPECT_EQ(registry_->ReadString(settings::CacheDir), cache_ + "other/");
}

TEST_F(SettingsTest, OkRefusesAProgramFolderThatIsNotTheUsersOwnAndStaysOpen) {
  const fs::path foreign = dir_ / "foreign";
  fs::create_directories(foreign);
  // Giving the folder to another user and group needs the right to change ownership. The assertion
  // stops the test where that right is missing.
  ASSERT_EQ(::chown(foreign.c_str(), ::geteuid() + 1000, ::getegid() + 1000), 0);
  const std::string tail = " Choose a folder of your own that you can write.";
  // Each refused entry pairs the text typed with the message shown. The folder in the message
  // already has "/" appended, so empty text becomes "/".
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "The program folder \"/\" is the root of the file system."},
      {"relative/app",
       "The program folder \"relative/app/\" is not an absolute path: it must "
       "begin with \"/\"."},
      {foreign.string(),
       "The program folder \"" + foreign.string() + "/\" belongs to another user."},
      {app_ + "Vellumtrace.css",
       "The program folder \"" + app_ + "Vellumtrace.css/\" is not a folder."},
  };
  TfrmSettings dialog(*registry_, session_);
  std::vector<std::string> shown;
  Show(dialog, [&](widgets::Form& form) {
    // Each refusal appears as a message box, answered OK and recorded in order.
    if (auto* box = dynamic_cast<widgets::MessageDialog*>(&form)) {
      shown.push_back(box->Text());
      box->Answer(widgets::ModalResult::Ok);
      return;
    }
    for (const auto& [folder, message] : refused) {
      dialog.edt_AppDir.SetText(folder);
      dialog.btn_OK.Click();
      // No modal result means the dialog is still open after the refusal.
      EXPECT_EQ(dialog.GetModalResult(), widgets::ModalResult::None) << folder;
    }
    dialog.edt_AppDir.SetText(app_);
    dialog.btn_OK.Click();
  });
  ASSERT_EQ(shown.size(), refused.size());
  // Every message ends with the same advice sentence.
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(shown[i], refused[i].second + tail);
  EXPECT_EQ(dialog.GetModalResult(), widgets::ModalResult::Ok);
  EXPECT_EQ(registry_->ReadString(settings::AppDir), app_);
}

TEST_F(SettingsTest, TheFolderButtonsBrowseFromTheFolderInTheBox) {
  // The subfolder must exist for the folder dialog to select it.
  fs::create_directories(dir_ / "app" / "sub");
  TfrmSettings dialog(*registry_, session_);
  std::vector<std::string> seen;
  Show(dialog, [&](widgets::Form& form) {
    if (auto* folder = dynamic_cast<widgets::FolderDialog*>(&form)) {
      // Records each browser's title and the folder it starts from.
      seen.push_back(folder->Title() + " | " + folder->Folder());
      folder->SetFolder(app_ + "sub");
      // The first browse, for the program folder, is confirmed. The second, for the cache folder,
      // is cancelled.
      folder->Close(seen.size() == 1 ? widgets::ModalResult::Ok : widgets::ModalResult::Cancel);
      return;
    }
    dialog.btn_AppDir.Click();
    dialog.edt_CacheDir.SetText((dir_ / "nowhere").string());
    dialog.btn_CacheDir.Click();  // cancelled: the box keeps its text
    form.Close(widgets::ModalResult::Cancel);
  });
  // The cache box names a folder that does not exist, and that browse starts at "/".
  EXPECT_EQ(seen, (std::vector<std::string>{"Select a folder | " + app_, "Select a folder | /"}));
  // The chosen folder goes into the box as returned, with no final slash.
  EXPECT_EQ(dialog.edt_AppDir.Text(), app_ + "sub");
  EXPECT_EQ(dialog.edt_CacheDir.Text(), (dir_ / "nowhere").string());
}

// The band's Settings command.
class BandSettingsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Sessions and the current-session pointer are cleared, so no band from an earlier test is
    // used.
    SessionList::ResetForTests();
    SetCurrentSession(nullptr);
    // Two program folders are installed, sharing one cache folder. other_ is assigned inside the
    // second call.
    ASSERT_TRUE(storage::InstallProgramFolder(app_, cache_).problems.empty());
    ASSERT_TRUE(storage::InstallProgramFolder(other_ = (dir_ / "other").string() + "/", cache_)
                    .problems.empty());
    browser_ = browser::WebBrowser::Create();
    // This pointer hides the base fixture's session_ of the same name. TearDown releases it
    // through ReleaseSession.
    session_ = new TmyDOM(com::ComPtr<browser::IWebBrowser2>(browser_.get()));
    form_ = std::make_unique<TBandForm>(0, data_module_, *session_);
    form_->Show();
    // Painting the form starts the band, which Started then confirms.
    form_->FormPaint();
    ASSERT_TRUE(form_->Started());
  }
  void TearDown() override {
    // The form goes first, then the session, the database connection and the global folders, and
    // finally the base removes the files.
    form_.reset();
    session_->ReleaseSession();
    data_module_.ADOConnection.Close();
    SetAppDir("");
    SetCacheDir("");
    SettingsTest::TearDown();
  }
  // Runs Tools > Settings with the user typing the folders and pressing `button`.
  void RunSettings(const std::string& app, const std::string& cache, bool ok) {
    widgets::ScopedModalScript script([&](widgets::Form& form) {
      // The settings dialog is the only form expected, so any other form makes the cast throw.
      auto& dialog = dynamic_cast<TfrmSettings&>(form);
      dialog.edt_AppDir.SetText(app);
      dialog.edt_CacheDir.SetText(cache);
      (ok ? dialog.btn_OK : dialog.btn_Cancel).Click();
    });
    ASSERT_TRUE(form_->Popup_Main.Items().FindByName("Settings")->Click());
  }

  std::string other_;
  com::ComPtr<browser::WebBrowser> browser_;
  TmyDOM* session_ = nullptr;
  TDataModule1 data_module_;
  std::unique_ptr<TBandForm> form_;
};

TEST_F(BandSettingsTest, ANewProgramFolderStartsTheBandAgainOnItsDatabase) {
  TmyIndexer* first = form_->Indexer();
  // Both folders are typed without a final slash. The expected values show that one is appended to
  // each.
  RunSettings(other_.substr(0, other_.size() - 1), dir_.string() + "/images", true);
  EXPECT_EQ(AppDir(), other_);
  EXPECT_EQ(CacheDir(), dir_.string() + "/images/");
  // The band reopened on the new folder's database, built a new indexer and pointed help at that
  // folder.
  EXPECT_EQ(data_module_.ADOConnection.DatabasePath(), other_ + "vellumtrace.mdb");
  EXPECT_TRUE(data_module_.URL.Active());
  EXPECT_NE(form_->Indexer(), first);
  EXPECT_EQ(form_->HelpFile(), other_ + "Vellumtrace-help.html");
  EXPECT_TRUE(form_->Timer1.Enabled());
}

TEST_F(BandSettingsTest, TheSameFolderInOtherLettersOrCancelDoesNotRestart) {
  TmyIndexer* first = form_->Indexer();
  // The folder must exist to be taken: here "APP" is another folder beside "app", whose name
  // compares equal.
  const std::string upper = (dir_ / "APP").string() + "/";
  fs::create_directories(upper);
  // The upper-case folder is taken, yet the program folder stays app_ and the band is not started
  // again.
  RunSettings(upper, cache_, true);
  EXPECT_EQ(form_->Indexer(), first);
  EXPECT_EQ(AppDir(), app_);
  EXPECT_EQ(data_module_.ADOConnection.DatabasePath(), app_ + "vellumtrace.mdb");

  // Cancel: the folders stay those read when the dialog opened.
  RunSettings(other_, dir_.string() + "/elsewhere/", false);
  EXPECT_EQ(form_->Indexer(), first);
  EXPECT_EQ(CacheDir(), cache_);
}

TEST_F(BandSettingsTest, ABarClosedWhileItsSettingsAreOpenIsNotStartedAgain) {
  TmyIndexer* first = form_->Indexer();
  // The script runs while the settings dialog is modal, so the bar closes before OK is pressed.
  widgets::ScopedModalScript script([&](widgets::Form& form) {
    // The user closes the bar while the dialog waits: the browser hides it and the band tears
    // its form down.
    browser_->ShowBrowserBar(BandClsidText(), false, nullptr);
    form_->TearDown();
    auto& dialog = dynamic_cast<TfrmSettings&>(form);
    dialog.edt_AppDir.SetText(other_);
    dialog.edt_CacheDir.SetText(cache_);
    dialog.btn_OK.Click();
  });
  ASSERT_TRUE(form_->Popup_Main.Items().FindByName("Settings")->Click());
  EXPECT_FALSE(browser_->BrowserBarShown(BandClsidText())) << "the closed bar stays closed";
  EXPECT_FALSE(form_->Timer1.Enabled());
  EXPECT_EQ(form_->Indexer(), first);
  EXPECT_EQ(data_module_.ADOConnection.DatabasePath(), app_ + "vellumtrace.mdb");
  // The new program folder is stored even though this bar is not started again.
  EXPECT_EQ(AppDir(), other_) << "the new folder holds for the bars opened later";
}

TEST_F(BandSettingsTest, ToolsHoldsTheCommandsAndAddIconWritesOneBarButton) {
  widgets::MenuItem* tools = form_->Popup_Main.Items().FindByName("Tools");
  ASSERT_NE(tools, nullptr);
  std::vector<std::string> captions;
  for (size_t i = 0; i < tools->Count(); ++i) captions.push_back(tools->Item(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"&Settings", "&Compact Database", "&Spy Mode",
                                                "Add Icon to Browser"}));

  // Machine-wide keys are cleared, so only buttons written by this test are counted.
  registry::DeleteKey(registry::HKEY_LOCAL_MACHINE, "Software");
  ASSERT_TRUE(tools->FindByName("AddIconToBrowser")->Click());
  ASSERT_TRUE(tools->FindByName("AddIconToBrowser")->Click());  // replaces the first one
  auto extensions = registry::OpenKey(registry::HKEY_LOCAL_MACHINE, kExtensionsKey);
  ASSERT_TRUE(extensions);
  // Two clicks leave a single button key.
  ASSERT_EQ(extensions->SubKeyNames().size(), 1u);
  const std::string guid = extensions->SubKeyNames()[0];
  // The toolbar-buttons key maps the name "Vellumtrace" to that button's GUID.
  EXPECT_EQ(registry::OpenKey(registry::HKEY_LOCAL_MACHINE, kToolbarButtonsKey)
                ->ReadString("Vellumtrace"),
            guid);
  auto button = extensions->OpenSubKey(guid);
  EXPECT_EQ(button->ReadString("BandCLSID"), BandClsidText());
  EXPECT_EQ(button->ReadString("CLSID"), kExplorerBarButtonClsid);
  // Both icons come from the program folder.
  EXPECT_EQ(button->ReadString("Icon"), app_ + "icon.ico");
  EXPECT_EQ(button->ReadString("HotIcon"), app_ + "icon.ico");
  EXPECT_EQ(button->ReadString("ButtonText"), "Vellumtrace");
  EXPECT_EQ(button->ReadString("Default Visible"), "Yes");
}

}  // namespace
}  // namespace vt
