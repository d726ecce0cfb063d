// The connections and the windows of the browser extension's tabs (see tab_windows.h); the pages
// of the tabs are in tab_pages.cpp.
#include <stdexcept>
#include <utility>

#include "platform/browser/network_threads.h"
#include "shell/bridge_protocol.h"
#include "shell/shell.h"
#include "shell/tab_windows_internal.h"

namespace vt::shell {
using nlohmann::json;

namespace {
std::runtime_error Refusal(const json& message, const std::string& why) {
  return std::runtime_error("Refused \"" + message.at("type").get<std::string>() + "\": " + why);
}
}  // namespace

TabWindows::TabWindows(Shell& shell, EventHub& hub, UiThread& ui, std::string version)
    : shell_(shell),
      ui_(ui),
      panel_(shell, hub, ui, std::move(version),
             [this](int connection, const json& message) {
               BridgeServer* server = server_;
               return server && server->Send(connection, message);
             }),
      handoff_(std::make_shared<browser::detail::UiHandOff>()) {
  browser::AddWindowListObserver(this);
  shell_.SetWindowOpening([this](browser::WebBrowser& window) { WindowOpening(window); });
}

TabWindows::~TabWindows() {
  Stop();
  shell_.SetWindowOpening(nullptr);
  browser::RemoveWindowListObserver(this);
}

void TabWindows::Stop() {
  panel_.Stop();
  handoff_->Close();
  std::vector<TabKey> keys;
  for (auto& [key, tab] : tabs_) keys.push_back(key);
  for (const TabKey& key : keys) CloseTab(key);
  std::vector<int> waiting;
  for (auto& [id, tab] : waiting_) waiting.push_back(id);
  for (int id : waiting) {
    auto it = waiting_.find(id);
    if (it == waiting_.end()) continue;
    com::ComPtr<browser::WebBrowser> window = it->second->window;
    waiting_.erase(it);
    window->Quit();
  }
}

bool TabWindows::SendTo(int connection, const json& message) {
  return server_ && server_->Send(connection, message);
}

json TabWindows::OnMessage(int connection, json message) {
  return Handle(connection, message, true);
}

json TabWindows::Handle(int connection, json& message, bool hold) {
  // Windows the system opens while it answers belong to this connection (see WindowOpening).
  const int outer = answering_;
  answering_ = connection;
  struct Restore {
    int& slot;
    int value;
    ~Restore() { slot = value; }
  } restore{answering_, outer};
  json answer = Dispatch(connection, message, hold);
  CheckFilterMode();
  ScheduleFilterCheck();
  return answer;
}

json TabWindows::Dispatch(int connection, json& message, bool hold) {
  panel_.Heard(connection);
  const std::string type = message.at("type").get<std::string>();
  if (hold && (type.starts_with("tab-") || type.starts_with("page"))) {
    auto held = held_.find({connection, message.at("tab").get<std::int64_t>()});
    if (held != held_.end()) {
      held->second.push_back(std::move(message));
      return nullptr;
    }
  }
  if (type == "tab-open") return OpenTab(connection, message);
  if (type == "tab-navigating") {
    Navigating(connection, message);
    return nullptr;
  }
  if (type == "page") return ReceivePage(connection, message);
  if (type == "page-input") return PageInput(connection, message);
  if (type == "tab-closed") {
    CloseTab({connection, message.at("tab").get<std::int64_t>()});
    return nullptr;
  }
  return panel_.Answer(connection, message);
}

void TabWindows::OnClosed(int connection) {
  panel_.Closed(connection);
  std::erase_if(held_, [connection](const auto& held) { return held.first.first == connection; });
  std::vector<TabKey> keys;
  for (auto& [key, tab] : tabs_)
    if (key.first == connection) keys.push_back(key);
  for (const TabKey& key : keys) CloseTab(key);
  std::vector<com::ComPtr<browser::WebBrowser>> waiting;
  for (auto& [id, tab] : waiting_)
    if (tab->key.first == connection) waiting.push_back(tab->window);
  for (auto& window : waiting) window->Quit();  // OnWindowClosed forgets them
}

TabWindows::Tab& TabWindows::TabOf(int connection, const json& message) {
  const auto id = message.at("tab").get<std::int64_t>();
  auto it = tabs_.find({connection, id});
  if (it == tabs_.end()) throw Refusal(message, "no window shows tab " + std::to_string(id));
  return *it->second;
}

json TabWindows::OpenTab(int connection, const json& message) {
  const auto id = message.at("tab").get<std::int64_t>();
  const TabKey key{connection, id};
  std::unique_ptr<Tab> tab;
  bool created = false;
  if (auto asked = message.find("window"); asked != message.end()) {
    // A window the system opened for this connection takes its tab.
    auto it = waiting_.find(asked->get<int>());
    if (it == waiting_.end() || it->second->key.first != connection)
      throw Refusal(message, "window " + asked->dump() + " does not wait for a tab");
    tab = std::move(it->second);
    waiting_.erase(it);
    if (tabs_.count(key)) CloseTab(key);  // the tab showed another window before
  } else if (auto it = tabs_.find(key); it != tabs_.end()) {
    tab = nullptr;  // said again (the extension started over): the same window answers
  } else {
    tab = std::make_unique<Tab>();
    tab->key = key;
    held_[key];
    created = true;
    making_ = tab.get();  // made remote as it opens (WindowOpening)
    com::ComPtr<browser::WebBrowser> made = browser::CreateBrowserWindow();
    making_ = nullptr;
    if (!tab->remote) {  // no shell heard of it: made remote now
      tab->window = made;
      tab->remote = MakeRemote(connection, *made);
    }
    const int window = tab->window->Id();
    if (ShellWindow* w = shell_.FindWindow(window)) w->SetMaximized(true);
    tab->window->SetWidth(browser::Screen::Width());
    tab->window->SetHeight(browser::Screen::Height());
    tab->window->SetVisible(true);
  }
  if (tab) {
    tab->key = key;
    tab->window->AddObserver(this);
    tab->remote->Adopted(id);
    tabs_[key] = std::move(tab);
  }
  if (created) {
    // After this answer: what the tab sent while its window was made follows it.
    std::weak_ptr<bool> alive = alive_;
    ui_.Post([this, alive, key] {
      if (!alive.expired()) ReplayHeld(key);
    });
  }
  browser::WebBrowser& window = *tabs_.at(key)->window;
  return {{"type", "tab-window"}, {"tab", id}, {"window", window.Id()}, {"browser", window.Id()}};
}

void TabWindows::ReplayHeld(const TabKey& key) {
  for (;;) {
    auto held = held_.find(key);
    if (held == held_.end()) return;
    if (held->second.empty()) {
      held_.erase(held);
      return;
    }
    json message = std::move(held->second.front());
    held->second.pop_front();
    const json re = message.value("re", json());
    json answer;
    try {
      // The tab stays held while it runs, so that nothing overtakes the messages after it.
      answer = Handle(key.first, message, false);
    } catch (const std::exception& e) {
      answer = bridge::ErrorMessage(e.what());
    }
    answer = bridge::Answering(std::move(answer), re);
    if (!answer.is_null()) SendTo(key.first, answer);
  }
}

void TabWindows::CloseTab(const TabKey& key) {
  auto it = tabs_.find(key);
  if (it == tabs_.end()) return;
  com::ComPtr<browser::WebBrowser> window = it->second->window;
  Forget(*window);
  tabs_.erase(it);
  window->Quit();
}

// Stops hearing of `window` and its documents.
void TabWindows::Forget(browser::WebBrowser& window) {
  window.RemoveObserver(this);
  for (auto it = watches_.begin(); it != watches_.end();) {
    browser::WebBrowser* b = browser::WebBrowser::FromId(it->first);
    if (b && b->TopLevel() != &window) {
      ++it;
      continue;
    }
    if (auto document = it->second.document.lock()) document->RemoveObserver(it->second.observer);
    it = watches_.erase(it);
  }
}

std::shared_ptr<TabWindows::Remote> TabWindows::MakeRemote(
    int connection, browser::WebBrowser& window, std::function<void(const std::string&)> local) {
  std::weak_ptr<bool> alive = alive_;
  auto remote = std::make_shared<Remote>(
      window.Id(),
      [this, alive, connection](const json& m) {
        if (!alive.expired()) SendTo(connection, m);
      },
      std::move(local));
  window.SetRemote(remote);
  return remote;
}

void TabWindows::WindowOpening(browser::WebBrowser& window) {
  if (Tab* tab = making_) {
    making_ = nullptr;  // the next window is not this tab's
    tab->window = com::ComPtr<browser::WebBrowser>(&window);
    tab->remote = MakeRemote(tab->key.first, window);
    return;
  }
  if (answering_ == 0) return;
  // Opened by a command of the band in the user's browser: the window becomes a tab there, and
  // nothing of it loads here.
  auto tab = std::make_unique<Tab>();
  tab->key = {answering_, -1};
  tab->window = com::ComPtr<browser::WebBrowser>(&window);
  std::weak_ptr<bool> alive = alive_;
  const int id = window.Id();
  tab->remote = MakeRemote(answering_, window, [this, alive, id](const std::string& url) {
    // Not while the window's own Navigate runs: the remote it calls goes with the window's tab.
    ui_.Post([this, alive, id, url] {
      if (!alive.expired()) LoadLocally(id, url);
    });
  });
  waiting_[id] = std::move(tab);
}

void TabWindows::LoadLocally(int window, const std::string& url) {
  auto it = waiting_.find(window);
  if (it == waiting_.end()) return;
  // The system's own page loads in the process, which serves and mirrors it; the extension's tab
  // shows that mirror, so the window waits for no tab of its own.
  com::ComPtr<browser::WebBrowser> browser = it->second->window;
  waiting_.erase(it);
  browser->SetRemote(nullptr);
  browser->Navigate(url);
}

void TabWindows::OnWindowClosed(browser::WebBrowser& window) {
  waiting_.erase(window.Id());
  for (auto it = tabs_.begin(); it != tabs_.end(); ++it) {
    if (it->second->window.get() != &window) continue;
    Forget(window);
    tabs_.erase(it);
    return;
  }
}

}  // namespace vt::shell
