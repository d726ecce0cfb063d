// The Search tab: the search field, the search box with its history, the candidate list and the
// result grid with their menus. Typing does not query: Enter or a choice from the box's list
// raises the search-list request, which the timer runs on its second tick.
#include "platform/browser/web_browser.h"
#include "platform/msgloop/message_loop.h"
#include "publishing/MailClipboard.h"
#include "search/UrlProperties.h"
#include "storage/SnippetStore.h"
#include "storage/help_page.h"
#include "storage/urlRecords.h"
#include "ui/BandForm.h"

namespace vt {

using widgets::LedColor;

// Starts the result grid in its two-column layout keyed by UrlID, with the lamp green. The
// candidate list's right click first selects the item under the mouse and runs its search, so the
// menu acts on that item. Both menus share SearchMenusPopup for their enabled state.
void TBandForm::BuildSearchTab() {
  Drop_SearchFilterField.SetItems(SearchFieldItems());
  dxDBGrid3.SetColumns({{"Title", "Title", true, 0}, {"UrlID", "UrlID", false, 0}});
  dxDBGrid3.SetKeyField("UrlID");
  dxDBGrid3.SetPreviewField("URL");
  led5.SetColor(LedColor::Green);
  led5.SetLit(true);

  Drop_SearchFilterField.OnChange = [this](widgets::Control&) { SearchFieldChange(); };
  RegCombo2.OnKeyDown = [this](widgets::Control&, widgets::KeyEvent& key) {
    if (key.key != widgets::Key::Enter) return;
    key.key = widgets::Key::None;  // swallowed
    SearchBoxEnter();
  };
  RegCombo2.OnSelect = [this](widgets::Control&) { RaiseSearchListRequest(); };
  // Full text answers while the words are typed.
  RegCombo2.OnChange = [this](widgets::Control&) {
    if (SearchFieldAt(Drop_SearchFilterField.ItemIndex()) == SearchField::FullText)
      RaiseSearchListRequest();
  };
  lb1.OnClick = [this](widgets::Control&) { RunSearch(); };
  lb1.OnDblClick = [this](widgets::Control&) { CandidateDblClick(); };
  lb1.OnContextPopup = [this](widgets::Control&, widgets::Point screen) {
    lb1.SetItemIndex(lb1.HotIndex());
    RunSearch();
    Popup_Search.Popup(screen.x, screen.y);
  };
  dxDBGrid3.OnDblClick = [this](widgets::Control&) { OpenSearchResult(); };
  dxDBGrid3.OnContextPopup = [this](widgets::Control&, widgets::Point screen) {
    Popup_SearchResults.Popup(screen.x, screen.y);
  };

  visit_item_ = Popup_SearchResults.Add("Visit Website", 0, "VisitWebsite");
  visit_item_->OnClick = [this](widgets::Control&) { OpenSearchResult(); };
  mail_link_item_ = Popup_SearchResults.Add("Send Link via Email", 0, "SendLinkViaEmail");
  mail_link_item_->OnClick = [this](widgets::Control&) {
    MailLink(session_, FocusedResultUrlId(), dxDBGrid3.FocusedValue(0).AsString());
  };
  properties_item_ = Popup_SearchResults.Add("Properties", 0, "Properties");
  properties_item_->OnClick = [this](widgets::Control&) { ShowUrlProperties(); };
  BuildPrivacyMenu();
  Popup_SearchResults.OnPopup = [this](widgets::Control&) { SearchMenusPopup(); };
  Popup_Search.Add("Help", 0, "SearchHelp")->OnClick = [this](widgets::Control&) {
    ShowHelp(storage::kHelpCandidateList);
  };
  Popup_Search.OnPopup = [this](widgets::Control&) { SearchMenusPopup(); };
}

void TBandForm::LoadSearchField() {
  // A value outside the list (an older build wrote -1) counts as "[None]".
  int index = registry_.ReadIntegerDefault(settings::Drop_SearchFilterField, 0);
  if (index < 0 || index >= static_cast<int>(Drop_SearchFilterField.Count())) index = 0;
  Drop_SearchFilterField.SetItemIndex(index);
}

// Resetting the counter restarts the wait, so each new request waits its full ticks again before
// the timer runs it.
void TBandForm::RaiseSearchListRequest() {
  search_list_request_ = true;
  search_list_counter_ = 0;
}

// Detaches the grid before the columns change, then searches at once rather than through the
// timer.
void TBandForm::SearchFieldChange() {
  dxDBGrid3.SetDataSource(nullptr);
  search_results_.Clear();
  SetResultColumns(SearchFieldAt(Drop_SearchFilterField.ItemIndex()));
  SearchNow();
}

// AddToHistory can change the box's text, so the typed text is put back with the caret placed at
// its Utf8Length.
void TBandForm::SearchBoxEnter() {
  const std::string text = RegCombo2.Text();
  RegCombo2.AddToHistory();
  if (RegCombo2.Text() != text) {
    RegCombo2.SetText(text);
    RegCombo2.SetSelStart(widgets::Utf8Length(text));
  }
  RaiseSearchListRequest();
}

// The lamp is red while the work runs and turns green again at the end or after a logged error.
// Processing messages can tear the form down, so the method stops there if it has. [None] empties
// the list and grid and disables the box. The word field skips the query when the box already
// shows the selected candidate, and requeries WORDS once after WordsChanged. Full text runs its
// own search, and any other field fills the list from its candidate SQL.
void TBandForm::SearchNow() {
  try {
    led5.SetColor(LedColor::Red);
    msgloop::ProcessMessages();  // the lamp shows before the work
    if (torn_down_) return;
    const SearchField field = SearchFieldAt(Drop_SearchFilterField.ItemIndex());
    if (field == SearchField::None) {
      lb1.Clear();
      dxDBGrid3.SetDataSource(nullptr);
      search_results_.Clear();
      RegCombo2.SetEnabled(false);
    } else {
      RegCombo2.SetEnabled(true);
    }
    const std::string text = RegCombo2.Text();
    const auto add = [this](const std::string& candidate) { lb1.AddItem(candidate); };
    if (field == SearchField::Indexer) {
      // The selected word itself: the list stays as it is.
      if (!(lb1.ItemIndex() >= 0 && text == lb1.SelectedText())) {
        if (session_.WORDS == nullptr)
          throw ado::AdoError(ado::ErrorKind::Closed, "The word table is not open.");
        if (session_.WordsChanged) {
          session_.WordsChanged = false;
          session_.WORDS->Requery();
        }
        ReadWordCandidates(
            *session_.WORDS, text, kWordCandidateCount, [this] { lb1.Clear(); }, add);
      }
    } else if (field == SearchField::FullText) {
      lb1.Clear();
      RunFullTextSearch();
    } else if (field != SearchField::None) {
      lb1.Clear();
      if (!session_.Query)
        throw ado::AdoError(ado::ErrorKind::Closed,
                            "Operation is not allowed when the connection is closed.");
      ReadQueryCandidates(*session_.Query, CandidateSql(field, text), add);
    }
    led5.SetColor(LedColor::Green);
  } catch (const std::exception& e) {
    led5.SetColor(LedColor::Green);
    session_.LogError(e, "SearchNow");
  }
}

// The word field copies the chosen candidate into the box. A null source leaves the grid with its
// earlier result, and errors show through the exception handler.
void TBandForm::RunSearch() {
  if (lb1.ItemIndex() < 0) return;
  const std::string candidate = lb1.SelectedText();
  const SearchField field = SearchFieldAt(Drop_SearchFilterField.ItemIndex());
  if (field == SearchField::Indexer) RegCombo2.SetText(candidate);
  try {
    ado::DataSource* source = search_results_.Open(session_, field, candidate);
    if (source == nullptr) return;  // the word is gone: the grid keeps its result
    dxDBGrid3.SetKeyField("UrlID");
    dxDBGrid3.SetDataSource(source);
  } catch (const std::exception& e) {
    widgets::HandleException(e);
  }
}

void TBandForm::CandidateDblClick() {
  if (SearchFieldAt(Drop_SearchFilterField.ItemIndex()) != SearchField::Url) return;
  if (lb1.ItemIndex() < 0 || !session_.Browser) return;
  session_.Browser->Navigate("http://" + lb1.SelectedText());
}

// UrlID sits in column 1 in both layouts; a null gives 0.
std::int32_t TBandForm::FocusedResultUrlId() const {
  const ado::Variant id = dxDBGrid3.FocusedValue(1);
  return id.IsNull() ? 0 : id.AsInteger();
}

// The link commands need a positive UrlID, and the privacy commands also need a host. The pause
// item's check mark is refreshed with each popup.
void TBandForm::SearchMenusPopup() {
  const bool on = FocusedResultUrlId() > 0;
  visit_item_->SetEnabled(on);
  mail_link_item_->SetEnabled(on);
  properties_item_->SetEnabled(on);
  const bool site = on && !FocusedResultHost().empty();
  never_record_item_->SetEnabled(site);
  forget_item_->SetEnabled(site);
  ShowRecordingState();
}

// A full-text snippet row switches to the snippet tab and focuses that snippet; any other row
// navigates to the URL stored for its UrlID.
void TBandForm::OpenSearchResult() {
  if (const std::int32_t snippet = FocusedResultSnippetId(); snippet > 0) {
    page1.SetActivePageIndex(snippet_tab.PageIndex());
    FocusSnippet(session_, snippet);
    return;
  }
  const std::string url = GetUrlById(session_, FocusedResultUrlId());
  if (!url.empty() && session_.Browser) session_.Browser->Navigate(url);
}

// Requeries the URL table before the dialog opens, and gives focus back to the grid afterwards.
void TBandForm::ShowUrlProperties() {
  if (session_.URL && session_.URL->Active()) session_.URL->Requery();
  TfrmUrlProperties dialog(session_, FocusedResultUrlId());
  dialog.ShowModal();
  dxDBGrid3.SetFocus();
}

}  // namespace vt
