/*
 * Formats database sizes, compacts the database file through a copy that replaces it, and runs the
 * dialog that shows the size before and after. FormActivate measures whenever the dialog is
 * activated. Button2Click measures again, closes the shared connection, compacts, then reopens the
 * connection and its tables before showing the new size and the reduction. A failure anywhere on
 * that path reopens the connection if it was left closed and reports the message in a box.
 */
#include "storage/CompactDB.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/ado/jet_engine.h"
#include "platform/msgloop/message_loop.h"
#include "storage/SnippetStore.h"
#include "storage/datamodule.h"
#include "storage/schema.h"

namespace vt {

namespace {
constexpr const char* kJetConnection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

// Groups digits from the right: for 1234567 a comma goes before index 1 and index 4, where 6 and 3
// digits remain, giving "1,234,567"; a negative value is formatted from its magnitude and gets its
// "-" back at the end.
std::string WithThousands(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}
}  // namespace

std::string FormatDatabaseSize(std::int64_t bytes) {
  // llround rounds halves away from zero: 512 bytes give 1 KB, while 511 bytes give 0, which
  // prints no digits at all ("  KB").
  const long long kb = std::llround(static_cast<double>(bytes) / 1024.0);
  return " " + (kb == 0 ? std::string() : WithThousands(kb)) + " KB";
}

std::string FormatSizeReduction(std::int64_t before, std::int64_t after) {
  // An empty file has nothing to reduce.
  const double percent =
      before == 0 ? 0.0 : static_cast<double>(before - after) / static_cast<double>(before) * 100;
  char text[64];
  // Before 2000 and after 1500 give " 25.00 %"; a file that grew gives a negative figure such as "
  // -10.00 %".
  std::snprintf(text, sizeof text, "%.2f", percent);
  return std::string(" ") + text + " %";
}

std::int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  // A failed stat, or a path naming a directory or another non-regular file, counts as 0 bytes, so
  // a missing write-ahead log adds nothing.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

std::string CompactCopyPath(const std::string& path) {
  return std::filesystem::path(path).replace_extension(".$$$").string();
}

void CompactDatabaseFile(const std::string& path) {
  const std::string temp = CompactCopyPath(path);
  ::unlink(temp.c_str());  // a copy left by an earlier attempt; its absence is fine
  ado::JetEngine::CompactDatabase(kJetConnection + path, kJetConnection + temp);
  // One rename replaces the file: there is no moment without a whole database under its name.
  ado::ReplaceDatabaseFile(temp, path);
}

TCompactDB::TCompactDB(TmyDOM& session, TmyRegistry& registry)
    : widgets::Form("CompactDB"), session_(session), registry_(registry) {
  SetCaption("Compact Database");
  SetBounds({0, 0, 330, 190});
  Label1.SetBounds({16, 16, 140, 20});
  txt_CurrentSize.SetBounds({170, 14, 140, 22});
  Label2.SetBounds({16, 46, 140, 20});
  txt_NewSize.SetBounds({170, 44, 140, 22});
  Label3.SetBounds({16, 76, 140, 20});
  txt_Reduction.SetBounds({170, 74, 140, 22});
  for (widgets::Edit* box : {&txt_CurrentSize, &txt_NewSize, &txt_Reduction})
    box->SetReadOnly(true);
  Label4.SetBounds({16, 108, 294, 20});
  Label4.SetBold(true);
  Button2.SetBounds({150, 140, 76, 26});
  Button2.SetDefault(true);
  Button2.OnClick = [this](widgets::Control&) { Button2Click(); };
  Button1.SetBounds({234, 140, 76, 26});
  Button1.SetCancel(true);
  Button1.SetModalResult(widgets::ModalResult::Cancel);
  // The size is measured on activation, so it is fresh each time the dialog comes to the front.
  OnActivate = [this](widgets::Control&) { FormActivate(); };
}

std::int64_t TCompactDB::FileSizeOfDatabase() const {
  const std::string path = AppDir() + storage::kDatabaseFileName;
  // The log sits beside the file under its name plus "-wal"; counting it in both measurements
  // keeps pages not yet checkpointed from skewing the reduction.
  return FileSizeOf(path) + FileSizeOf(path + "-wal");
}

void TCompactDB::FormActivate() {
  size_before_ = FileSizeOfDatabase();
  txt_CurrentSize.SetText(FormatDatabaseSize(size_before_));
}

void TCompactDB::Button2Click() {
  try {
    Button2.SetEnabled(false);
    size_before_ = FileSizeOfDatabase();
    txt_CurrentSize.SetText(FormatDatabaseSize(size_before_));
    txt_NewSize.SetText("");
    txt_Reduction.SetText("");
    Label4.SetCaption("Compacting database...");
    // Lets the disabled button, the cleared boxes and the "Compacting" caption paint before the
    // compaction blocks the UI thread.
    msgloop::ProcessMessages();
    if (!session_.Connection)
      throw ado::AdoError(ado::ErrorKind::Closed, "No database connection is attached.");
    // The file must be closed before it is rewritten and replaced; OpenDatabase then reopens the
    // tables on the reopened connection.
    session_.Connection->Close();
    CompactDatabaseFile(AppDir() + storage::kDatabaseFileName);
    session_.Connection->Open();
    OpenDatabase(session_);
    size_after_ = FileSizeOfDatabase();
    txt_NewSize.SetText(FormatDatabaseSize(size_after_));
    txt_Reduction.SetText(FormatSizeReduction(size_before_, size_after_));
    Label4.SetCaption("Database compaction successful.");
    Button2.SetEnabled(true);
    FocusSelectedSnippet();
  } catch (const std::exception& e) {
    // The connection is shared by every band window: left closed, they would all stop recording
    // without a word. The file is whole either way (the copy replaces it in one rename).
    ReopenAfterFailure();
    Button2.SetEnabled(true);
    Label4.SetCaption("Compact Error");
    widgets::MessageBox(e.what(), kErrorCaption, widgets::MessageIcon::Warning,
                        widgets::MessageButtons::Ok);
  }
}

void TCompactDB::ReopenAfterFailure() {
  // Nothing to do when there is no connection or it is still open, as when the failure came after
  // Open succeeded.
  if (!session_.Connection || session_.Connection->Connected()) return;
  ReopenDatabase(session_);
  FocusSelectedSnippet();
}

void TCompactDB::FocusSelectedSnippet() {
  // With no stored selection the default 0 is passed, and FocusSnippet ignores ids of 0 or below.
  FocusSnippet(session_, registry_.ReadIntegerDefault(settings::SNIPPET_selected, 0));
}

void ShowCompactDatabase(TmyDOM& session, TmyRegistry& registry) {
  TCompactDB dialog(session, registry);
  dialog.ShowModal();
}

}  // namespace vt
