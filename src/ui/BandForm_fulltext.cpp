// The Search tab's full-text field and the band's privacy commands: results of pages and
// snippets ranked best first with the matches marked in a line of their text, the never-record
// list, forgetting a site and pausing all recording.
#include <string>

#include "core/textutil.h"
#include "platform/widgets/dialogs.h"
#include "search/FullText.h"
#include "storage/Privacy.h"
#include "storage/SnippetStore.h"
#include "storage/urlRecords.h"
#include "ui/BandForm.h"

namespace vt {
namespace {

// The most rows FullTextSql is asked to return.
constexpr int kFullTextRows = 100;
// The queue is worked through in slices of this much time per tick.
constexpr int kFullTextTickMs = 40;
// A backlog this long shows its progress in the status bar.
constexpr std::int64_t kBacklogShown = 50;

// The full-text grid's column of the snippet ID (UrlID stays column 1, where the menus read it).
constexpr std::size_t kSnippetColumn = 5;

// Puts a comma before each group of three digits counted from the right. For 1234567, the seven
// digits get commas before index 1 and index 4, giving "1,234,567".
std::string Thousands(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// Full text gets seven columns: UrlID stays at index 1 for FocusedResultUrlId and SnippetID sits
// at index 5 for kSnippetColumn. The other fields get only Title and UrlID, with the address as
// the preview line.
void TBandForm::SetResultColumns(SearchField field) {
  // Full text: the line with the matches under each row, where it has the grid's whole width.
  const bool full_text = field == SearchField::FullText;
  dxDBGrid3.SetPreviewMarked(full_text);
  dxDBGrid3.SetPreviewField(full_text ? "Text" : "URL");
  if (full_text) {
    dxDBGrid3.SetColumns({{"Title", "Title", true, 0},
                          {"UrlID", "UrlID", false, 0},
                          {"Kind", "Kind", true, 0},
                          {"LastVisit", "Last Visit", true, 0},
                          {"URL", "Address", true, 0},
                          {"SnippetID", "SnippetID", false, 0},
                          {"DocID", "DocID", false, 0}});
  } else {
    dxDBGrid3.SetColumns({{"Title", "Title", true, 0}, {"UrlID", "UrlID", false, 0}});
  }
}

// A query that fails to parse, or a closed connection, only writes the status text. Otherwise the
// results open from SQL built with the row cap and RankedFloor's value and are keyed by DocID. The
// status then reports "nothing found", "1 result" or a count of results, and any exception is
// reported there too rather than in a dialog.
void TBandForm::RunFullTextSearch() {
  const FullTextQuery query = ParseFullTextQuery(RegCombo2.Text(), true);
  if (!query.error.empty()) {
    session_.SetStatusText(query.error);
    return;
  }
  if (!session_.Connection || !session_.Connection->Connected()) {
    session_.SetStatusText("Full text: the database is not open.");
    return;
  }
  try {
    // Snippets saved a moment ago are found too.
    IndexPendingFullText(*session_.Connection, 200);
    ado::DataSource* source = search_results_.OpenSql(
        session_, FullTextSql(query, kFullTextRows, RankedFloor(*session_.Connection, query)));
    SetResultColumns(SearchField::FullText);
    dxDBGrid3.SetKeyField("DocID");
    dxDBGrid3.SetDataSource(source);
    const std::size_t n = dxDBGrid3.RowCount();
    session_.SetStatusText(n == 0   ? "Full text: nothing found"
                           : n == 1 ? "Full text: 1 result"
                                    : "Full text: " + std::to_string(n) + " results");
  } catch (const std::exception& e) {
    session_.SetStatusText(std::string("Full text: the search failed (") + e.what() + ")");
  }
}

// Runs one slice of indexing per tick, and only with a connected database. The callback latches
// the backlog total the first time it reaches 50: a backlog of 30 never shows, while one of 1200
// reports "… of 1,200". Once nothing is left, the total is announced and the latch resets to 0 for
// the next backlog. Errors go to the log.
void TBandForm::FullTextTick() {
  if (!session_.Connection || !session_.Connection->Connected()) return;
  try {
    const std::int64_t left = IndexPendingFullText(
        *session_.Connection, kFullTextTickMs, [this](std::int64_t done, std::int64_t total) {
          if (fulltext_backlog_ == 0 && total >= kBacklogShown) fulltext_backlog_ = total;
          if (fulltext_backlog_ > 0)
            session_.SetStatusText("Building the full-text index: " + Thousands(done) + " of " +
                                   Thousands(total));
        });
    if (left == 0 && fulltext_backlog_ > 0) {
      session_.SetStatusText("Full-text index ready: " + Thousands(fulltext_backlog_) +
                             " pages and snippets");
      fulltext_backlog_ = 0;
    }
  } catch (const std::exception& e) {
    session_.LogError(e, "FullText");
  }
}

// Column 5 exists only in the full-text layout, so every other field answers 0, which
// OpenSearchResult takes as a page row.
std::int32_t TBandForm::FocusedResultSnippetId() const {
  if (SearchFieldAt(Drop_SearchFilterField.ItemIndex()) != SearchField::FullText) return 0;
  const ado::Variant id = dxDBGrid3.FocusedValue(kSnippetColumn);
  return id.IsNull() ? 0 : id.AsInteger();
}

// Empty without a focused row, without a positive UrlID, or when no address is stored for that ID.
std::string TBandForm::FocusedResultHost() {
  if (dxDBGrid3.FocusedRow() < 0) return {};
  if (const std::int32_t id = FocusedResultUrlId(); id > 0)
    if (std::string url = GetUrlById(session_, id); !url.empty()) return SiteHost(HostOfUrl(url));
  return {};
}

void TBandForm::BuildPrivacyMenu() {
  Popup_SearchResults.Items().AddSeparator();
  never_record_item_ = Popup_SearchResults.Add("Never Record This Site", 0, "NeverRecordSite");
  never_record_item_->OnClick = [this](widgets::Control&) { NeverRecordFocusedSite(); };
  forget_item_ = Popup_SearchResults.Add("Forget This Site...", 0, "ForgetSite");
  forget_item_->OnClick = [this](widgets::Control&) { ForgetFocusedSite(); };
  pause_item_ = Popup_SearchResults.Add("Pause Recording", 0, "PauseRecording");
  pause_item_->OnClick = [this](widgets::Control&) { TogglePauseRecording(); };
}

// If an existing pattern already matches the host, the command ends and no duplicate is added.
// Otherwise the host is appended and the settings are written to the registry.
void TBandForm::NeverRecordFocusedSite() {
  const std::string host = FocusedResultHost();
  if (host.empty()) return;
  std::vector<std::string> patterns = NeverRecordPatterns();
  for (const auto& p : patterns)
    if (HostMatchesPattern(host, p)) return;
  patterns.push_back(host);
  SetNeverRecordPatterns(std::move(patterns));
  SavePrivacySettings(registry_);
  session_.SetStatusText(host + " is never recorded from now on");
}

// Counts the site's pages for the question, and only Yes goes on. Afterwards the remembered last
// URL is cleared and the open tables are requeried. WordsChanged is set so the next word search
// requeries WORDS, and the grid is detached before its result set is cleared. Failures go to the
// exception handler.
void TBandForm::ForgetFocusedSite() {
  const std::string host = FocusedResultHost();
  if (host.empty() || !session_.Connection || !session_.Connection->Connected()) return;
  const std::int64_t pages = CountSitePages(*session_.Connection, host);
  const std::string question =
      "Remove every trace of " + host + " and the sites below it (" + Thousands(pages) +
      (pages == 1 ? " page" : " pages") +
      ": visits, words, full text and cached pictures)? Snippets you kept stay.";
  if (widgets::MessageBox(question, "Forget This Site", widgets::MessageIcon::Question,
                          widgets::MessageButtons::YesNo) != widgets::ModalResult::Yes)
    return;
  try {
    // The table objects may hold a row being written; nothing is left pending for the rows
    // about to go.
    const ForgetSiteResult done = ForgetSite(*session_.Connection, host, CacheDir());
    session_.LastUrl.clear();
    session_.LastUrlID = 0;
    for (ado::Table* t : {session_.URL, session_.WORDS, session_.KEYWORDS, session_.DICTIONARY})
      if (t && t->Active()) t->Requery();
    session_.WordsChanged = true;
    dxDBGrid3.SetDataSource(nullptr);
    search_results_.Clear();
    session_.SetStatusText("Forgot " + host + ": " + Thousands(done.pages) +
                           (done.pages == 1 ? " page, " : " pages, ") + Thousands(done.words) +
                           (done.words == 1 ? " word" : " words"));
  } catch (const std::exception& e) {
    widgets::HandleException(e);
  }
}

// Flips the paused flag, saves it with the other privacy settings, and brings the menu and status
// bar into line.
void TBandForm::TogglePauseRecording() {
  SetRecordingPaused(!RecordingPaused());
  SavePrivacySettings(registry_);
  ShowRecordingState();
}

// When paused, panel 1 shows the notice; when running, the status bar drops back to one panel,
// which removes that text.
void TBandForm::ShowRecordingState() {
  if (pause_item_) pause_item_->SetChecked(RecordingPaused());
  if (RecordingPaused()) {
    sb1.SetPanelText(1, "Recording paused");
  } else if (sb1.PanelCount() > 1) {
    sb1.SetPanelCount(1);
  }
}

}  // namespace vt
