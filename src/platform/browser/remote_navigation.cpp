// Browsers whose pages are shown elsewhere (a tab of the user's own browser): their navigations
// are asked of the remote side, and the pages it built arrive whole, with the events, frames and
// travel log of any navigation.
#include <algorithm>
#include <utility>

#include "platform/browser/navigation_driver.h"

namespace vt::browser {

void NavigationDriver::AskRemote(const std::string& url, WebBrowser::State::Move move, int target,
                                 const std::function<void(RemotePages&)>& ask) {
  std::shared_ptr<RemotePages> remote = s_.remote;  // a sink may replace it meanwhile
  if (Start(url, move, target, true) != s_.navigation || !remote) return;
  try {
    ask(*remote);
  } catch (...) {
    Stop();
    throw;
  }
}

void NavigationDriver::ShowRemote(RemotePage page) {
  com::ComPtr<WebBrowser> keep(&b_);
  // Built first: a page that cannot be shown changes nothing.
  auto doc = dom::Document::Create(page.url);
  doc->Load(std::move(page.page), page.url);
  if (!s_.busy || s_.document_shown) {
    // No navigation waits for a page: the page was offered again, or arrived after a Stop.
    const auto call = ++s_.navigate_calls;
    if (BeforeNavigate(page.url) || call != s_.navigate_calls) return;
    const auto move =
        page.url == s_.location ? WebBrowser::State::Move::kStay : WebBrowser::State::Move::kNew;
    if (Start(page.url, move, -1, false) != s_.navigation) return;
  }
  if (s_.load) std::exchange(s_.load, nullptr)->Cancel();  // a load of its own was under way
  const auto id = s_.navigation;
  s_.load_error.clear();
  s_.http_status = 0;
  s_.remote_title = page.title;
  // No picture is fetched: the remote side has them, and the system fetches what it needs.
  ShowDocument(std::move(doc), page.url);
  if (!FireShown(id)) return;
  LoadFrames(id, &page.frames);
  if (id != s_.navigation) return;
  if (s_.frames_loading.empty()) Complete(id);
}

void NavigationDriver::FinishRemote() {
  if (!s_.busy) return;
  if (!s_.document_shown) {
    Stop();
    return;
  }
  const auto id = s_.navigation;
  const std::vector<WebBrowser*> waiting = s_.frames_loading;
  for (WebBrowser* f : waiting) {
    if (id != s_.navigation || !s_.busy) return;
    // Only frames still listed are still held: a sink may have dropped the others.
    if (std::find(s_.frames_loading.begin(), s_.frames_loading.end(), f) ==
        s_.frames_loading.end()) {
      continue;
    }
    com::ComPtr<WebBrowser> frame(f);
    NavigationDriver(*f).FinishRemote();  // ends with FrameDone here
  }
  if (id == s_.navigation && s_.busy) {
    s_.frames_loading.clear();  // frames that were no longer busy
    Complete(id);
  }
}

WebBrowser* NavigationDriver::FindRemoteFrame(int frame) {
  for (auto& f : b_.frames_) {
    if (f->state_->remote_frame == frame) return f.get();
    if (WebBrowser* below = NavigationDriver(*f).FindRemoteFrame(frame)) return below;
  }
  return nullptr;
}

void WebBrowser::SetRemote(std::shared_ptr<RemotePages> remote) noexcept {
  state_->remote_frame = remote ? 0 : -1;
  state_->remote = std::move(remote);
}

bool WebBrowser::IsRemote() const {
  const WebBrowser* top = this;
  while (top->parent_) top = top->parent_;
  return top->state_->remote != nullptr;
}

int WebBrowser::RemoteFrameId() const {
  return state_->remote_frame;
}

bool WebBrowser::RemoteNavigating(const std::string& url) noexcept {
  try {
    State& s = *state_;
    // The tab reports the navigations it was asked for as well.
    if (s.busy && !s.document_shown && (s.remote_asked || s.pending_url == url)) return true;
    const auto call = ++s.navigate_calls;
    com::ComPtr<WebBrowser> keep(this);
    NavigationDriver driver(*this);
    if (driver.BeforeNavigate(url)) return false;
    if (call != s.navigate_calls) return true;  // a sink navigated elsewhere
    driver.Start(url, State::Move::kNew, -1, false);
    return true;
  } catch (...) {
    return true;
  }
}

void WebBrowser::ShowRemotePage(RemotePage page) noexcept {
  try {
    NavigationDriver(*this).ShowRemote(std::move(page));
  } catch (...) {
    // A page that cannot be built leaves the shown one.
  }
}

bool WebBrowser::ShowRemoteFrame(int frame, RemotePage page) noexcept {
  try {
    if (frame <= 0) return false;
    WebBrowser* browser = NavigationDriver(*TopLevel()).FindRemoteFrame(frame);
    if (!browser) return false;
    NavigationDriver(*browser).ShowRemote(std::move(page));
    return true;
  } catch (...) {
    return true;
  }
}

void WebBrowser::FinishRemote() noexcept {
  try {
    if (!state_->busy || !state_->document_shown) return;
    com::ComPtr<WebBrowser> keep(this);
    NavigationDriver(*this).FinishRemote();
  } catch (...) {
  }
}

}  // namespace vt::browser
