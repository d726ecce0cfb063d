// The pages of the browser extension's tabs: trees to documents, the page's input, and the
// system's changes back to the page (see tab_windows.h).
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/browser/network_threads.h"
#include "platform/dom/handed_tree.h"
#include "platform/widgets/containers.h"
#include "shell/mirror.h"
#include "shell/shell.h"
#include "shell/tab_windows_internal.h"
#include "storage/Privacy.h"

namespace vt::shell {
using nlohmann::json;

namespace {

constexpr std::size_t kMaxEarlyFrames = 64;

// A small page that says `sentence` in place of the tab's page.
dom::ParsedPage Notice(const std::string& title, const std::string& sentence) {
  json tree = json::parse(R"([1,"html","",0, 1,"head","",0, 1,"title","",0, 0, 0,
                               1,"body","",0, 1,"p","",0, 0, 0, 0])");
  tree.insert(tree.begin() + 12, title);  // the title's text
  tree.insert(tree.end() - 3, sentence);  // the paragraph's
  return dom::ParsedPageFromTree(tree);
}

// The browser of `top`'s tree that shows remote frame `frame`, or null.
browser::WebBrowser* FrameBrowser(browser::WebBrowser& top, int frame) {
  std::vector<browser::WebBrowser*> stack{&top};
  while (!stack.empty()) {
    browser::WebBrowser* b = stack.back();
    stack.pop_back();
    if (b->RemoteFrameId() == frame) return b;
    for (const auto& child : b->Frames()) stack.push_back(child.get());
  }
  return nullptr;
}

// The band's filter button, by the name the display knows it by.
constexpr const char* kFilterButton = "sb_Filter";

// Whether the band of `window` is in filter mode: then the page's clicks and menu are the band's.
bool InFilterMode(ShellWindow* window) {
  if (!window || !window->BarOpen() || window->BarHidden() || !window->BarForm()) return false;
  auto* button = dynamic_cast<widgets::ToolButton*>(window->BarForm()->FindChild(kFilterButton));
  return button && button->Down();
}

}  // namespace

void TabWindows::BuildInto(Incoming& incoming, const json& tree) {
  try {
    incoming.page = dom::ParsedPageFromTree(tree);
  } catch (const dom::HandedTreeError& e) {
    incoming.refusal = e.what();
    incoming.page = Notice(incoming.title, incoming.refusal);
  }
}

void TabWindows::Navigating(int connection, const json& message) {
  Tab& tab = TabOf(connection, message);
  ++tab.navigation;
  tab.early.clear();
  tab.never_recorded.clear();
  const std::int64_t id = tab.key.second;
  const com::ComPtr<browser::WebBrowser> window = tab.window;  // its sinks may close the tab
  if (!window->RemoteNavigating(message.at("url").get<std::string>()))
    SendTo(connection, {{"type", "tab-stop"}, {"tab", id}});
}

json TabWindows::ReceivePage(int connection, json& message) {
  Tab& tab = TabOf(connection, message);
  Incoming in;
  in.tab = tab.key;
  in.frame = message.at("frame").get<int>();
  in.parent = message.at("parentFrame").get<int>();
  in.url = message.at("url").get<std::string>();
  in.title = message.value("title", std::string());
  if (auto frames = message.find("frames"); frames != message.end())
    in.frames = frames->get<std::vector<int>>();
  in.re = message.value("re", json());
  in.navigation = tab.navigation;
  in.seq = ++next_seq_;
  tab.latest[in.frame] = in.seq;
  // Nothing is kept of a page whose host is never recorded, nor of the frames of such a page:
  // the window shows a notice, the tab hears why.
  const bool top = in.parent < 0;
  const bool own = NeverRecorded(in.url);
  std::string never =
      own   ? SiteHost(in.url) + " is never recorded: Vellumtrace keeps nothing of its pages"
      : top ? std::string()
            : tab.never_recorded;
  if (top) {
    tab.never_recorded = never;
    if (!never.empty()) tab.early.clear();
  }
  if (!never.empty()) {
    json refused = {
        {"type", "page-refused"}, {"tab", tab.key.second}, {"frame", in.frame}, {"message", never}};
    if (own) {
      in.refusal = never;
      in.frames.clear();
      in.answer = false;
      in.page = Notice(in.title, never);
      Show(std::move(in));
    }
    return refused;
  }
  if (auto refused = message.find("refused"); refused != message.end()) {
    in.refusal = refused->get<std::string>();
    in.page = Notice(in.title, in.refusal);
    Show(std::move(in));
    return nullptr;
  }
  Build(std::move(in), std::move(message.at("tree")));
  return nullptr;
}

void TabWindows::Build(Incoming incoming, json tree) {
  if (!tree.is_array() || tree.size() <= kBuildHereItems) {
    BuildInto(incoming, tree);
    return Show(std::move(incoming));
  }
  // A big tree is built on the parse pool; the UI thread goes on meanwhile.
  struct Job {
    Incoming incoming;
    json tree;
  };
  auto job = std::make_shared<Job>(Job{std::move(incoming), std::move(tree)});
  std::weak_ptr<bool> alive = alive_;
  auto handoff = handoff_;
  const bool queued = browser::detail::RunDetached([this, alive, handoff, job] {
    BuildInto(job->incoming, job->tree);
    job->tree = nullptr;
    std::function<void()> show = [this, alive, job] {
      if (!alive.expired()) Show(std::move(job->incoming));
    };
    handoff->Post(show);
  });
  if (!queued) {
    BuildInto(job->incoming, job->tree);
    Show(std::move(job->incoming));
  }
}

void TabWindows::Show(Incoming in) {
  auto it = tabs_.find(in.tab);
  if (it == tabs_.end()) return;  // the tab closed meanwhile
  Tab& tab = *it->second;
  auto latest = tab.latest.find(in.frame);
  // A page that a newer one of its frame or a new navigation replaced is not shown.
  if (in.navigation != tab.navigation || latest == tab.latest.end() || latest->second != in.seq)
    return;
  // The window's events let the loop run, where the tab may close: the browsers are held, and
  // the tab is looked up again afterwards.
  const com::ComPtr<browser::WebBrowser> window = tab.window;
  com::ComPtr<browser::WebBrowser> shown;
  if (in.parent < 0) {
    shown = window;
    if (!in.frames.empty()) {
      // Frames that never send their page do not hold the top page's completion for ever.
      std::weak_ptr<bool> alive = alive_;
      ui_.PostAfter(kFramesWaitMs, [this, alive, key = in.tab, frame = in.frame, seq = in.seq] {
        if (alive.expired()) return;
        auto found = tabs_.find(key);
        if (found == tabs_.end() || found->second->latest[frame] != seq) return;
        found->second->early.clear();
        const com::ComPtr<browser::WebBrowser> top = found->second->window;
        top->FinishRemote();
      });
    }
    window->ShowRemotePage({in.url, in.title, std::move(*in.page), in.frames});
  } else {
    browser::WebBrowser* frame = FrameBrowser(*window, in.frame);
    if (!frame) {
      // Its parent has not listed it yet: kept until it does, or the top page completes.
      if (tab.early.size() >= kMaxEarlyFrames && !tab.early.count(in.frame))
        tab.early.erase(tab.early.begin());
      tab.early.insert_or_assign(in.frame, std::move(in));
      return;
    }
    shown = com::ComPtr<browser::WebBrowser>(frame);
    window->ShowRemoteFrame(in.frame, {in.url, in.title, std::move(*in.page), in.frames});
  }
  // A refusal stays in the status line until the tab shows a page of its own again.
  if (auto again = tabs_.find(in.tab); again != tabs_.end()) {
    std::string& said = again->second->refusal;
    if (!in.refusal.empty()) {
      said = in.refusal;
      window->SetStatusText(in.refusal);
    } else if (in.parent < 0 && !said.empty()) {
      if (window->StatusText() == said) window->SetStatusText("");
      said.clear();
    }
  }
  if (in.answer) Answer(in, *shown);
  ShowEarlyFrames(in.tab);
}

void TabWindows::ShowEarlyFrames(const TabKey& key) {
  for (;;) {
    auto it = tabs_.find(key);
    if (it == tabs_.end()) return;
    Tab& tab = *it->second;
    auto ready = std::find_if(tab.early.begin(), tab.early.end(), [&](const auto& early) {
      return FrameBrowser(*tab.window, early.first) != nullptr;
    });
    if (ready == tab.early.end()) return;
    Incoming in = std::move(ready->second);
    tab.early.erase(ready);
    Show(std::move(in));
  }
}

void TabWindows::Answer(const Incoming& in, browser::WebBrowser& shown) {
  json answer = {{"type", "page-shown"},
                 {"tab", in.tab.second},
                 {"frame", in.frame},
                 {"browser", shown.Id()},
                 {"rev", shell_.PageRevision(shown.Id())}};
  if (!in.re.is_null()) answer["re"] = in.re;
  SendTo(in.tab.first, answer);
}

json TabWindows::PageInput(int connection, const json& message) {
  Tab& tab = TabOf(connection, message);
  const json& input = message.at("input");
  const int id = input.at("browser").get<int>();
  // A content script names only the browser of its own frame of its own tab.
  browser::WebBrowser* b = browser::WebBrowser::FromId(id);
  if (!b || b->TopLevel() != tab.window.get() ||
      b->RemoteFrameId() != message.at("frame").get<int>())
    throw std::runtime_error("Refused \"page-input\": browser " + std::to_string(id) +
                             " does not show frame " + message.at("frame").dump() + " of tab " +
                             std::to_string(tab.key.second));
  return {{"type", "answer"}, {"answer", json::parse(shell_.HandleInput(input.dump()))}};
}

// ---- The system's changes back to the page ----

void TabWindows::OnDocumentChanged(browser::WebBrowser& browser) {
  browser::WebBrowser* top = browser.TopLevel();
  for (auto& [key, tab] : tabs_) {
    if (tab->window.get() != top) continue;
    WatchDocument(browser, key);
    return;
  }
}

void TabWindows::WatchDocument(browser::WebBrowser& b, const TabKey& key) {
  // Browsers of frames that went with their page are forgotten as the pages change.
  std::erase_if(watches_, [](const auto& entry) {
    return entry.second.document.expired() || !browser::WebBrowser::FromId(entry.first);
  });
  auto document = b.Document();
  Watch& watch = watches_[b.Id()];
  auto current = watch.document.lock();
  if (current == document) return;
  if (current) current->RemoveObserver(watch.observer);
  watch = Watch{document, 0, key};
  if (!document) return;
  std::weak_ptr<bool> alive = alive_;
  const int id = b.Id();
  watch.observer = document->AddObserver([this, alive, id](const dom::Change& change) {
    if (!alive.expired()) Patch(id, change);
  });
}

void TabWindows::Patch(int browser_id, const dom::Change& change) {
  // Only attributes go back: the page's elements are the page's own, and what the system adds to
  // or removes from a tab's tree (kChildren) stays in this process's copy. The live page is
  // handed over again once it changes itself.
  if (change.kind != dom::Change::Kind::kAttribute || !change.element) return;
  auto watch = watches_.find(browser_id);
  browser::WebBrowser* b = browser::WebBrowser::FromId(browser_id);
  if (watch == watches_.end() || !b) return;
  auto document = watch->second.document.lock();
  const int si = change.element->sourceIndex();
  if (!document || si < 0) return;
  json value = nullptr;
  if (change.element->hasAttribute(change.name)) {
    // As the mirror writes it, but a local file is never handed to a web page.
    MirrorOptions options;
    options.local_file = [](std::string_view) { return std::string(); };
    auto v = MirrorAttributeValue(*document, *change.element, change.name,
                                  change.element->getAttribute(change.name), options);
    if (!v) return;
    value = *v;
  }
  SendTo(watch->second.tab.first, {{"type", "patch"},
                                   {"tab", watch->second.tab.second},
                                   {"frame", b->RemoteFrameId()},
                                   {"si", si},
                                   {"name", change.name},
                                   {"value", value}});
}

// ---- Filter mode: the page's clicks and menu belong to the band while it is on ----

void TabWindows::ScheduleFilterCheck() {
  if (filter_check_scheduled_ || tabs_.empty()) return;
  filter_check_scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  // The band may change it from its own timer too, so this looks again while tabs are open.
  ui_.PostAfter(kFilterCheckMs, [this, alive] {
    if (alive.expired()) return;
    filter_check_scheduled_ = false;
    CheckFilterMode();
    ScheduleFilterCheck();
  });
}

void TabWindows::CheckFilterMode() {
  for (auto& [key, tab] : tabs_) {
    const bool on = InFilterMode(shell_.FindWindow(tab->window->Id()));
    if (on == tab->filter_mode) continue;
    tab->filter_mode = on;
    SendTo(key.first, {{"type", "filter-mode"}, {"tab", key.second}, {"on", on}});
  }
}

}  // namespace vt::shell
