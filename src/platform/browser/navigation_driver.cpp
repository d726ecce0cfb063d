// Navigations of pages a browser loads itself, and the events and frames every navigation shares.
#include "platform/browser/navigation_driver.h"

#include <algorithm>

#include "platform/browser/url.h"

namespace vt::browser {

namespace {

// The frames below `b`, at every depth.
size_t CountFrames(const WebBrowser& b) {
  // Counts each frame plus everything beneath it: two frames, one of them holding three iframes,
  // give 2 + 3 = 5.
  size_t n = 0;
  for (const auto& f : b.Frames()) n += 1 + CountFrames(*f);
  return n;
}

}  // namespace

// The event goes to this browser, then to each ancestor, all with the same DISPPARAMS. The chain
// is gathered into ComPtrs before any handler runs, so a handler that changes parent_ links does
// not change who receives it.
void NavigationDriver::Fire(com::DISPID member, std::vector<com::VARIANT> args) {
  std::vector<com::ComPtr<WebBrowser>> chain;
  for (WebBrowser* p = &b_; p; p = p->parent_) chain.emplace_back(p);
  com::DISPPARAMS params = com::MakeDispParams(std::move(args));
  for (auto& p : chain) p->events_->Fire(member, &params);
}

// Flags, target, post data and headers are empty values passed by reference; only the cancel flag
// is read back, and true means a handler cancelled.
bool NavigationDriver::BeforeNavigate(const std::string& url) {
  com::VARIANT url_v(url), flags_v(std::int32_t{0}), target_v(std::string{}), post_v,
      headers_v(std::string{});
  com::VARIANT_BOOL cancel = com::VARIANT_FALSE;
  Fire(com::DISPID_BEFORENAVIGATE2,
       {Self(), com::VARIANT::RefVariant(&url_v), com::VARIANT::RefVariant(&flags_v),
        com::VARIANT::RefVariant(&target_v), com::VARIANT::RefVariant(&post_v),
        com::VARIANT::RefVariant(&headers_v), com::VARIANT::RefBool(&cancel)});
  return cancel != com::VARIANT_FALSE;
}

void NavigationDriver::FireWithUrl(com::DISPID member, const std::string& url) {
  com::VARIANT url_v(url);
  Fire(member, {Self(), com::VARIANT::RefVariant(&url_v)});
}

// Every navigation starts here: running work and frames are cancelled and a new id is taken.
// Callers compare that id with s_.navigation afterwards, because a DownloadBegin handler can start
// another navigation.
std::uint64_t NavigationDriver::Start(const std::string& url, WebBrowser::State::Move move,
                                      int target, bool asked) {
  CancelRunning(false);
  const auto id = ++s_.navigation;
  s_.move = move;
  s_.travel_target = target;
  s_.busy = true;
  s_.ready = READYSTATE_LOADING;
  s_.pending_url = url;
  s_.document_shown = false;
  s_.remote_asked = asked;
  b_.NotifyState();
  Fire(com::DISPID_DOWNLOADBEGIN, {});
  return id;
}

void NavigationDriver::Begin(const std::string& url, const std::string& requester,
                             WebBrowser::State::Move move, int target) {
  const auto id = Start(url, move, target, false);
  if (id != s_.navigation) return;
  // keep holds the browser until the callback runs, and the callback builds its driver from the
  // browser rather than capturing this one.
  com::ComPtr<WebBrowser> keep(&b_);
  // The page is parsed on a worker; Stop or a newer navigation abandons that parse.
  s_.load = LoadAndParse(
      url,
      [keep, id](LoadResult r, dom::ParsedPage page) {
        NavigationDriver(*keep).OnLoaded(id, std::move(r), std::move(page));
      },
      requester);
}

void NavigationDriver::OnLoaded(std::uint64_t id, LoadResult r, dom::ParsedPage page) {
  // Start and Stop both advance s_.navigation, so the result of a superseded or stopped navigation
  // is dropped here.
  if (id != s_.navigation) return;
  s_.load = nullptr;
  if (r.url.empty()) r.url = s_.pending_url;
  auto doc = dom::Document::Create(r.url);
  doc->Load(std::move(page), r.url);
  s_.load_error = r.ok ? "" : r.error;
  s_.http_status = r.status;
  s_.remote_title.clear();
  ShowDocument(doc, r.url);
  s_.images.Start(*doc);
  // After each event the id is checked again: a handler may have navigated or stopped, and then
  // the frames and completion belong to the newer navigation.
  if (!FireShown(id)) return;
  LoadFrames(id);
  if (id != s_.navigation) return;
  if (s_.frames_loading.empty()) Complete(id);
}

void NavigationDriver::ShowDocument(std::shared_ptr<dom::Document> doc, const std::string& url) {
  DropFrames();
  doc->parentWindow()->SetName(b_.frame_name_);
  doc->parentWindow()->SetServiceProvider(s_.services.get());
  s_.document = std::move(doc);
  s_.location = url;
  s_.document_shown = true;
  s_.ready = READYSTATE_INTERACTIVE;
  // Only the top-level browser records history; a frame instead makes its parent rebuild the list
  // of frame windows, since its own document window changed.
  if (!b_.parent_) RecordTravel(url, b_.LocationName());
  if (b_.parent_) NavigationDriver(*b_.parent_).RefreshFrameWindows();
  b_.NotifyDocument();
  b_.NotifyState();
}

bool NavigationDriver::FireShown(std::uint64_t id) {
  FireWithUrl(com::DISPID_NAVIGATECOMPLETE2, s_.location);
  if (id != s_.navigation) return false;
  Fire(com::DISPID_TITLECHANGE, {com::VARIANT(b_.LocationName())});
  if (id != s_.navigation) return false;
  Fire(com::DISPID_DOWNLOADCOMPLETE, {});
  return id == s_.navigation;
}

void NavigationDriver::RecordTravel(const std::string& url, const std::string& title) {
  auto& log = s_.travel;
  // Travel to a valid index only moves the cursor. A new navigation, or the first one (index -1),
  // cuts the entries after the current one, appends one, and drops the oldest beyond
  // kMaxTravelEntries; for example, five entries at index 2 lose entries 3 and 4, and the new one
  // is index 3. Any other move rewrites the current entry.
  if (s_.move == WebBrowser::State::Move::kTravel && s_.travel_target >= 0 &&
      s_.travel_target < static_cast<int>(log.size())) {
    s_.travel_index = s_.travel_target;
  } else if (s_.move == WebBrowser::State::Move::kNew || s_.travel_index < 0) {
    log.erase(log.begin() + (s_.travel_index + 1), log.end());
    log.push_back({});
    if (log.size() > detail::kMaxTravelEntries) log.erase(log.begin());
    s_.travel_index = static_cast<int>(log.size()) - 1;
  }
  log[s_.travel_index] = {url, title};
}

// Fragments are ignored, so a frame that points at its own page, or at an ancestor's, with a
// different #part still counts as shown.
bool NavigationDriver::ShownAboveOrHere(const std::string& url) {
  const std::string target = StripFragment(url);
  for (WebBrowser* p = &b_; p; p = p->parent_) {
    if (StripFragment(p->state_->location) == target) return true;
  }
  return false;
}

std::vector<std::pair<com::ComPtr<WebBrowser>, std::string>> NavigationDriver::MakeFrames() {
  std::vector<std::pair<com::ComPtr<WebBrowser>, std::string>> children;
  // With a per-page limit of 50, a per-document limit of 10 and 45 frames already shown, this
  // document gets 5 frames.
  if (s_.depth >= detail::kMaxFrameDepth) return children;
  auto& doc = s_.document;
  const size_t shown = CountFrames(*b_.TopLevel());
  const size_t room = shown >= detail::kMaxFramesPerPage ? 0 : detail::kMaxFramesPerPage - shown;
  const size_t most = std::min(detail::kMaxFramesPerDocument, room);
  std::vector<dom::ElementPtr> elements;
  for (const auto& e : doc->all().ToVector()) {
    if (elements.size() >= most) break;
    if (e->Is("frame") || e->Is("iframe")) elements.push_back(e);
  }
  if (elements.empty()) return children;
  for (const auto& e : elements) {
    com::ComPtr<WebBrowser> child(new WebBrowser());
    child->parent_ = &b_;
    child->frame_name_ = e->getAttribute("name");
    child->state_->depth = s_.depth + 1;
    // Until its own page arrives a frame shows a blank document, as a new frame does.
    auto blank = dom::Document::Create("about:blank");
    blank->parentWindow()->SetName(child->frame_name_);
    blank->parentWindow()->SetServiceProvider(child->state_->services.get());
    child->state_->document = blank;
    std::string src = e->getAttribute("src");
    std::string url = src.empty() ? "about:blank" : doc->ResolveURL(src);
    if (SchemeOf(url) == "javascript") url = "about:blank";  // scripts never run here
    // A src that resolves to a page already shown here or above becomes about:blank, so a page
    // that frames itself cannot nest without end.
    if (SchemeOf(url) != "about" && ShownAboveOrHere(url)) url = "about:blank";
    b_.frames_.push_back(child);
    children.emplace_back(child, url);
  }
  std::vector<com::ComPtr<com::IUnknown>> objects;
  for (auto& f : b_.frames_) objects.emplace_back(static_cast<IWebBrowser2*>(f.get()));
  doc->SetContainerObjects(std::move(objects));
  RefreshFrameWindows();
  // Every child is listed as loading before any of them starts, so a frame that finishes at once
  // cannot empty the list and complete the parent early.
  for (auto& [child, url] : children) s_.frames_loading.push_back(child.get());
  return children;
}

void NavigationDriver::LoadFrames(std::uint64_t id, const std::vector<int>* remote_frames) {
  auto children = MakeFrames();
  if (children.empty()) return;
  const std::string requester = s_.document->URL();
  for (size_t i = 0; i < children.size(); ++i) {
    auto& [child, url] = children[i];
    if (id != s_.navigation) return;
    if (child->parent_ != &b_) continue;  // dropped by a nested navigation
    if (remote_frames) {
      // The frames are the document's first FRAME and IFRAME elements, in order.
      const int frame = i < remote_frames->size() ? (*remote_frames)[i] : -1;
      child->state_->remote_frame = frame > 0 ? frame : -1;
      if (frame <= 0) {  // no page can ever be addressed to it
        FrameDone(child.get());
        continue;
      }
    }
    NavigationDriver driver(*child);
    // A cancelled BeforeNavigate, or a handler that detached the frame, counts the frame as done,
    // so the parent can still complete.
    if (driver.BeforeNavigate(url) || child->parent_ != &b_) {
      FrameDone(child.get());
      continue;
    }
    // Start loads nothing, so a remote frame only waits; local frames load through Begin on behalf
    // of the parent document's URL.
    if (remote_frames) {
      driver.Start(url, WebBrowser::State::Move::kNew, -1, false);
    } else {
      driver.Begin(url, requester);
    }
  }
}

// The frame windows follow b_.frames_ order; children without a document are left out.
void NavigationDriver::RefreshFrameWindows() {
  if (!s_.document) return;
  std::vector<std::shared_ptr<dom::Window>> windows;
  for (auto& f : b_.frames_) {
    auto& doc = f->state_->document;
    if (doc) windows.push_back(doc->parentWindow());
  }
  s_.document->parentWindow()->SetFrames(std::move(windows));
}

// A child that is not listed is ignored, so a second report counts once. Completion needs the last
// frame done, the browser still busy and its document shown.
void NavigationDriver::FrameDone(WebBrowser* child) {
  auto it = std::find(s_.frames_loading.begin(), s_.frames_loading.end(), child);
  if (it == s_.frames_loading.end()) return;
  s_.frames_loading.erase(it);
  if (s_.frames_loading.empty() && s_.busy && s_.document_shown) Complete(s_.navigation);
}

// busy is cleared first, so a repeated call for the same id returns early; the parent hears of it
// only if DocumentComplete handlers started no other navigation.
void NavigationDriver::Complete(std::uint64_t id) {
  if (id != s_.navigation || !s_.busy) return;
  s_.busy = false;
  s_.ready = READYSTATE_COMPLETE;
  b_.NotifyState();
  FireWithUrl(com::DISPID_DOCUMENTCOMPLETE, s_.location);
  if (id != s_.navigation) return;
  if (b_.parent_) NavigationDriver(*b_.parent_).FrameDone(&b_);
}

// Work is cancelled down through every frame, and busy frames are marked complete, or
// uninitialized when they have no document; keep_frames leaves the frame objects attached.
void NavigationDriver::CancelRunning(bool keep_frames) {
  s_.images.Cancel();
  if (s_.load) {
    auto load = std::move(s_.load);
    load->Cancel();
  }
  s_.frames_loading.clear();
  for (auto& f : b_.frames_) {
    NavigationDriver(*f).CancelRunning(true);
    auto& fs = *f->state_;
    if (fs.busy) {
      fs.busy = false;
      fs.ready = fs.document ? READYSTATE_COMPLETE : READYSTATE_UNINITIALIZED;
      f->NotifyState();
    }
  }
  if (!keep_frames) DropFrames();
}

void NavigationDriver::DropFrames() {
  // Clearing parent_ lets LoadFrames see that the frame was dropped and keeps the frame's Complete
  // from reporting to this browser.
  auto frames = std::move(b_.frames_);
  b_.frames_.clear();
  s_.frames_loading.clear();
  for (auto& f : frames) {
    NavigationDriver(*f).CancelRunning(false);
    f->state_->busy = false;
    f->parent_ = nullptr;
  }
}

// Work is cancelled even when nothing was busy. A stopped page that was already shown gets
// DocumentComplete; one stopped before its page arrived only reports itself done to its parent.
bool NavigationDriver::Stop() {
  const bool was_busy = s_.busy;
  const bool shown = s_.document_shown;
  const auto id = ++s_.navigation;  // results still on their way are now stale
  CancelRunning(true);
  if (!was_busy) return false;
  s_.busy = false;
  s_.ready = s_.document ? READYSTATE_COMPLETE : READYSTATE_UNINITIALIZED;
  b_.NotifyState();
  Fire(com::DISPID_DOWNLOADCOMPLETE, {});
  // A page already shown is complete with what it has; otherwise the old page stays.
  if (shown && id == s_.navigation) {
    FireWithUrl(com::DISPID_DOCUMENTCOMPLETE, s_.location);
    if (id == s_.navigation && b_.parent_) NavigationDriver(*b_.parent_).FrameDone(&b_);
  } else if (b_.parent_) {
    NavigationDriver(*b_.parent_).FrameDone(&b_);
  }
  return true;
}

}  // namespace vt::browser
