// Pages leaving by mail (a recorder plays the mail program) and by the clipboard.
#include "publishing/MailClipboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../core/page_fixture.h"
#include "config/myRegistry.h"
#include "platform/clipboard/clipboard.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MailClipboardTest : public testing::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    app_ = dir_ / "app";
    fs::create_directories(app_);
    SetAppDir(app_.string() + "/");
    record_ = dir_ / "record";
    setenv("VELLUMTRACE_MAILER", VT_MAIL_RECORDER, 1);
    setenv("VT_MAIL_RECORD", record_.c_str(), 1);
    clipboard::ResetClipboardForTests();
  }
  void TearDown() override {
    unsetenv("VELLUMTRACE_MAILER");
    clipboard::ResetClipboardForTests();
    PageTest::TearDown();
  }
  // The subject the recorder was given.
  std::string Subject() {
    std::string all = ReadFile(record_);
    std::size_t start = all.find('\0') + 1;
    return all.substr(start, all.find('\0', start) - start);
  }
  std::string Attached() { return ReadFile(record_.string() + ".attachment"); }
  // The path the recorder was told to attach.
  fs::path AttachedPath() {
    std::string all = ReadFile(record_);
    const std::string flag = std::string("--attach") + '\0';
    std::size_t start = all.find(flag);
    if (start == std::string::npos) return {};
    start += flag.size();
    return all.substr(start, all.find('\0', start) - start);
  }
  fs::path Temp() const { return app_ / kMailAttachmentName; }

  fs::path app_, record_;
};

TEST_F(MailClipboardTest, EachMailKeepsItsOwnAttachmentUntilTheProgramEnds) {
  const std::string page = "<html><body>caf\xC3\xA9 &amp; more</body></html>";
  EXPECT_TRUE(MailPage(page, "Notes"));
  EXPECT_EQ(Subject(), "Notes");
  EXPECT_EQ(Attached(), page);
  const fs::path first = AttachedPath();
  EXPECT_EQ(first.filename(), kMailAttachmentName);
  EXPECT_EQ(first.parent_path().parent_path(), app_ / kMailFolderName);
  // The mail program may hand the message on and return before it is read: the file stays, and
  // a later mail leaves it as it was.
  EXPECT_EQ(ReadFile(first), page);
  MailPage("short", "");
  EXPECT_EQ(Subject(), "");
  const fs::path second = AttachedPath();
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadFile(second), "short");
  EXPECT_EQ(ReadFile(first), page);
  RemoveKeptMailAttachments();  // the end of the program
  EXPECT_FALSE(fs::exists(first.parent_path()));
  EXPECT_FALSE(fs::exists(second.parent_path()));

  // A mail program that fails, or none at all, took nothing: nothing is kept.
  setenv("VT_MAIL_EXIT", "1", 1);
  EXPECT_FALSE(MailPage(page, "x"));
  unsetenv("VT_MAIL_EXIT");
  EXPECT_EQ(Attached(), page);
  EXPECT_TRUE(fs::is_empty(app_ / kMailFolderName));
  setenv("VELLUMTRACE_MAILER", (dir_ / "none").c_str(), 1);
  fs::remove(record_);
  EXPECT_FALSE(MailPage(page, "x"));
  EXPECT_TRUE(fs::is_empty(app_ / kMailFolderName));
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(MailClipboardTest, AttachmentsLeftByRunsThatEndedGoWithTheNextRunsFirstMail) {
  const fs::path mail = app_ / kMailFolderName;
  for (const char* folder : {"2147483646-3", "1-2", "notes"}) {
    fs::create_directories(mail / folder);
    std::ofstream(mail / folder / kMailAttachmentName) << "old";
  }
  MailPage("page", "s");
  EXPECT_FALSE(fs::exists(mail / "2147483646-3"));  // no such process runs
  EXPECT_TRUE(fs::exists(mail / "1-2"));            // a process that runs
  EXPECT_TRUE(fs::exists(mail / "notes"));          // not a mail's
  EXPECT_EQ(ReadFile(AttachedPath()), "page");
  RemoveKeptMailAttachments();
}

TEST_F(MailClipboardTest, AnAttachmentThatCannotBeWrittenStartsNoMail) {
  std::ofstream(dir_ / "file") << "x";
  SetAppDir((dir_ / "file").string() + "/");  // a folder that cannot exist
  try {
    MailPage("page", "s");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write the mail attachment"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(MailClipboardTest, CopiesPutTheTemplatePageOnTheClipboardUnderBothFormats) {
  CopyHtmlToClipboard("plain", "<b>rich</b>");
  clipboard::DisplayClipboard shown = clipboard::ForDisplay(clipboard::LastContents());
  EXPECT_EQ(shown.html, "<b>rich</b>\r\n");
  EXPECT_EQ(shown.text, "plain");
  EXPECT_FALSE(clipboard::IsClipboardOpen());
  CopyHtmlToClipboard("", "<i>only</i>");
  EXPECT_EQ(clipboard::LastContents().Find(clipboard::CF_TEXT), nullptr);

  // A clipboard held open elsewhere is an error that names its code.
  ASSERT_TRUE(clipboard::OpenClipboard());
  EXPECT_THROW(CopyHtmlToClipboard("a", "b"), std::system_error);
  clipboard::CloseClipboard();

  TmyDOM& s = Parse("t.html", testing::Page("<table><tr><td>Alpha</td></tr></table>"));
  s.SelectedIndex = -1;
  const auto before = clipboard::LastContents().sequence;
  CopyItemToClipboard(s);
  EXPECT_EQ(clipboard::LastContents().sequence, before);  // nothing selected: nothing copied
  s.SelectedIndex = 3;                                    // the cell
  CopyItemToClipboard(s);
  const clipboard::ClipboardContents now = clipboard::LastContents();
  const std::string page = *now.Find(clipboard::CF_TEXT);
  EXPECT_NE(page.find("<BODY>Alpha</BODY>"), std::string::npos) << page;
  EXPECT_NE(page.find("<base href=\"file:"), std::string::npos);
  EXPECT_EQ(clipboard::ForDisplay(now).html, page + "\r\n");
  EXPECT_EQ(StatusText(), "Copied to clipboard");
}

}  // namespace
}  // namespace vt
