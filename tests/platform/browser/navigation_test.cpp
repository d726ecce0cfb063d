/*
 * Drives WebBrowser through whole navigations against a local TestServer, files written by the
 * fixture and about:blank, checking the order of events an EventRecorder captures, the travel log,
 * error pages, the URL cache, and how Stop and a later Navigate end a running load. Each test
 * creates its browser with WebBrowser::Create, starts a navigation, and then runs the fixture's
 * loop_ through WaitIdle, WaitFor or PumpUntil, because only the first events are raised inside
 * Navigate and the rest, with the finished document, arrive as the UI loop runs. The session
 * limits are process-wide, so the test that narrows them saves and restores them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "browser_test_support.h"
#include "platform/browser/document_loader.h"
#include "platform/browser/session.h"
#include "platform/browser/url.h"
#include "platform/browser/url_cache.h"
#include "test_server.h"

namespace vt::browser {
namespace {
using testing::BrowserTest;
using testing::EventRecorder;
using testing::RefusingPort;
using testing::TestServer;

// Adds nothing to BrowserTest; it only gives these tests their own suite name and fixture type.
class NavigationTest : public BrowserTest {};

TEST_F(NavigationTest, EventsArriveInOrderWithTheirParameters) {
  TestServer s;
  s.server().Get("/page", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<html><head><title>T\xC3\xA9st</title></head><body>hi</body></html>",
                  "text/html; charset=utf-8");
  });
  auto b = WebBrowser::Create();
  // A new browser has an empty location and no document, the state a cancelled navigation must
  // leave untouched later on.
  EXPECT_EQ(b->LocationURL(), "");
  EXPECT_EQ(b->Document(), nullptr);
  EventRecorder rec(b.get());
  const std::string url = s.Url("/page");
  // Navigate returns S_OK before anything is fetched; only the first two events have been raised
  // when it returns.
  ASSERT_EQ(b->Navigate(url), com::S_OK);
  // BeforeNavigate2 and DownloadBegin come at once; the page later.
  EXPECT_EQ(rec.Ids(), (std::vector<com::DISPID>{250, 106}));
  EXPECT_TRUE(b->Busy());
  // WaitIdle runs the loop until Busy clears; the four remaining events are raised during that
  // time, after the two already recorded.
  ASSERT_TRUE(WaitIdle(b.get()));
  EXPECT_EQ(rec.Ids(), (std::vector<com::DISPID>{250, 106, 252, 113, 104, 259}));
  for (auto& e : rec.events) {
    if (e.id == 250 || e.id == 252 || e.id == 259) {
      // The browser in each event is compared as an IWebBrowser2 pointer, so the events must name
      // the top-level object through that interface.
      EXPECT_EQ(e.browser, static_cast<IWebBrowser2*>(b.get()));
      EXPECT_EQ(e.url, url);
    }
  }
  EXPECT_EQ(b->LocationURL(), url);
  // The title's non-ASCII bytes, served as UTF-8, come back from LocationName unchanged.
  EXPECT_EQ(b->LocationName(), "T\xC3\xA9st");
  EXPECT_EQ(b->ReadyState(), READYSTATE_COMPLETE);
  ASSERT_NE(b->Document(), nullptr);
  EXPECT_EQ(b->Document()->URL(), url);
  EXPECT_EQ(b->Document()->body()->innerText(), "hi");
  // A load that succeeds leaves LoadError empty and records the HTTP status, unlike the error
  // pages checked further down.
  EXPECT_EQ(b->LoadError(), "");
  EXPECT_EQ(b->HttpStatus(), 200);
}

TEST_F(NavigationTest, BackAndForwardTravelTheLogWithTheEventsOfAnyNavigation) {
  TestServer s;
  for (const char* name : {"/a", "/b", "/c", "/d"}) {
    // The handler captures name by value, and name + 1 skips the slash, so "/a" serves the title
    // "Page a".
    s.server().Get(name, [name](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string("<title>Page ") + (name + 1) + "</title>", "text/html");
    });
  }
  auto b = WebBrowser::Create();
  // With an empty log, GoBack fails at once rather than starting a navigation.
  EXPECT_EQ(b->GoBack(), com::E_FAIL) << "nothing to go back to";
  auto visit = [&](const std::string& path) {
    EXPECT_EQ(b->Navigate(s.Url(path)), com::S_OK);
    // Waiting after each visit lets each page finish before the next starts, so the log gains
    // exactly one entry per visit.
    EXPECT_TRUE(WaitIdle(b.get()));
  };
  auto log = [&] {
    std::vector<std::string> titles;
    for (const auto& e : b->TravelLog()) titles.push_back(e.title);
    return titles;
  };
  visit("/a");
  visit("/b");
  visit("/c");
  ASSERT_EQ(log(), (std::vector<std::string>{"Page a", "Page b", "Page c"}));
  // TravelIndex counts from zero: three pages leave it at 2.
  EXPECT_EQ(b->TravelIndex(), 2);

  EventRecorder rec(b.get());
  ASSERT_EQ(b->GoBack(), com::S_OK);
  // GoBack only starts the navigation; the index still reads 2 until the page has been shown.
  EXPECT_EQ(b->TravelIndex(), 2) << "the log moves once the page is shown";
  ASSERT_TRUE(WaitIdle(b.get()));
  // Travelling raises the same six events as a fresh Navigate, and the first one names the target
  // address, /b.
  EXPECT_EQ(rec.Ids(), (std::vector<com::DISPID>{250, 106, 252, 113, 104, 259}));
  EXPECT_EQ(rec.events.front().url, s.Url("/b"));
  EXPECT_EQ(b->LocationURL(), s.Url("/b"));
  EXPECT_EQ(b->TravelIndex(), 1);
  // Travel(-1) steps back like GoBack: from index 1 it reaches index 0, Page a, after which GoBack
  // has nothing left.
  ASSERT_EQ(b->Travel(-1), com::S_OK);
  ASSERT_TRUE(WaitIdle(b.get()));
  EXPECT_EQ(b->LocationName(), "Page a");
  EXPECT_EQ(b->GoBack(), com::E_FAIL);
  ASSERT_EQ(b->GoForward(), com::S_OK);
  ASSERT_TRUE(WaitIdle(b.get()));
  EXPECT_EQ(b->LocationName(), "Page b");
  // Refresh reloads the current entry in place, so the log keeps three pages and the index stays
  // at 1.
  b->Refresh();
  ASSERT_TRUE(WaitIdle(b.get()));
  EXPECT_EQ(log().size(), 3u) << "Refresh adds no page";
  EXPECT_EQ(b->TravelIndex(), 1);

  // A page cancelled in BeforeNavigate2 leaves the log where it was.
  rec.on_before_navigate = [](const testing::Event&, com::DISPPARAMS* p) {
    // Setting the by-reference boolean cancels; GoForward still returns S_OK, but the index is
    // unchanged once the loop has run.
    com::GetArg(p, 6)->SetBoolRef(true);
  };
  EXPECT_EQ(b->GoForward(), com::S_OK);
  loop_.ProcessMessages();
  EXPECT_EQ(b->TravelIndex(), 1);
  // The hook is removed so that the next visit is not cancelled too.
  rec.on_before_navigate = nullptr;
  // A new page from the middle drops the pages after it.
  visit("/d");
  // From index 1, a new page drops Page c and is appended after Page b, leaving nothing to go
  // forward to.
  EXPECT_EQ(log(), (std::vector<std::string>{"Page a", "Page b", "Page d"}));
  EXPECT_EQ(b->GoForward(), com::E_FAIL);
}

TEST_F(NavigationTest, BeforeNavigate2ArgumentsAreLaidOutAsWindowsPassesThem) {
  auto b = WebBrowser::Create();
  EventRecorder rec(b.get());
  bool checked = false;
  rec.on_before_navigate = [&](const testing::Event&, com::DISPPARAMS* p) {
    // IDispatch passes arguments in reverse order, so rgvarg[0] is the last parameter and
    // rgvarg[6] the first; if the count is wrong the ASSERT leaves only the lambda, and checked
    // stays false for the test to catch.
    ASSERT_EQ(p->cArgs(), 7u);
    EXPECT_EQ(p->rgvarg[0].vt(), com::VT_BYREF | com::VT_BOOL);     // Cancel
    EXPECT_EQ(p->rgvarg[5].vt(), com::VT_BYREF | com::VT_VARIANT);  // URL
    EXPECT_EQ(p->rgvarg[5].GetString(), "about:blank");
    EXPECT_EQ(p->rgvarg[6].vt(), com::VT_DISPATCH);  // pDisp
    EXPECT_EQ(p->rgvarg[4].GetInt32(), 0);           // Flags
    checked = true;
  };
  // about:blank needs no server, so the hook's checks use a fixed address.
  b->Navigate("about:blank");
  ASSERT_TRUE(WaitIdle(b.get()));
  EXPECT_TRUE(checked);
  EXPECT_EQ(b->LocationURL(), "about:blank");
  ASSERT_NE(b->Document(), nullptr);
  // about:blank still yields a document with a body.
  EXPECT_NE(b->Document()->body(), nullptr);
}

TEST_F(NavigationTest, CancelInBeforeNavigate2StopsTheNavigation) {
  auto b = WebBrowser::Create();
  EventRecorder rec(b.get());
  rec.on_before_navigate = [](const testing::Event&, com::DISPPARAMS* p) {
    com::GetArg(p, 6)->SetBoolRef(true);
  };
  EXPECT_EQ(b->Navigate("about:blank"), com::S_OK);
  // The hook runs inside Navigate, so the cancelled navigation is over by the time Navigate
  // returns and Busy is already false.
  EXPECT_FALSE(b->Busy());
  // Two passes of the loop give any queued follow-up event the chance to appear; none must.
  loop_.ProcessMessages();
  loop_.ProcessMessages();
  EXPECT_EQ(rec.Ids(), (std::vector<com::DISPID>{250}));
  EXPECT_EQ(b->LocationURL(), "");
  EXPECT_EQ(b->Document(), nullptr);
  // Script addresses are not navigations at all.
  EXPECT_EQ(b->Navigate("javascript:alert(1)"), com::S_OK);
  EXPECT_EQ(rec.events.size(), 1u);
  // An empty address is rejected outright with E_INVALIDARG.
  EXPECT_EQ(b->Navigate(""), com::E_INVALIDARG);
}

TEST_F(NavigationTest, FailuresShowAnErrorPageAndStillComplete) {
  TestServer s;
  s.server().Get("/gone", [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    r.set_content("nope", "text/plain");
  });
  s.server().Get("/big", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(5000, 'x'), "text/html");
  });
  // RefusingPort supplies an address whose connections are refused, giving the refused-connection
  // case.
  RefusingPort closed;
  auto& limits = InternetSession::Process().Limits();
  const auto saved = limits;
  // 1000 bytes is below the 5000 that /big serves, so that case fails with a message naming the
  // limit.
  limits.max_bytes = 1000;
  struct Case {
    std::string url, reason;
  } cases[] = {
      {s.Url("/gone"), "The server answered 404 Not Found."},
      {closed.Url("/x"), "The server refused the connection."},
      {s.Url("/big"), "The page is larger than 1000 bytes."},
      {FileUrlFromPath((dir_ / "missing.html").string()),
       "The file could not be found: " + (dir_ / "missing.html").string()},
  };
  for (auto& c : cases) {
    // A fresh browser and recorder per case keep each case's DocumentComplete count separate.
    auto b = WebBrowser::Create();
    EventRecorder rec(b.get());
    b->Navigate(c.url);
    ASSERT_TRUE(WaitIdle(b.get())) << c.url;
    // Every failure still ends with exactly one DocumentComplete, keeps the requested address, and
    // puts the LoadError text into the error page's body.
    EXPECT_EQ(rec.Count(com::DISPID_DOCUMENTCOMPLETE), 1) << c.url;
    EXPECT_EQ(b->LocationURL(), c.url);
    EXPECT_EQ(b->LocationName(), "Cannot show the page");
    EXPECT_EQ(b->LoadError(), c.reason);
    EXPECT_NE(b->Document()->body()->innerText().find(c.reason), std::string::npos)
        << c.url << ": " << b->Document()->body()->innerText();
  }
  limits = saved;
}

TEST_F(NavigationTest, RedirectedPageShowsItsFinalAddressAndIsCached) {
  TestServer s;
  s.server().Get("/start", [](const httplib::Request&, httplib::Response& r) {
    r.set_redirect("/final.html", 302);
  });
  s.server().Get("/final.html", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<title>Final</title>done", "text/html");
  });
  auto b = WebBrowser::Create();
  b->Navigate(s.Url("/start"));
  ASSERT_TRUE(WaitIdle(b.get()));
  // LocationURL reports the address after the 302, not the one given to Navigate.
  EXPECT_EQ(b->LocationURL(), s.Url("/final.html"));
  EXPECT_EQ(b->LocationName(), "Final");
  auto entry = cache_->Lookup(s.Url("/final.html"));
  ASSERT_TRUE(entry);
  // The cache entry is stored under a local file named after the address's last segment, and keeps
  // the response's Content-Type header.
  EXPECT_EQ(std::filesystem::path(entry->local_file).filename(), "final.html");
  EXPECT_NE(entry->header_text.find("Content-Type: text/html"), std::string::npos);
  // Error answers are not kept.
  EXPECT_FALSE(cache_->Lookup(s.Url("/start")));
}

TEST_F(NavigationTest, PicturesOfAPageAreFetchedIntoTheCache) {
  TestServer s;
  // Atomic because the handler runs on a server thread while the test reads the count on its own.
  std::atomic<int> logo_requests{0};
  s.server().Get("/pics.html", [](const httplib::Request&, httplib::Response& r) {
    // Four pictures: two addresses of the same file that differ only by fragment, one the server
    // does not have, and one data: address.
    r.set_content(
        "<img src='img/logo.png'><img src='img/logo.png#again'><img src='none.gif'>"
        "<img src='data:image/gif;base64,R0lGOD'>",
        "text/html");
  });
  s.server().Get("/img/logo.png", [&](const httplib::Request&, httplib::Response& r) {
    ++logo_requests;
    r.set_content("\x89PNG-bytes", "image/png");
  });
  auto b = WebBrowser::Create();
  b->Navigate(s.Url("/pics.html"));
  ASSERT_TRUE(WaitIdle(b.get()));
  // WaitIdle returns once the page is complete, but pictures may still be loading, so
  // ImagesPending is polled on its own.
  ASSERT_TRUE(WaitFor([&] { return b->ImagesPending() == 0; }));
  auto e = cache_->Lookup(s.Url("/img/logo.png"));
  ASSERT_TRUE(e);
  EXPECT_EQ(std::filesystem::path(e->local_file).filename(), "logo.png");
  EXPECT_NE(e->header_text.find("image/png"), std::string::npos);
  // The missing picture gets a 404 and is not kept in the cache.
  EXPECT_FALSE(cache_->Lookup(s.Url("/none.gif")));
  // The fragment is dropped before fetching, so both references to logo.png cost one request.
  EXPECT_EQ(logo_requests, 1);
  // A picture already in the cache is not fetched again.
  b->Navigate(s.Url("/pics.html"));
  ASSERT_TRUE(WaitIdle(b.get()));
  ASSERT_TRUE(WaitFor([&] { return b->ImagesPending() == 0; }));
  // On the second load the picture comes from the cache, so the server's count is still 1.
  EXPECT_EQ(logo_requests, 1);
}

TEST_F(NavigationTest, LocalFilesLoadWithTheirCharsetAndDecodedPath) {
  // The directory name holds a space and the file name non-ASCII bytes, so FileUrlFromPath must
  // escape them and the loader must decode them back into a path.
  std::string path = WriteFile("dir with space/p\xC3\xA4ge.html",
                               "<meta charset=windows-1252><title>Caf\xE9</title><p>x</p>");
  auto b = WebBrowser::Create();
  b->Navigate(FileUrlFromPath(path));
  ASSERT_TRUE(WaitIdle(b.get()));
  // The meta charset is honoured: the windows-1252 title comes back re-encoded as UTF-8.
  EXPECT_EQ(b->LocationName(), "Caf\xC3\xA9");
  // A typed absolute path works as well.
  std::string plain = WriteFile("notes.txt", "a < b");
  // A plain absolute path, not a URL; LocationURL reports it in its file URL form.
  b->Navigate(plain);
  ASSERT_TRUE(WaitIdle(b.get()));
  EXPECT_EQ(b->LocationURL(), FileUrlFromPath(plain));
  // The text file is shown as text: "a < b" is read literally, not as markup.
  EXPECT_EQ(b->Document()->body()->innerText(), "a < b");
}

TEST_F(NavigationTest, StopCancelsALoadAndKeepsThePreviousPage) {
  TestServer s;
  s.server().Get("/slow", [](const httplib::Request&, httplib::Response& r) {
    // The answer is held back 800 ms so that Stop comes well before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    r.set_content("<title>Slow</title>", "text/html");
  });
  auto b = WebBrowser::Create();
  b->Navigate("about:blank");
  ASSERT_TRUE(WaitIdle(b.get()));
  auto first = b->Document();
  EventRecorder rec(b.get());
  b->Navigate(s.Url("/slow"));
  EXPECT_TRUE(b->Busy());
  loop_.ProcessMessages();
  EXPECT_EQ(b->Stop(), com::S_OK);
  EXPECT_FALSE(b->Busy());
  // Stop adds one event, id 104, to the two raised by Navigate; no completion events are raised.
  EXPECT_EQ(rec.Ids(), (std::vector<com::DISPID>{250, 106, 104}));
  // The answer that arrives later changes nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  loop_.ProcessMessages();
  loop_.ProcessMessages();
  EXPECT_EQ(b->Document(), first);
  EXPECT_EQ(b->LocationURL(), "about:blank");
  EXPECT_EQ(rec.Count(com::DISPID_DOCUMENTCOMPLETE), 0);
  // Stop when idle does nothing.
  EXPECT_EQ(b->Stop(), com::S_OK);
  // A second Stop while idle raises nothing: the count stays at three.
  EXPECT_EQ(rec.events.size(), 3u);
}

// A page that keeps the parser busy for a good part of a second: 360,000 elements, nested deep
// and closed again, so the loop is seen answering while it is parsed.
std::string DeeplyNestedPage() {
  // The title lets the last part of the test confirm the whole page was parsed.
  std::string page = "<title>Deep</title>";
  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < 12000; ++i) page += "<div>";
    for (int i = 0; i < 12000; ++i) page += "</div>";
  }
  // The trailing text comes after every div is closed, so it is the body's only text, as the last
  // check expects.
  return page + "x";
}

TEST_F(NavigationTest, APageIsParsedOffTheUiThreadAndStopAbandonsTheParse) {
  const std::string deep = WriteFile("deep.html", DeeplyNestedPage());
  auto b = WebBrowser::Create();
  b->Navigate("about:blank");
  ASSERT_TRUE(WaitIdle(b.get()));
  auto first = b->Document();
  EventRecorder rec(b.get());
  // PageParsesRunning is a process-wide count, so zero here confirms no parse is left over from
  // another test.
  ASSERT_EQ(PageParsesRunning(), 0);
  b->Navigate(deep);
  // WaitFor waits until the parse has really started before the loop is tested.
  ASSERT_TRUE(WaitFor([] { return PageParsesRunning() == 1; }));
  // The loop goes on answering while the page is parsed.
  bool ran = false;
  const auto posted = std::chrono::steady_clock::now();
  msgloop::PostToUiThread([&] { ran = true; });
  ASSERT_TRUE(WaitFor([&] { return ran; }));
  // The posted task runs within 250 ms while the parse is still going, so the parse is not
  // blocking the UI thread.
  EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(250));
  EXPECT_EQ(PageParsesRunning(), 1);
  EXPECT_TRUE(b->Busy());

  EXPECT_EQ(b->Stop(), com::S_OK);
  EXPECT_FALSE(b->Busy());
  // Stop keeps the previous document even though a parse is still under way.
  EXPECT_EQ(b->Document(), first);
  // The abandoned parse ends on its own; its page is never shown.
  ASSERT_TRUE(loop_.PumpUntil([] { return PageParsesRunning() == 0; }, std::chrono::seconds(120)));
  loop_.ProcessMessages();
  loop_.ProcessMessages();
  EXPECT_EQ(b->Document(), first);
  EXPECT_EQ(b->LocationURL(), "about:blank");
  EXPECT_EQ(rec.Count(com::DISPID_NAVIGATECOMPLETE2), 0);
  EXPECT_EQ(rec.Count(com::DISPID_DOCUMENTCOMPLETE), 0);

  // Loaded again without a Stop, the same page is shown whole.
  b->Navigate(deep);
  // PumpUntil with a long bound is used here because the full parse may take longer than WaitIdle
  // allows.
  ASSERT_TRUE(loop_.PumpUntil([&] { return !b->Busy(); }, std::chrono::seconds(120)));
  EXPECT_EQ(b->LocationName(), "Deep");
  EXPECT_EQ(b->Document()->body()->innerText(), "x");
  EXPECT_EQ(rec.Count(com::DISPID_DOCUMENTCOMPLETE), 1);
}

TEST_F(NavigationTest, ALaterNavigationReplacesARunningOne) {
  TestServer s;
  s.server().Get("/a", [](const httplib::Request&, httplib::Response& r) {
    // /a answers 300 ms late so that /b, started right after, finishes first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.set_content("<title>A</title>", "text/html");
  });
  s.server().Get("/b", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<title>B</title>", "text/html");
  });
  auto b = WebBrowser::Create();
  EventRecorder rec(b.get());
  b->Navigate(s.Url("/a"));
  b->Navigate(s.Url("/b"));
  ASSERT_TRUE(WaitIdle(b.get()));
  // 400 ms outlasts the delay, so /a's answer has arrived and is processed by the loop, and must
  // not change the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  loop_.ProcessMessages();
  EXPECT_EQ(b->LocationName(), "B");
  // Only the later navigation completes; the replaced one raises no completion.
  ASSERT_EQ(rec.Completions().size(), 1u);
  EXPECT_EQ(rec.Completions()[0].url, s.Url("/b"));
}

TEST_F(NavigationTest, ExecWBAndShowBrowserBarReachTheObservers) {
  struct Recorder : BrowserObserver {
    std::vector<std::pair<DWORD, DWORD>> commands;
    std::vector<std::pair<std::string, bool>> bars;
    // Records the command and option of each ExecWB call that reaches observers.
    void OnCommand(WebBrowser&, DWORD c, DWORD o) override { commands.emplace_back(c, o); }
    void OnBrowserBar(WebBrowser&, const std::string& id, bool show) override {
      bars.emplace_back(id, show);
    }
  } observer;
  auto b = WebBrowser::Create();
  b->Navigate(WriteFile("text.html", "<p>hello <b>world</b></p>"));
  ASSERT_TRUE(WaitIdle(b.get()));
  // The observer is added after loading so it records only the commands below.
  b->AddObserver(&observer);
  EXPECT_EQ(b->ExecWB(OLECMDID_COPY, OLECMDEXECOPT_PROMPTUSER), com::S_OK);
  EXPECT_EQ(b->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT), com::S_OK);
  EXPECT_EQ(b->ExecWB(OLECMDID_SELECTALL, OLECMDEXECOPT_PROMPTUSER), com::S_OK);
  // An unknown command returns OLECMDERR_E_NOTSUPPORTED and does not reach the observer.
  EXPECT_EQ(b->ExecWB(99, 0), OLECMDERR_E_NOTSUPPORTED);
  // Select all selects the page's text, so that a copy has something to take.
  EXPECT_EQ(b->Document()->selection().type(), "Text");
  EXPECT_EQ(b->Document()->selection().createRange()->text(), "hello world");
  EXPECT_TRUE(b->Document()->queryCommandEnabled("Copy"));
  // The pairs are the command and option values of the three supported calls, in the order made.
  EXPECT_EQ(observer.commands, (std::vector<std::pair<DWORD, DWORD>>{{12, 1}, {6, 0}, {17, 1}}));
  EXPECT_EQ(b->ExecutedCommands().size(), 3u);
  const std::string band = "{4D5C8C2A-D075-11D0-B416-00C04FB90376}";
  // The class id is given in lower case, but BrowserBarShown and the observer see it in upper
  // case, so it is normalised before being stored.
  EXPECT_EQ(b->ShowBrowserBar("{4d5c8c2a-d075-11d0-b416-00c04fb90376}", true), com::S_OK);
  EXPECT_TRUE(b->BrowserBarShown(band));
  EXPECT_EQ(b->ShowBrowserBar(band, false), com::S_OK);
  EXPECT_FALSE(b->BrowserBarShown(band));
  // A string that is not a class id is rejected and never reported to the observer.
  EXPECT_EQ(b->ShowBrowserBar("not a class", true), com::E_INVALIDARG);
  EXPECT_EQ(observer.bars,
            (std::vector<std::pair<std::string, bool>>{{band, true}, {band, false}}));
  b->RemoveObserver(&observer);
}

}  // namespace
}  // namespace vt::browser
