#pragma once
// A browser's navigation state and the driver of its events, shared by the files of WebBrowser
// (pages it loads itself: navigation_driver.cpp; pages shown elsewhere: remote_navigation.cpp).
// Internal to the browser library; UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/document_loader.h"
#include "platform/browser/image_prefetch.h"
#include "platform/browser/web_browser.h"

namespace vt::browser {
namespace detail {

// Bounds that keep a hostile or broken page (frames that load themselves) from growing without
// end: frames inside frames, frames of one document, and frames of one page in all.
inline constexpr int kMaxFrameDepth = 6;
inline constexpr size_t kMaxFramesPerDocument = 64;
inline constexpr size_t kMaxTravelEntries = 100;
inline constexpr size_t kMaxFramesPerPage = 256;

// The service provider of the windows of a browser's documents. It holds the browser weakly:
// documents outlive the browsers that showed them.
class BrowserServices final : public com::ComObjectUncounted<com::IServiceProvider> {
 public:
  explicit BrowserServices(WebBrowser* browser) : browser_(browser) {}
  void Detach() { browser_ = nullptr; }
  HRESULT QueryService(const GUID& service, const GUID& iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (!browser_) return com::E_NOINTERFACE;
    return browser_->QueryService(service, iid, out);
  }

 private:
  WebBrowser* browser_;
};

}  // namespace detail

struct WebBrowser::State {
  std::shared_ptr<dom::Document> document;
  std::string location;     // "" before the first page
  std::string pending_url;  // the address of the running navigation
  std::string load_error;   // of the shown page
  long http_status = 0;
  bool busy = false;
  READYSTATE ready = READYSTATE_UNINITIALIZED;
  std::uint64_t navigation = 0;      // grows with every navigation; late results compare it
  std::uint64_t navigate_calls = 0;  // grows with every Navigate call (a newer one wins)
  std::shared_ptr<LoadRequest> load;
  bool document_shown = false;  // the running navigation reached NavigateComplete2
  // The travel log of a top browser: the pages shown, oldest first, and the one shown now.
  std::vector<TravelEntry> travel;
  int travel_index = -1;
  // How the running navigation moves in the log: to an entry (Back, Forward), staying (Refresh),
  // or on to a new entry that drops the entries after the shown one.
  enum class Move { kNew, kTravel, kStay } move = Move::kNew;
  int travel_target = -1;
  std::vector<WebBrowser*> frames_loading;
  int depth = 0;
  com::ComPtr<detail::BrowserServices> services;
  detail::ImagePrefetch images;

  // Pages shown elsewhere: who loads them (top browser only), the frame id of this browser's
  // page there (0 for the top, -1 when not remote or unknown), the title the remote side gave,
  // and whether the running navigation is one this browser asked the remote side for.
  std::shared_ptr<RemotePages> remote;
  int remote_frame = -1;
  std::string remote_title;
  bool remote_asked = false;
};

// Drives one browser's navigation and its events. A friend of WebBrowser.
class NavigationDriver {
 public:
  explicit NavigationDriver(WebBrowser& b) : b_(b), s_(*b.state_) {}

  // Fires `member` to this browser's sinks and then to each ancestor's.
  void Fire(com::DISPID member, std::vector<com::VARIANT> args);
  com::VARIANT Self() { return com::VARIANT(static_cast<com::IDispatch*>(&b_)); }
  // BeforeNavigate2; true when a sink cancelled.
  bool BeforeNavigate(const std::string& url);
  void FireWithUrl(com::DISPID member, const std::string& url);

  // Starts a navigation to `url` (BeforeNavigate2 has been fired): the running one ends, Busy,
  // DownloadBegin. `move` and `target`: what the page, once shown, does to the travel log;
  // `asked`: the remote side was asked for the page. Answers the navigation's number (it differs
  // from the browser's when a DownloadBegin sink started another one).
  std::uint64_t Start(const std::string& url, WebBrowser::State::Move move, int target, bool asked);
  // Starts loading `url`, which the page at `requester` asks for ("" for the program or the
  // user); BeforeNavigate2 has been fired.
  void Begin(const std::string& url, const std::string& requester = {},
             WebBrowser::State::Move move = WebBrowser::State::Move::kNew, int target = -1);
  void OnLoaded(std::uint64_t id, LoadResult r, dom::ParsedPage page);
  // NavigateComplete2, TitleChange and DownloadComplete of the shown document; false when a
  // sink started another navigation meanwhile.
  bool FireShown(std::uint64_t id);
  void RecordTravel(const std::string& url, const std::string& title);
  // Whether `url` is the document of this browser or of one of its ancestors: a page framed
  // inside itself would frame itself again, without end.
  bool ShownAboveOrHere(const std::string& url);
  // A child browser for each FRAME and IFRAME element of the shown document within the bounds,
  // blank until its page arrives, each listed as loading; answers each with the address its
  // element names (about:blank for a frame of a document shown above it).
  std::vector<std::pair<com::ComPtr<WebBrowser>, std::string>> MakeFrames();
  // Creates the frame browsers and navigates them. Each is loaded on behalf of this document,
  // which decides what it may reach. With `remote_frames` (the remote frame id of each FRAME
  // and IFRAME element) they wait for their pages from the remote side instead; a frame whose
  // id is not known is not waited for.
  void LoadFrames(std::uint64_t id, const std::vector<int>* remote_frames = nullptr);
  // The frame windows of the shown document, in frame order.
  void RefreshFrameWindows();
  // A frame finished (or will never load): the parent completes after its last frame.
  void FrameDone(WebBrowser* child);
  void Complete(std::uint64_t id);
  // Ends the running load and the frames' loads without events. `keep_frames` keeps the
  // frame browsers of a shown document (Stop); otherwise they are dropped with it.
  void CancelRunning(bool keep_frames);
  void DropFrames();
  // Stop: true when something was loading.
  bool Stop();
  // Puts `doc` in place as the shown document of the running navigation: the frames of the
  // document before go, the log records it (top browser), observers hear of it.
  void ShowDocument(std::shared_ptr<dom::Document> doc, const std::string& url);

  // --- Pages shown elsewhere (remote_navigation.cpp) --------------------------------------
  // Starts a navigation whose page the remote side brings, then asks `ask` of the RemotePages;
  // a failing ask stops the navigation again.
  void AskRemote(const std::string& url, WebBrowser::State::Move move, int target,
                 const std::function<void(RemotePages&)>& ask);
  // A page of this browser arrived (see WebBrowser::ShowRemotePage).
  void ShowRemote(RemotePage page);
  // Completes a shown page now: frames still waiting stop (those that show a page complete
  // with what they have), then this browser completes.
  void FinishRemote();
  // The browser below this one showing remote frame `frame`, or null.
  WebBrowser* FindRemoteFrame(int frame);

 private:
  WebBrowser& b_;
  WebBrowser::State& s_;
};

}  // namespace vt::browser
