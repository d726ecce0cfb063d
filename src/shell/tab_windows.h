#pragma once
// The running process's side of the browser extension: each tab of the user's browser is a
// browser window of this process (kind "tab") whose browser object is remote. The tab hands over
// its pages as trees, which become the window's documents (frames included); what the band asks
// of the browser object (Navigate, Stop, Back ...) goes to the tab; what the system changes in
// the attributes of a tab's document (marks, outlines, borders) goes back to the live page as a
// "patch"; the page's own input (mouse, clicks, selection, menu) is dispatched as the display's
// is. A window the system opens while it answers a connection becomes a tab of that browser
// ("open-tab"). The side panel's band is answered by BridgePanel.
//
// Tab ids are the browser's and belong to one connection: two browsers never share a window, and
// a connection reaches only its own tabs. When a connection ends, its windows close.
//
// Everything here runs on the UI thread; big trees are built on the parse pool.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/browser/windows.h"
#include "platform/dom/document.h"
#include "shell/bridge_panel.h"
#include "shell/bridge_server.h"

namespace vt::browser::detail {
class UiHandOff;
}

namespace vt::shell {

class Shell;

class TabWindows final : public BridgeHandler,
                         public browser::WindowListObserver,
                         public browser::BrowserObserver {
 public:
  TabWindows(Shell& shell, EventHub& hub, UiThread& ui, std::string version);
  ~TabWindows() override;
  TabWindows(const TabWindows&) = delete;
  TabWindows& operator=(const TabWindows&) = delete;

  // The server that carries the messages (it must outlive this object or be detached with null).
  void Attach(BridgeServer* server) { server_ = server; }
  // Closes every tab window and ends the event streams. Idempotent.
  void Stop();

  // How long the top page of a tab waits for the pages of its frames before it completes.
  static constexpr int kFramesWaitMs = 3000;
  // Trees longer than this (items of the list: about 2,000 elements with their texts and
  // attributes) are built off the UI thread.
  static constexpr std::size_t kBuildHereItems = 16000;
  // How often the tabs are looked at for the band's click sinks (filter mode) while tabs are open.
  static constexpr int kFilterCheckMs = 200;

  // BridgeHandler
  nlohmann::json OnMessage(int connection, nlohmann::json message) override;
  void OnClosed(int connection) override;
  // browser::WindowListObserver
  void OnWindowClosed(browser::WebBrowser& window) override;
  // browser::BrowserObserver (of the tab windows)
  void OnDocumentChanged(browser::WebBrowser& browser) override;

 private:
  using TabKey = std::pair<int, std::int64_t>;  // connection, the browser's tab id
  class Remote;
  struct Tab;
  struct Incoming;
  // A document of a tab whose attribute changes go back to the page.
  struct Watch {
    std::weak_ptr<dom::Document> document;
    int observer = 0;
    TabKey tab;
  };

  // `held`: a message of a tab whose window is being made waits (see held_).
  nlohmann::json Handle(int connection, nlohmann::json& message, bool hold);
  nlohmann::json Dispatch(int connection, nlohmann::json& message, bool hold);
  void ReplayHeld(const TabKey& key);
  bool SendTo(int connection, const nlohmann::json& message);
  Tab& TabOf(int connection, const nlohmann::json& message);
  nlohmann::json OpenTab(int connection, const nlohmann::json& message);
  // A window opens (before anyone shows it): a tab's own, or one the system opens for a tab.
  void WindowOpening(browser::WebBrowser& window);
  // `local`: where a window opened on a page of the private host loads it itself.
  std::shared_ptr<Remote> MakeRemote(int connection, browser::WebBrowser& window,
                                     std::function<void(const std::string&)> local = nullptr);
  // The waiting window `window` stops being remote and loads `url` here.
  void LoadLocally(int window, const std::string& url);
  void Adopt(Tab& tab, std::int64_t tab_id);
  void Navigating(int connection, const nlohmann::json& message);
  nlohmann::json ReceivePage(int connection, nlohmann::json& message);
  void Build(Incoming incoming, nlohmann::json tree);
  // The page of `tree` into `incoming`, or a notice saying why it was refused. Any thread.
  static void BuildInto(Incoming& incoming, const nlohmann::json& tree);
  void Show(Incoming incoming);
  void ShowEarlyFrames(const TabKey& key);
  void Answer(const Incoming& incoming, browser::WebBrowser& shown);
  nlohmann::json PageInput(int connection, const nlohmann::json& message);
  void CloseTab(const TabKey& key);
  void Forget(browser::WebBrowser& window);
  void WatchDocument(browser::WebBrowser& browser, const TabKey& key);
  void Patch(int browser_id, const dom::Change& change);
  void CheckFilterMode();
  void ScheduleFilterCheck();

  Shell& shell_;
  UiThread& ui_;
  BridgePanel panel_;
  BridgeServer* server_ = nullptr;
  std::map<TabKey, std::unique_ptr<Tab>> tabs_;
  // Windows opened for a connection (open-tab sent) that wait for the tab that shows them.
  std::map<int, std::unique_ptr<Tab>> waiting_;
  std::map<int, Watch> watches_;  // by browser id: the tab documents whose changes are patched
  // Making a window lets the loop run (its band starts): messages of that tab that arrive
  // meanwhile wait here, in order, until the window is there.
  std::map<TabKey, std::deque<nlohmann::json>> held_;
  int answering_ = 0;      // the connection whose message is being handled, 0 for none
  Tab* making_ = nullptr;  // the tab whose window is being made
  bool filter_check_scheduled_ = false;
  std::uint64_t next_seq_ = 0;
  std::shared_ptr<browser::detail::UiHandOff>
      handoff_;  // the way back of the trees built elsewhere
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt::shell
