/*
 * Tests the browser's frame tree, its fetch and parse worker threads, and its top-level windows.
 * The frame tests load pages from a local TestServer and check three things: the frames each
 * browser holds, the document's container and frames views of them, and the order of completion
 * events. Other tests check that self-framing and endlessly nesting pages stop within bounds on a
 * fixed number of threads, that Stop ends a load in progress, and that a throwing job ends alone.
 * The window tests check screen clamping, the window list and lookup by id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "browser_test_support.h"
#include "platform/browser/network_threads.h"
#include "platform/browser/url.h"
#include "platform/browser/windows.h"
#include "test_server.h"

namespace vt::browser {
namespace {
using testing::BrowserTest;
using testing::EventRecorder;
using testing::TestServer;

class FramesTest : public BrowserTest {};

// Asks the window's service provider for the browser service as IWebBrowser2. b stays empty unless
// the query fills it.
com::ComPtr<IWebBrowser2> BrowserOfWindow(const dom::Window& window) {
  com::ComPtr<IWebBrowser2> b;
  window.QueryService(com::SID_SWebBrowserApp, IWebBrowser2::kIid, b.put_void());
  return b;
}

TEST_F(FramesTest, FramesetLoadsBothFramesAndEveryViewAgrees) {
  TestServer s;
  s.server().Get("/", [](const httplib::Request&, httplib::Response& r) {
    // The frameset names one frame by a relative address and one by an absolute path. Main holds
    // an iframe of its own, so the root document, two frames and one nested frame make four
    // documents.
    r.set_content(
        "<html><head><title>Set</title></head><frameset rows='20%,*'>"
        "<frame name='top' src='top.html'><frame name='main' src='/main.html'></frameset></html>",
        "text/html");
  });
  s.server().Get("/top.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<title>Top</title><body>banner</body>", "text/html");
  });
  s.server().Get("/main.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<title>Main</title><body><iframe name='inner' src='top.html'></iframe></body>",
                  "text/html");
  });
  struct Shown : BrowserObserver {
    std::vector<WebBrowser*> browsers;
    // Records each browser whose document changed, in the order the top browser's observers hear
    // of them.
    void OnDocumentChanged(WebBrowser& b) override { browsers.push_back(&b); }
  } shown;
  auto b = WebBrowser::Create();
  b->AddObserver(&shown);
  EventRecorder rec(b.get());
  b->Navigate(s.Url("/"));
  ASSERT_TRUE(WaitIdle(b.get()));
  // The observer is removed while it is still alive on the stack, before b can call it again.
  b->RemoveObserver(&shown);
  auto doc = b->Document();
  // The top browser's observers hear of its page and of each frame's.
  ASSERT_EQ(shown.browsers.size(), 4u);
  EXPECT_EQ(shown.browsers[0], b.get());
  ASSERT_EQ(b->Frames().size(), 2u);
  // The first frame is the one named "top". Only that name is shared with the HTML, not the
  // browser that is the top level.
  WebBrowser* top = b->Frames()[0].get();
  WebBrowser* main = b->Frames()[1].get();
  EXPECT_EQ(top->FrameName(), "top");
  EXPECT_EQ(main->FrameName(), "main");
  EXPECT_EQ(top->LocationURL(), s.Url("/top.html"));
  EXPECT_EQ(main->LocationName(), "Main");
  EXPECT_EQ(top->Parent(), b.get());
  ASSERT_EQ(main->Frames().size(), 1u);
  // The nested iframe reports the root browser as its top level, not its parent frame.
  EXPECT_EQ(main->Frames()[0]->TopLevel(), b.get());

  // The container enumerates the frames' browsers in frame order.
  auto& objects = doc->ContainerObjects();
  ASSERT_EQ(objects.size(), 2u);
  // Each container object is the frame's browser itself, in frame order.
  EXPECT_EQ(objects[0].As<IWebBrowser2>().get(), static_cast<IWebBrowser2*>(top));
  EXPECT_EQ(objects[1].As<IWebBrowser2>().get(), static_cast<IWebBrowser2*>(main));
  // The frames collection holds the same frames' windows, by name and document.
  auto& frames = doc->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->name(), "top");
  EXPECT_EQ(frames[1]->name(), "main");
  // The frames collection holds windows, and each window's document is the one its frame's browser
  // shows.
  EXPECT_EQ(frames[1]->document(), main->Document());
  // Each document's window answers the browser that hosts it.
  EXPECT_EQ(BrowserOfWindow(*doc->parentWindow()).get(), static_cast<IWebBrowser2*>(b.get()));
  EXPECT_EQ(BrowserOfWindow(*frames[1]).get(), static_cast<IWebBrowser2*>(main));

  // Frames complete first (the nested one before its parent), the top document last.
  auto done = rec.Completions();
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done.back().browser, static_cast<IWebBrowser2*>(b.get()));
  EXPECT_EQ(done.back().url, s.Url("/"));
  std::vector<IWebBrowser2*> order;
  for (auto& e : done) order.push_back(e.browser);
  // The index of a browser in the completion order, used to compare two completions.
  auto pos = [&](IWebBrowser2* x) {
    return std::find(order.begin(), order.end(), x) - order.begin();
  };
  EXPECT_LT(pos(main->Frames()[0].get()), pos(main));
  EXPECT_LT(pos(top), pos(b.get()));
  // The frames' navigations were announced to the top browser's sinks.
  EXPECT_EQ(rec.Count(com::DISPID_BEFORENAVIGATE2), 4);
}

// Threads of this process now.
// The threads of the fetch and parse pools now running (other threads of the process, such as
// the test server's, come and go on their own).
size_t ThreadCount() {
  // Reads each thread's name from /proc/self/task/<id>/comm (Linux only) and counts those that
  // carry the pool threads' names.
  size_t n = 0;
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == detail::kFetchThreadName || name == detail::kParseThreadName) ++n;
  }
  return n;
}

// Counts every frame under b at any depth: each frame counts as 1 plus the frames below it.
size_t FramesBelow(const WebBrowser& b) {
  size_t n = 0;
  for (auto& f : b.Frames()) n += 1 + FramesBelow(*f);
  return n;
}

TEST_F(FramesTest, FrameBombsEndWithinBoundsOnAFewThreads) {
  TestServer s;
  std::atomic<int> hits{0};
  // Eight frames of the page itself; and eight frames of ever new addresses, nested.
  s.server().Get("/self.html", [&](const httplib::Request&, httplib::Response& r) {
    // Counts fetches of the self-framing page. Its eight iframes differ only by fragment.
    ++hits;
    std::string page = "<title>Self</title>";
    for (int i = 0; i < 8; ++i)
      page += "<iframe src='self.html#" + std::to_string(i) + "'></iframe>";
    r.set_content(page, "text/html");
  });
  std::atomic<int> fresh{0};
  s.server().Get("/fresh", [&](const httplib::Request&, httplib::Response& r) {
    // Every request gets a new number, so each frame points at an address never seen before and
    // the nesting has no natural end.
    const int n = ++fresh;
    std::string page = "<title>Fresh</title>";
    for (int i = 0; i < 8; ++i)
      page +=
          "<iframe src='/fresh?n=" + std::to_string(n) + "-" + std::to_string(i) + "'></iframe>";
    r.set_content(page, "text/html");
  });
  // most starts at the present count. Each pump of watch samples the thread count again while
  // waiting up to 60 seconds for b to go idle.
  size_t most = ThreadCount();
  auto watch = [&](WebBrowser* b) {
    return loop_.PumpUntil(
        [&] {
          most = std::max(most, ThreadCount());
          return !b->Busy();
        },
        std::chrono::seconds(60));
  };

  auto b = WebBrowser::Create();
  b->Navigate(s.Url("/self.html"));
  ASSERT_TRUE(watch(b.get()));
  // The page is never framed inside itself: its frames stay blank and load nothing.
  EXPECT_EQ(hits.load(), 1);
  ASSERT_EQ(b->Frames().size(), 8u);
  for (auto& f : b->Frames()) {
    EXPECT_EQ(f->LocationURL(), "about:blank");
    EXPECT_TRUE(f->Frames().empty());
  }

  b->Navigate(s.Url("/fresh"));
  ASSERT_TRUE(watch(b.get()));
  // The page holds 256 frames in all, each loaded once, and no more.
  EXPECT_EQ(FramesBelow(*b), 256u);
  // One fetch for the page, plus one for each of the 256 frames.
  EXPECT_EQ(fresh.load(), 1 + 256);
  EXPECT_GT(most, 0u);
  // The pool threads never outnumber the two pools' sizes together.
  EXPECT_LE(most, detail::kNetworkThreads + detail::kParseThreads);
  EXPECT_EQ(b->LocationName(), "Fresh");
}

TEST_F(FramesTest, StopWhileFramesLoadCompletesTheShownPage) {
  TestServer s;
  s.server().Get("/set.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<frameset><frame name='slow' src='slow.html'></frameset>", "text/html");
  });
  s.server().Get("/slow.html", [](const httplib::Request&, httplib::Response& r) {
    // The slow frame keeps the load going long enough for Stop to land in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    r.set_content("late", "text/html");
  });
  auto b = WebBrowser::Create();
  EventRecorder rec(b.get());
  b->Navigate(s.Url("/set.html"));
  // Wait until the frame exists but before its page arrives.
  ASSERT_TRUE(WaitFor([&] { return b->Frames().size() == 1; }));
  EXPECT_TRUE(b->Busy());
  b->Stop();
  EXPECT_FALSE(b->Busy());
  EXPECT_FALSE(b->Frames()[0]->Busy());
  // Stop sends a single completion, for the top page. The frame's fetch never finishes.
  ASSERT_EQ(rec.Completions().size(), 1u);
  EXPECT_EQ(rec.Completions()[0].browser, static_cast<IWebBrowser2*>(b.get()));
  // The frame never got an address, since its page was never loaded.
  EXPECT_EQ(b->Frames()[0]->LocationURL(), "");
}

TEST(NetworkThreads, WorkThatThrowsEndsAloneAndTheQueueGoesOn) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> done{0};
  // Each of the 40 rounds posts one job to the network pool and one detached job. Odd rounds
  // throw, 20 of each kind; even rounds count. That gives 20 plus 20, so 40 if every job that does
  // not throw still runs.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(detail::RunOnNetworkThread(cancel, [&done, i] {
      if (i % 2)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++done;
    }));
    ASSERT_TRUE(detail::RunDetached([&done, i] {
      if (i % 2) throw std::runtime_error("parse failed");
      ++done;
    }));
  }
  // Polls in 1 ms steps, about 5 seconds at most.
  for (int waited = 0; done.load() < 40 && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(done.load(), 40);
}

class WindowsTest : public BrowserTest {};

TEST_F(WindowsTest, NewWindowsArePlacedOnTheScreenAndListed) {
  struct Watcher : WindowListObserver {
    std::vector<WebBrowser*> opened, closed;
    void OnWindowOpened(WebBrowser& w) override { opened.push_back(&w); }
    void OnWindowClosed(WebBrowser& w) override { closed.push_back(&w); }
  } watcher;
  AddWindowListObserver(&watcher);
  // The screen starts at 1024 by 768.
  EXPECT_EQ(Screen::Width(), 1024);
  EXPECT_EQ(Screen::Height(), 768);
  auto w = CreateBrowserWindow();
  ASSERT_EQ(watcher.opened, std::vector<WebBrowser*>{w.get()});
  EXPECT_TRUE(w->IsTopLevelWindow());
  // A new window starts hidden and without an address.
  EXPECT_FALSE(w->Visible());
  EXPECT_EQ(w->LocationURL(), "");
  w->SetWidth(700);
  w->SetHeight(465);
  EXPECT_EQ(w->Width(), 700);
  EXPECT_EQ(w->Height(), 465);
  w->SetLeft(162);
  w->SetTop(152);
  w->SetVisible(true);
  EXPECT_EQ(w->Left(), 162);
  EXPECT_EQ(w->Top(), 152);
  EXPECT_TRUE(w->Visible());
  // A window never grows past the screen.
  Screen::SetSize(640, 480);
  w->SetWidth(700);
  // On a 640 by 480 screen, a width of 700 is cut to 640 and a negative height becomes 100.
  w->SetHeight(-5);
  EXPECT_EQ(w->Width(), 640);
  EXPECT_EQ(w->Height(), 100);
  // The default screen size is restored so later tests start from the same screen.
  Screen::SetSize(1024, 768);

  EXPECT_EQ(BrowserWindows().size(), 1u);
  EventRecorder rec(w.get());
  EXPECT_EQ(w->Quit(), com::S_OK);
  // Quit fires exactly one event, DISPID_ONQUIT, and takes the window off the list.
  EXPECT_EQ(rec.Ids(), std::vector<com::DISPID>{com::DISPID_ONQUIT});
  EXPECT_EQ(watcher.closed, std::vector<WebBrowser*>{w.get()});
  EXPECT_TRUE(BrowserWindows().empty());
  // The watcher is unregistered before it leaves scope.
  RemoveWindowListObserver(&watcher);
}

TEST_F(WindowsTest, BrowsersAreFoundByIdWhileAlive) {
  auto a = WebBrowser::Create();
  auto b = WebBrowser::Create();
  EXPECT_NE(a->Id(), b->Id());
  EXPECT_NE(a->HWND(), b->HWND());
  EXPECT_EQ(WebBrowser::FromId(a->Id()), a.get());
  const int id = b->Id();
  // Once the test drops its reference, the id no longer finds the browser.
  b = nullptr;
  EXPECT_EQ(WebBrowser::FromId(id), nullptr);
}

}  // namespace
}  // namespace vt::browser
