/*
 * Implements the browser object. The constructor registers the browser in a process-wide id map
 * and gives it a UI-loop window handle, a DWebBrowserEvents2 connection point and a services
 * object; the destructor undoes each of these. Navigate, Refresh and Travel bump a navigation
 * counter, let a NavigationDriver fire BeforeNavigate, and then either ask the RemotePages or
 * begin a local load. Window setters store the value and tell observers through ForEachObserver.
 * COM entry points turn any exception into an HRESULT instead of letting it escape.
 */
#include "platform/browser/web_browser.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/browser/navigation_driver.h"
#include "platform/browser/network_threads.h"
#include "platform/browser/session.h"
#include "platform/browser/url.h"
#include "platform/browser/window_list_internal.h"
#include "platform/msgloop/message_loop.h"

namespace vt::browser {
namespace {

// Kept for the whole process (never destroyed), so that no browser outlives it at exit.
std::unordered_map<int, WebBrowser*>& LiveBrowsers() {
  // FromId and the destructor both reach this map, including for browsers destroyed during static
  // destruction at exit.
  static auto* browsers = new std::unordered_map<int, WebBrowser*>();
  return *browsers;
}
// Pre-increment from 0 makes the first id 1, so no browser gets 0, and ids are not handed out
// again after a browser dies.
int NextBrowserId() {
  static int next = 0;
  return ++next;
}

}  // namespace

// The members initialise in declaration order (state_, id_, hwnd_), and the window procedure
// answers 0 to every message; the body needs state_ to exist before it sets services.
WebBrowser::WebBrowser()
    : state_(std::make_unique<State>()),
      id_(NextBrowserId()),
      hwnd_(msgloop::UiLoop().CreateWindowHandle([](auto...) { return msgloop::LRESULT{0}; })) {
  events_ = com::MakeCom<com::ConnectionPoint>(DIID_DWebBrowserEvents2,
                                               static_cast<com::IConnectionPointContainer*>(this));
  state_->services = com::MakeCom<detail::BrowserServices>(this);
  LiveBrowsers()[id_] = this;
}

// The browser leaves the id map first, so FromId no longer returns it while teardown runs; the
// window handle is destroyed only on the UI loop thread and only while it still names a window.
WebBrowser::~WebBrowser() {
  LiveBrowsers().erase(id_);
  if (msgloop::UiLoop().IsLoopThread() && msgloop::UiLoop().IsWindow(hwnd_)) {
    msgloop::UiLoop().DestroyWindowHandle(hwnd_);
  }
  if (state_->load) state_->load->Cancel();
  state_->services->Detach();
  events_->DisconnectContainer();
  events_->UnadviseAll();
  // A frame held alive by another ComPtr must not reach this destroyed parent through TopLevel or
  // NotifyDocument.
  for (auto& f : frames_) f->parent_ = nullptr;
}

com::ComPtr<WebBrowser> WebBrowser::Create() {
  return com::ComPtr<WebBrowser>(new WebBrowser());
}

WebBrowser* WebBrowser::FromId(int id) {
  auto it = LiveBrowsers().find(id);
  return it == LiveBrowsers().end() ? nullptr : it->second;
}

WebBrowser* WebBrowser::TopLevel() {
  WebBrowser* b = this;
  while (b->parent_) b = b->parent_;
  return b;
}

HRESULT WebBrowser::Navigate(const std::string& url) noexcept {
  return NavigateFrom(url, {});
}

// The pointer `keep` holds this browser alive while sinks run inside BeforeNavigate. A sink may
// call Navigate again, which bumps navigate_calls. For example, if call is 5 and a sink's
// navigation makes the counter 6, the outer navigation sees 5 != 6 and gives way. A true answer
// from BeforeNavigate also ends the call with S_OK.
HRESULT WebBrowser::NavigateFrom(const std::string& url, const std::string& requester) noexcept {
  try {
    if (url.empty()) return com::E_INVALIDARG;
    const std::string target = NormalizeTypedUrl(url);
    // Script addresses would run a script in the page; pages here run none.
    if (SchemeOf(target) == "javascript") return com::S_OK;
    // Plain Navigate passes an empty requester.
    if (!InternetSession::Process().MayLoad(requester, target)) return com::E_ACCESSDENIED;
    const auto call = ++state_->navigate_calls;
    com::ComPtr<WebBrowser> keep(this);
    NavigationDriver driver(*this);
    if (driver.BeforeNavigate(target)) return com::S_OK;
    if (call != state_->navigate_calls) return com::S_OK;  // a sink navigated elsewhere
    if (state_->remote) {
      driver.AskRemote(target, State::Move::kNew, -1, [&](RemotePages& r) { r.Navigate(target); });
    } else {
      driver.Begin(target, requester);
    }
    return com::S_OK;
  } catch (...) {
    return com::E_FAIL;
  }
}

std::shared_ptr<dom::Document> WebBrowser::Document() noexcept {
  return state_->document;
}

std::string WebBrowser::LocationURL() noexcept {
  try {
    return state_->location;
  } catch (...) {
    return {};
  }
}

// The name falls back from the document's title to remote_title to the address, and is "" while
// there is no document.
std::string WebBrowser::LocationName() noexcept {
  try {
    if (!state_->document) return {};
    std::string title = state_->document->title();
    if (title.empty()) title = state_->remote_title;
    return title.empty() ? state_->location : title;
  } catch (...) {
    return {};
  }
}

const std::string& WebBrowser::LoadError() const {
  return state_->load_error;
}
long WebBrowser::HttpStatus() const {
  return state_->http_status;
}
size_t WebBrowser::ImagesPending() const {
  return state_->images.Pending();
}

bool WebBrowser::Busy() noexcept {
  return state_->busy;
}
READYSTATE WebBrowser::ReadyState() noexcept {
  return state_->ready;
}

// A throw from the remote side only turns the result into E_FAIL; the local driver is still
// stopped, so the browser ends stopped either way.
HRESULT WebBrowser::Stop() noexcept {
  try {
    com::ComPtr<WebBrowser> keep(this);
    bool asked = true;
    // A tab is always asked: it may still be loading a page whose tree it handed over before the
    // page's end (and a page that has ended ignores a Stop).
    if (auto remote = state_->remote) {
      try {
        remote->Stop();
      } catch (...) {
        asked = false;  // stopped here all the same
      }
    }
    NavigationDriver(*this).Stop();
    return asked ? com::S_OK : com::E_FAIL;
  } catch (...) {
    return com::E_FAIL;
  }
}

// With no shown address there is nothing to reload and the call does nothing. A local reload uses
// Move::kStay, so the travel log gains no entry.
HRESULT WebBrowser::Refresh() noexcept {
  try {
    if (state_->location.empty()) return com::S_OK;
    com::ComPtr<WebBrowser> keep(this);
    NavigationDriver driver(*this);
    if (!state_->remote) {
      driver.Begin(state_->location, {}, State::Move::kStay);
      return com::S_OK;
    }
    // A remote page is reloaded by the remote side, which may refuse: a navigation like any.
    const std::string url = state_->location;
    const auto call = ++state_->navigate_calls;
    if (driver.BeforeNavigate(url) || call != state_->navigate_calls) return com::S_OK;
    // Travel(0) asks the remote side to reload its shown page.
    driver.AskRemote(url, State::Move::kStay, -1, [](RemotePages& r) { r.Travel(0); });
    return com::S_OK;
  } catch (...) {
    return com::E_FAIL;
  }
}

HRESULT WebBrowser::GoBack() noexcept {
  return Travel(-1);
}

HRESULT WebBrowser::GoForward() noexcept {
  return Travel(1);
}

// The target index must lie inside the log. For example, with travel_index 2 and a log of 3
// entries, offset 1 gives target 3, which is not below 3, so the call returns E_FAIL. Offset 0 is
// refused here, so Refresh does reloads.
HRESULT WebBrowser::Travel(int offset) noexcept {
  try {
    const int target = state_->travel_index + offset;
    if (offset == 0 || target < 0 || target >= static_cast<int>(state_->travel.size()))
      return com::E_FAIL;
    const std::string url = state_->travel[target].url;
    const auto call = ++state_->navigate_calls;
    com::ComPtr<WebBrowser> keep(this);
    NavigationDriver driver(*this);
    if (driver.BeforeNavigate(url)) return com::S_OK;
    if (call != state_->navigate_calls) return com::S_OK;  // a sink navigated elsewhere
    if (state_->remote) {
      driver.AskRemote(url, State::Move::kTravel, target,
                       [offset](RemotePages& r) { r.Travel(offset); });
    } else {
      // The target index goes to the driver, so the log index moves to it only once the page is
      // shown.
      driver.Begin(url, {}, State::Move::kTravel, target);
    }
    return com::S_OK;
  } catch (...) {
    return com::E_FAIL;
  }
}

const std::vector<TravelEntry>& WebBrowser::TravelLog() const {
  return state_->travel;
}

int WebBrowser::TravelIndex() const {
  return state_->travel_index;
}

com::HWND WebBrowser::HWND() noexcept {
  return hwnd_;
}

// Unsupported commands are answered before the try, so they are never recorded nor reported to
// observers.
HRESULT WebBrowser::ExecWB(DWORD command, DWORD options, const com::VARIANT*,
                           com::VARIANT*) noexcept {
  if (command != OLECMDID_COPY && command != OLECMDID_SELECTALL && command != OLECMDID_PRINT) {
    return OLECMDERR_E_NOTSUPPORTED;
  }
  try {
    // Selecting everything is the document's business; the display draws it.
    if (command == OLECMDID_SELECTALL && state_->document && state_->document->body()) {
      state_->document->CreateBodyRange()->select();
    }
    commands_.push_back({command, options});
    ForEachObserver([&](BrowserObserver* o) { o->OnCommand(*this, command, options); });
    return com::S_OK;
  } catch (...) {
    return com::E_FAIL;
  }
}

HRESULT WebBrowser::ShowBrowserBar(const std::string& clsid, bool show,
                                   const com::VARIANT*) noexcept {
  try {
    auto guid = com::ParseGuid(clsid);
    if (!guid) return com::E_INVALIDARG;
    // Parsing and reprinting the GUID turns different spellings of one class ID into one key, so
    // bars_ holds one entry for each class.
    const std::string key = com::ToString(*guid);
    auto it = std::find_if(bars_.begin(), bars_.end(), [&](auto& b) { return b.first == key; });
    if (it == bars_.end()) {
      bars_.emplace_back(key, show);
    } else {
      it->second = show;
    }
    // Observers hear of every call, even when the bar's state does not change.
    ForEachObserver([&](BrowserObserver* o) { o->OnBrowserBar(*this, key, show); });
    return com::S_OK;
  } catch (...) {
    return com::E_FAIL;
  }
}

bool WebBrowser::BrowserBarShown(const std::string& clsid) const {
  auto guid = com::ParseGuid(clsid);
  if (!guid) return false;
  const std::string key = com::ToString(*guid);
  for (auto& [k, shown] : bars_) {
    if (k == key) return shown;
  }
  return false;
}

HRESULT WebBrowser::Quit() noexcept {
  try {
    com::ComPtr<WebBrowser> keep(this);
    NavigationDriver driver(*this);
    // OnQuit reaches the sinks before the running navigation and the image loads are cancelled.
    driver.Fire(com::DISPID_ONQUIT, {});
    driver.CancelRunning(true);
    state_->images.Cancel();
    state_->busy = false;
    ForEachObserver([&](BrowserObserver* o) { o->OnQuit(*this); });
    // Clearing the flag first means a second Quit does not remove the browser from the window list
    // again.
    if (top_level_window_) {
      top_level_window_ = false;
      detail::RemoveFromWindowList(this);
    }
    return com::S_OK;
  } catch (...) {
    return com::E_FAIL;
  }
}

void WebBrowser::SetAddressBar(bool shown) noexcept {
  address_bar_ = shown;
  NotifyWindow();
}
void WebBrowser::SetMenuBar(bool shown) noexcept {
  menu_bar_ = shown;
  NotifyWindow();
}
void WebBrowser::SetStatusBar(bool shown) noexcept {
  status_bar_ = shown;
  NotifyWindow();
}
void WebBrowser::SetWidth(long width) noexcept {
  // Only a top-level window is clamped to the screen; an embedded browser just rejects negative
  // sizes (-5 becomes 0).
  width_ = top_level_window_ ? detail::ClampToScreenWidth(width) : std::max(0L, width);
  NotifyWindow();
}
void WebBrowser::SetHeight(long height) noexcept {
  height_ = top_level_window_ ? detail::ClampToScreenHeight(height) : std::max(0L, height);
  NotifyWindow();
}
void WebBrowser::SetLeft(long left) noexcept {
  left_ = left;
  NotifyWindow();
}
void WebBrowser::SetTop(long top) noexcept {
  top_ = top;
  NotifyWindow();
}
void WebBrowser::SetVisible(bool visible) noexcept {
  visible_ = visible;
  NotifyWindow();
}
void WebBrowser::SetStatusText(const std::string& text) noexcept {
  try {
    status_text_ = text;
    NotifyWindow();
  } catch (...) {
  }
}

HRESULT WebBrowser::GetTypeInfoCount(com::UINT* count) {
  if (!count) return com::E_POINTER;
  *count = 0;
  return com::S_OK;
}
HRESULT WebBrowser::GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo** out) {
  if (out) *out = nullptr;
  return com::E_NOTIMPL;
}
HRESULT WebBrowser::GetIDsOfNames(const GUID&, const char* const*, com::UINT, com::LCID,
                                  com::DISPID*) {
  return com::E_NOTIMPL;
}
// Only property gets are answered, and a null result is allowed: the value is computed and then
// dropped.
HRESULT WebBrowser::Invoke(com::DISPID member, const GUID&, com::LCID, com::WORD flags,
                           com::DISPPARAMS*, com::VARIANT* result, com::EXCEPINFO*, com::UINT*) {
  if (!(flags & com::DISPATCH_PROPERTYGET)) return com::DISP_E_MEMBERNOTFOUND;
  com::VARIANT value;
  switch (member) {
    case DISPID_BROWSER_LOCATIONNAME:
      value = com::VARIANT(LocationName());
      break;
    case DISPID_BROWSER_LOCATIONURL:
      value = com::VARIANT(LocationURL());
      break;
    case DISPID_BROWSER_BUSY:
      value = com::VARIANT(Busy());
      break;
    case com::DISPID_READYSTATE:
      value = com::VARIANT(static_cast<std::int32_t>(ReadyState()));
      break;
    default:
      return com::DISP_E_MEMBERNOTFOUND;
  }
  if (result) *result = std::move(value);
  return com::S_OK;
}

HRESULT WebBrowser::FindConnectionPoint(const GUID& iid, com::IConnectionPoint** out) {
  return com::FindConnectionPointIn({events_.get()}, iid, out);
}

HRESULT WebBrowser::QueryService(const GUID& service, const GUID& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (service == com::SID_SWebBrowserApp || service == IWebBrowser2::kIid ||
      service == IID_IWebBrowser) {
    return QueryInterface(iid, out);
  }
  return com::E_NOINTERFACE;
}

void* WebBrowser::QueryOtherInterface(const GUID& iid) {
  // Both older interface IDs hand back the IWebBrowser2 pointer of this object.
  if (iid == IID_IWebBrowserApp || iid == IID_IWebBrowser) return static_cast<IWebBrowser2*>(this);
  return nullptr;
}

// Duplicates are ignored, so each observer hears each event once.
void WebBrowser::AddObserver(BrowserObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}
void WebBrowser::RemoveObserver(BrowserObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// The loop walks a copy, so an observer that adds or removes observers inside its callback cannot
// break the iteration. Observers removed during the loop are skipped, and observers added during
// it are first called on the next notification.
template <class F>
void WebBrowser::ForEachObserver(F&& f) {
  auto copy = observers_;
  for (auto* o : copy) {
    if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) continue;
    try {
      f(o);
    } catch (...) {
      // An observer's failure is its own; the browser and the other observers go on.
    }
  }
}

// The ComPtrs in chain keep each ancestor alive while its observers run. Every ancestor's
// observers receive this frame's browser as the changed one.
void WebBrowser::NotifyDocument() {
  // A frame's new document changes what its ancestors show as well.
  std::vector<com::ComPtr<WebBrowser>> chain;
  for (WebBrowser* p = this; p; p = p->parent_) chain.emplace_back(p);
  for (auto& p : chain) {
    p->ForEachObserver([&](BrowserObserver* o) { o->OnDocumentChanged(*this); });
  }
}
void WebBrowser::NotifyState() {
  ForEachObserver([&](BrowserObserver* o) { o->OnStateChanged(*this); });
}
void WebBrowser::NotifyWindow() noexcept {
  try {
    ForEachObserver([&](BrowserObserver* o) { o->OnWindowChanged(*this); });
  } catch (...) {
  }
}

}  // namespace vt::browser
