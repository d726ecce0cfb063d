#pragma once
// The pieces of TabWindows shared by its two files.
#include <functional>
#include <optional>

#include "core/privatehost.h"
#include "platform/browser/url.h"
#include "platform/browser/web_browser.h"
#include "platform/text/utf8.h"
#include "shell/tab_windows.h"

namespace vt::shell {

// What a tab's browser object asks of the tab. Before the window has its tab (a window the system
// opened, announced with "open-tab"), only the first address counts: it is where the tab opens;
// a later one is followed once the tab is there. A first address of the private host is the
// system's own page: the window loads it itself (`local`), and the tab shows its mirror.
class TabWindows::Remote final : public browser::RemotePages {
 public:
  using Send = std::function<void(const nlohmann::json&)>;
  using Local = std::function<void(const std::string& url)>;
  Remote(int window, Send send, Local local = nullptr)
      : window_(window), send_(std::move(send)), local_(std::move(local)) {}

  void Navigate(const std::string& url) override {
    if (tab_) {
      send_({{"type", "tab-navigate"}, {"tab", *tab_}, {"url", url}});
    } else if (!announced_) {
      announced_ = url;
      send_({{"type", "open-tab"}, {"window", window_}, {"url", url}});
      if (local_ && IsPrivatePage(url)) local_(url);
    } else {
      later_ = url;
    }
  }
  void Stop() override {
    if (tab_) send_({{"type", "tab-stop"}, {"tab", *tab_}});
  }
  void Travel(int offset) override {
    if (tab_) send_({{"type", "tab-travel"}, {"tab", *tab_}, {"offset", offset}});
  }
  // The tab that shows the window from now on.
  void Adopted(std::int64_t tab) {
    tab_ = tab;
    if (later_ && later_ != announced_) Navigate(*later_);
    later_.reset();
  }
  bool Announced() const { return announced_.has_value(); }
  static bool IsPrivatePage(const std::string& url) {
    return text::AsciiLower(url).starts_with("http:") && browser::HostOf(url) == kPrivateHost;
  }

 private:
  int window_;
  Send send_;
  Local local_;
  std::optional<std::int64_t> tab_;
  std::optional<std::string> announced_, later_;
};

// One frame's page on its way to its window.
struct TabWindows::Incoming {
  TabKey tab;
  int frame = 0;
  int parent = -1;  // -1: the top frame
  std::string url, title;
  std::vector<int> frames;
  std::optional<dom::ParsedPage> page;
  std::string refusal;  // why the page shown is a notice instead of the tab's page
  nlohmann::json re;
  bool answer = true;  // page-shown once it is shown
  std::uint64_t navigation = 0, seq = 0;
};

struct TabWindows::Tab {
  TabKey key;  // the tab id is -1 while the window waits for its tab
  com::ComPtr<browser::WebBrowser> window;
  std::shared_ptr<Remote> remote;
  // Counts the tab's navigations: a page that was sent before the latest one began is dropped.
  std::uint64_t navigation = 0;
  std::map<int, std::uint64_t> latest;  // by frame: the page last received, which alone is shown
  std::map<int, Incoming> early;        // frame pages whose parent has not listed them yet
  std::string refusal;                  // the refusal the window's status line shows, "" when none
  bool filter_mode = false;
  std::string never_recorded;  // why nothing of the top page is kept ("": it is kept)
};

}  // namespace vt::shell
