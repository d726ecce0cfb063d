/*
 * Sends finished pages out of the program in two ways: onto the clipboard, or as a file attached
 * to a new message of the mail program. Each export command takes the selected entry, a snippet or
 * a link, wraps it with WrapInPageTemplate and passes the page to CopyHtmlToClipboard or MailPage.
 * MailPage keeps state across calls in a function-local KeptAttachments. That state holds the
 * folders of mails handed over during this run, which RemoveKeptMailAttachments or static
 * destruction removes. It also records the mail folder already cleared of other runs' leftovers.
 */
#include "publishing/MailClipboard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/myRegistry.h"
#include "core/myDOM.h"
#include "platform/browser/url.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dom/document.h"
#include "platform/mail/mail.h"
#include "publishing/PageTemplate.h"
#include "storage/urlRecords.h"

namespace vt {
namespace {

// Reads the clipboard error code before any other call can replace it, then throws it as a
// std::system_error naming the call that failed.
[[noreturn]] void ClipboardFailure(const char* call) {
  const auto code = clipboard::GetClipboardError();
  throw std::system_error(static_cast<int>(code), std::system_category(),
                          std::string(call) + " failed with system error " + std::to_string(code));
}

// Closes the clipboard however the copy ends.
struct OpenClipboardScope {
  // When opening fails the constructor throws, so the destructor never runs and CloseClipboard is
  // only called for a clipboard this scope opened.
  OpenClipboardScope() {
    if (!clipboard::OpenClipboard()) ClipboardFailure("OpenClipboard");
  }
  ~OpenClipboardScope() { clipboard::CloseClipboard(); }
};

std::string BaseOf(const TmyDOM& session) {
  return session.WorkDocument ? session.WorkDocument->URL() : std::string();
}

// The selected entry, or null when nothing is selected.
const Tnode* SelectedEntry(TmyDOM& session) {
  // Entries are looked up one past SelectedIndex, so a SelectedIndex of -1 or below means no
  // selection, while an index of 0 asks for entry 1.
  if (session.SelectedIndex + 1 <= 0) return nullptr;
  return session.Entry(session.SelectedIndex + 1);
}

}  // namespace

void CopyHtmlToClipboard(const std::string& text, const std::string& html) {
  OpenClipboardScope open;
  // An exception from any step below still closes the clipboard through `open`.
  const clipboard::UINT html_format = clipboard::RegisterClipboardFormat("HTML Format");
  // Emptying comes first, so the old contents are gone even when both strings are empty, which
  // leaves an empty clipboard.
  if (!clipboard::EmptyClipboard()) ClipboardFailure("EmptyClipboard");
  if (!html.empty() &&
      !clipboard::SetClipboardData(html_format, clipboard::BuildClipboardHtml(html))) {
    ClipboardFailure("SetClipboardData");
  }
  if (!text.empty() && !clipboard::SetClipboardData(clipboard::CF_TEXT, text)) {
    ClipboardFailure("SetClipboardData");
  }
}

namespace {

namespace fs = std::filesystem;

// The folder that holds each mail's attachment folder.
fs::path MailFolder() {
  return fs::path(WithTrailingSlash(AppDir()) + kMailFolderName);
}

// The attachment folders of this run's mails, removed when the program ends.
struct KeptAttachments {
  std::vector<fs::path> folders;
  fs::path swept;  // the mail folder whose leftovers are gone
  // Errors are ignored so that one folder that cannot be deleted does not stop the rest. Clearing
  // the list makes a second call, such as the destructor after RemoveKeptMailAttachments, do
  // nothing.
  void RemoveAll() {
    for (const fs::path& folder : folders) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    folders.clear();
  }
  ~KeptAttachments() { RemoveAll(); }
};

KeptAttachments& Kept() {
  // Built on first use and destroyed at program end, when its destructor removes whatever is still
  // listed.
  static KeptAttachments kept;
  return kept;
}

// The folders of mails sent by runs that have ended (say, ended by a crash); folders are named
// "<process id>-<number>".
void RemoveLeftovers(const fs::path& mail_folder) {
  std::error_code ec;
  // The scan ends at the first directory error, so a missing mail folder simply removes nothing.
  for (fs::directory_iterator it(mail_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t dash = name.find('-');
    // The name must have at most ten characters before the dash, all of them digits (checked
    // next), which keeps std::stoll in range. For "4321-2" the dash is at 4 and the number is
    // 4321. "43a1-2" is skipped because its first non-digit is not the dash.
    if (dash == 0 || dash == std::string::npos || dash > 10) continue;
    if (name.find_first_not_of("0123456789") != dash) continue;
    const long long number = std::stoll(name.substr(0, dash));
    if (number <= 0 || number > std::numeric_limits<pid_t>::max()) continue;
    const auto pid = static_cast<pid_t>(number);
    // kill with signal 0 only probes. A folder is removed only when its process no longer exists
    // (ESRCH), so this run's folders and those of live processes, including ones owned by another
    // user, are kept.
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

[[noreturn]] void CannotWrite(const fs::path& path, int error) {
  throw std::runtime_error("Cannot write the mail attachment '" + path.string() +
                           "': " + std::strerror(error) +
                           ". Check that the program folder can be written to.");
}

}  // namespace

void RemoveKeptMailAttachments() {
  Kept().RemoveAll();
}

bool MailPage(const std::string& page, const std::string& subject) {
  // Counts this run's mails; together with the process id it makes each folder name unique. For
  // example, the third mail of process 4321 goes to mail/4321-3/temp.html.
  static int mails = 0;
  const fs::path mail_folder = MailFolder();
  KeptAttachments& kept = Kept();
  // Leftovers are swept once per mail folder path per run, not on every mail.
  if (kept.swept != mail_folder) {
    kept.swept = mail_folder;
    RemoveLeftovers(mail_folder);
  }
  const fs::path folder = mail_folder / (std::to_string(getpid()) + "-" + std::to_string(++mails));
  const fs::path path = folder / kMailAttachmentName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // If creating the folder fails, nothing was created, so there is nothing to remove before
  // throwing.
  if (ec) CannotWrite(path, ec.value());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Opened binary and truncating, so the page is written byte for byte; the flush brings a write
    // error out here rather than at close.
    if (out) out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (out) out.flush();
    if (!out) {
      // errno is saved before remove_all, which may change it.
      const int error = errno;
      fs::remove_all(folder, ec);
      CannotWrite(path, error);
    }
  }
  // The mail program may hand the message to a running mail client and return before the
  // client has read the attachment, so it stays until the program ends; when no mail program
  // took it, it goes at once.
  if (mail::SendMail(subject, "", path.string()) == mail::SUCCESS_SUCCESS) {
    kept.folders.push_back(folder);
    return true;
  }
  fs::remove_all(folder, ec);
  return false;
}

void ReportMail(TmyDOM& session, bool opened) {
  session.SetStatusText(opened ? kMailOpened : kMailNotOpened);
}

void CopyItemToClipboard(TmyDOM& session) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry) return;
  TmyDOM::ElementPage element = session.BuildElementPage(*entry);
  const std::string page =
      WrapInPageTemplate(&session, element.html, element.title, BaseOf(session));
  // The same page goes in as both entries, so the plain-text entry holds the mark-up.
  CopyHtmlToClipboard(page, page);
  session.SetStatusText("Copied to clipboard");
}

void MailSelectedItem(TmyDOM& session) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry) return;
  TmyDOM::ElementPage element = session.BuildElementPage(*entry);
  ReportMail(session,
             MailPage(WrapInPageTemplate(&session, element.html, element.title, BaseOf(session)),
                      element.title));
}

void MailItemOfPage(TmyDOM& session) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry) return;
  DocumentRef document = TmyDOM::GetFrameDocument(session.Document, entry->Frame);
  const std::string html = session.GetObjectHTML(document, entry);
  ReportMail(session, MailPage(WrapInPageTemplate(&session, html, entry->Text, BaseOf(session)),
                               entry->Text));
}

void CopySnippetToClipboard(TmyDOM& session, const std::string& snippet, const std::string& name,
                            std::optional<std::int32_t> url_id) {
  const std::string base = url_id ? GetUrlById(session, *url_id) : std::string();
  const std::string page = WrapInPageTemplate(&session, snippet, name, base);
  CopyHtmlToClipboard(page, page);
  session.SetStatusText("Snippet copied to clipboard");
}

bool MailSnippet(const std::string& snippet, const std::string& name) {
  // Passes no session and no base address, and hands the result to the caller instead of setting a
  // status line.
  return MailPage(WrapInPageTemplate(nullptr, snippet, name, ""), name);
}

void MailLink(TmyDOM& session, std::int32_t url_id, const std::string& title) {
  const std::string address = GetUrlById(session, url_id);
  // The address comes from a visited page: escaped, so that it stays one link.
  const std::string escaped = browser::HtmlEscape(address);
  const std::string link = "<a href=\"" + escaped + "\">" + escaped + "</a>";
  ReportMail(session, MailPage(WrapInPageTemplate(&session, link, "", ""), title));
}

}  // namespace vt
