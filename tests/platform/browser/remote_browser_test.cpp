// Browsers whose pages a tab of another browser built: the events, frames, travel log and
// navigation requests of pages that arrive whole.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "browser_test_support.h"
#include "platform/browser/windows.h"
#include "platform/dom/handed_tree.h"
#include "support/flat_tree.h"

namespace vt::browser {
namespace {
using testing::BrowserTest;
using testing::EventRecorder;

// Records each request as text so tests can compare the order of navigate, stop and travel
// requests; it loads nothing, so pages arrive only when a test calls ShowRemotePage.
struct FakeRemote : RemotePages {
  std::vector<std::string> asked;
  void Navigate(const std::string& url) override { asked.push_back("navigate " + url); }
  void Stop() override { asked.push_back("stop"); }
  void Travel(int offset) override { asked.push_back("travel " + std::to_string(offset)); }
};

// A page whose body holds `body` (JSON of a list of nodes) and whose title is `title`.
RemotePage Page(const std::string& url, const std::string& title, const std::string& body,
                std::vector<int> frames = {}) {
  // The title and body are pasted unescaped into the JSON text, so a title must not hold quotes or
  // backslashes and body must be a valid JSON list.
  auto tree =
      test_support::FlatTreeFromText(R"({"n":"html","c":[{"n":"head","c":[{"n":"title","c":[")" +
                                     title + R"("]}]},{"n":"body","c":)" + body + "}]}");
  // The frame ids are kept in the order given and belong to the page's iframes in document order.
  return {url, title, dom::ParsedPageFromTree(tree), std::move(frames)};
}

class RemoteBrowserTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    browser_ = CreateBrowserWindow();
    // The remote side is attached before any test runs, so every request the browser makes reaches
    // FakeRemote.
    browser_->SetRemote(remote_);
    recorder_ = std::make_unique<EventRecorder>(browser_.get());
  }
  void TearDown() override {
    // The recorder is released before Quit, and the base TearDown runs last, the reverse of SetUp.
    recorder_.reset();
    browser_->Quit();
    BrowserTest::TearDown();
  }

  // The events so far, one line each: name, the browser concerned, the address.
  std::vector<std::string> Events() {
    // names.at throws for an id that is not listed, so an event of any other kind fails the test.
    static const std::map<com::DISPID, std::string> names = {
        {com::DISPID_BEFORENAVIGATE2, "BeforeNavigate2"},
        {com::DISPID_DOWNLOADBEGIN, "DownloadBegin"},
        {com::DISPID_NAVIGATECOMPLETE2, "NavigateComplete2"},
        {com::DISPID_TITLECHANGE, "TitleChange"},
        {com::DISPID_DOWNLOADCOMPLETE, "DownloadComplete"},
        {com::DISPID_DOCUMENTCOMPLETE, "DocumentComplete"}};
    std::vector<std::string> out;
    for (const auto& e : recorder_->events) {
      std::string line = names.at(e.id);
      // Events raised without a browser are printed by name alone.
      if (e.browser) {
        std::string who = "?";
        if (e.browser == static_cast<IWebBrowser2*>(browser_.get())) who = "top";
        // Frames are numbered from 1 in the order of Frames(); a browser that is neither the top
        // nor one of its direct frames prints "?".
        for (size_t i = 0; i < browser_->Frames().size(); ++i) {
          if (e.browser == static_cast<IWebBrowser2*>(browser_->Frames()[i].get())) {
            who = "frame" + std::to_string(i + 1);
          }
        }
        line += " " + who + " " + e.url;
      }
      out.push_back(line);
    }
    // Clearing makes each call return only the events since the last one, which is why tests also
    // call it to discard events.
    recorder_->events.clear();
    return out;
  }

  void Cancel(bool on) {
    // Turning it off installs an empty function, so the recorder no longer touches the Cancel
    // argument.
    recorder_->on_before_navigate =
        on ? [](const testing::Event&, com::DISPPARAMS* p) { com::GetArg(p, 6)->SetBoolRef(true); }
           : std::function<void(const testing::Event&, com::DISPPARAMS*)>();
  }

  // Shared so that the browser and the test look at the same FakeRemote and its requests.
  std::shared_ptr<FakeRemote> remote_ = std::make_shared<FakeRemote>();
  com::ComPtr<WebBrowser> browser_;
  std::unique_ptr<EventRecorder> recorder_;
};

TEST_F(RemoteBrowserTest, PageWithFramesCompletesAfterItsFramesOrWhenFinished) {
  struct Shown : BrowserObserver {
    std::vector<WebBrowser*> documents;
    void OnDocumentChanged(WebBrowser& b) override { documents.push_back(&b); }
  } shown;
  browser_->AddObserver(&shown);
  // The top-level browser has remote frame id 0.
  EXPECT_EQ(browser_->RemoteFrameId(), 0);
  EXPECT_TRUE(browser_->RemoteNavigating("https://site.test/"));
  EXPECT_TRUE(browser_->Busy());
  // A frame's page may come before its parent's: nothing shows it yet.
  EXPECT_FALSE(browser_->ShowRemoteFrame(7, Page("https://a.test/f", "A", R"(["in a"])")));

  // A TR holding a DIV, which no parser makes; an image the tab has already drawn.
  browser_->ShowRemotePage(Page("https://site.test/", "Site",
                                R"([{"n":"table","c":[{"n":"tr","c":[{"n":"div","c":["x"]}]}]},
                                   {"n":"img","a":[["src","https://site.test/p.png"]]},
                                   {"n":"iframe","a":[["src","https://a.test/f"]]},
                                   {"n":"iframe","a":[["src","/g"]]}])",
                                {7, 9}));
  // Still busy: the page lists frames 7 and 9, and neither has been shown yet.
  EXPECT_TRUE(browser_->Busy());
  EXPECT_TRUE(browser_->ShowRemoteFrame(7, Page("https://a.test/f", "A", R"(["in a"])")));
  EXPECT_TRUE(browser_->Busy());  // frame 9 has not come
  // Id 8 is not among the page's frames, so its page is refused.
  EXPECT_FALSE(browser_->ShowRemoteFrame(8, Page("https://c.test/", "C", "[]")));
  // FinishRemote ends the load without frame 9: that frame is stopped while showing about:blank,
  // and only then does the top complete.
  browser_->FinishRemote();
  EXPECT_FALSE(browser_->Busy());

  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "BeforeNavigate2 top https://site.test/",
                          "DownloadBegin",
                          "NavigateComplete2 top https://site.test/",
                          "TitleChange",
                          "DownloadComplete",
                          "BeforeNavigate2 frame1 https://a.test/f",
                          "DownloadBegin",
                          "BeforeNavigate2 frame2 https://site.test/g",
                          "DownloadBegin",
                          "NavigateComplete2 frame1 https://a.test/f",
                          "TitleChange",
                          "DownloadComplete",
                          "DocumentComplete frame1 https://a.test/f",
                          "DownloadComplete",  // frame 2 stopped
                          "DocumentComplete top https://site.test/",
                      }));
  ASSERT_EQ(browser_->Frames().size(), 2u);
  WebBrowser* a = browser_->Frames()[0].get();
  WebBrowser* g = browser_->Frames()[1].get();
  EXPECT_EQ(a->RemoteFrameId(), 7);
  EXPECT_EQ(g->RemoteFrameId(), 9);
  EXPECT_TRUE(a->IsRemote());
  EXPECT_EQ(a->LocationName(), "A");
  EXPECT_EQ(a->Document()->body()->innerText(), "in a");
  EXPECT_EQ(g->Document()->URL(), "about:blank");
  EXPECT_FALSE(g->Busy());
  // Only the top and frame 7 report a changed document; the stopped frame never received a page.
  EXPECT_EQ(shown.documents, (std::vector<WebBrowser*>{browser_.get(), a}));
  browser_->RemoveObserver(&shown);

  auto doc = browser_->Document();
  std::string order;
  for (const auto& e : doc->AllElements()) order += e->localName() + " ";
  // The tree is taken as given, so the div stays inside the tr, which an HTML parser would not
  // allow.
  EXPECT_EQ(order, "html head title body table tr div img iframe iframe ");
  // Counting from html at 0, index 6 is the div, and its parent is the tr.
  EXPECT_EQ(doc->ElementAt(6)->parentElement()->localName(), "tr");
  EXPECT_EQ(doc->frames().size(), 2u);
  EXPECT_EQ(doc->ContainerObjects().size(), 2u);
  // A remote page fetches no pictures, so none are pending.
  EXPECT_EQ(browser_->ImagesPending(), 0u);  // the tab has its pictures
  EXPECT_EQ(browser_->LocationName(), "Site");
  EXPECT_EQ(browser_->TravelLog(), (std::vector<TravelEntry>{{"https://site.test/", "Site"}}));
  // The window made by CreateBrowserWindow is listed among BrowserWindows.
  auto windows = BrowserWindows();
  EXPECT_NE(std::find(windows.begin(), windows.end(), browser_), windows.end());
}

TEST_F(RemoteBrowserTest, FramesOfFramesArriveByIdAndUnknownFramesAreNotAwaited) {
  browser_->RemoteNavigating("https://site.test/");
  browser_->ShowRemotePage(Page("https://site.test/", "Site",
                                R"([{"n":"iframe"},{"n":"iframe","a":[["src","/f"]]}])", {-1, 5}));
  // Frame 5's own page lists frame 6 for its single iframe, so the load now waits for that.
  EXPECT_TRUE(browser_->ShowRemoteFrame(
      5, Page("https://site.test/f", "F", R"([{"n":"iframe","a":[["src","/g"]]}])", {6})));
  EXPECT_TRUE(browser_->Busy());
  EXPECT_TRUE(browser_->ShowRemoteFrame(6, Page("https://site.test/g", "G", "[]")));
  // With frame 6 shown, nothing is awaited, so the load ends without FinishRemote.
  EXPECT_FALSE(browser_->Busy());
  std::vector<std::string> completions;
  for (const auto& e : recorder_->Completions()) completions.push_back(e.url);
  // Completions run innermost first: g, then f, then the top page.
  EXPECT_EQ(completions, (std::vector<std::string>{"https://site.test/g", "https://site.test/f",
                                                   "https://site.test/"}));
  ASSERT_EQ(browser_->Frames().size(), 2u);
  EXPECT_EQ(browser_->Frames()[0]->RemoteFrameId(), -1);
  EXPECT_EQ(browser_->Frames()[1]->Frames().at(0)->LocationName(), "G");
}

TEST_F(RemoteBrowserTest, NavigationsAreAskedOfTheRemoteSideUnlessCancelled) {
  // Navigate only asks the remote side and becomes busy; no page is loaded here.
  browser_->Navigate("https://one.test/");
  EXPECT_EQ(remote_->asked, (std::vector<std::string>{"navigate https://one.test/"}));
  EXPECT_TRUE(browser_->Busy());
  // The tab reports the navigation it was asked for: the same navigation.
  EXPECT_TRUE(browser_->RemoteNavigating("https://one.test/"));
  browser_->ShowRemotePage(Page("https://one.test/", "One", "[]"));
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "BeforeNavigate2 top https://one.test/", "DownloadBegin",
                          "NavigateComplete2 top https://one.test/", "TitleChange",
                          "DownloadComplete", "DocumentComplete top https://one.test/"}));
  browser_->Navigate("https://two.test/");
  browser_->ShowRemotePage(Page("https://two.test/", "Two", "[]"));
  remote_->asked.clear();
  Events();

  // GoBack becomes a travel -1 request, and Refresh below a travel 0 request.
  EXPECT_EQ(browser_->GoBack(), com::S_OK);
  EXPECT_EQ(browser_->Busy(), true);
  browser_->ShowRemotePage(Page("https://one.test/", "One", "[]"));
  EXPECT_EQ(browser_->TravelIndex(), 0);
  EXPECT_EQ(browser_->Refresh(), com::S_OK);
  EXPECT_EQ(Events().front(), "BeforeNavigate2 top https://one.test/");
  EXPECT_EQ(browser_->Stop(), com::S_OK);
  EXPECT_FALSE(browser_->Busy());
  // Stop asks the remote side and raises a single event.
  EXPECT_EQ(Events(), (std::vector<std::string>{"DownloadComplete"}));
  // The tab may still be loading a page whose tree came before its end: it is asked all the
  // same, and nothing happens here.
  EXPECT_EQ(browser_->Stop(), com::S_OK);
  EXPECT_TRUE(Events().empty());
  // The four requests appear in the order they were made, each Stop included.
  EXPECT_EQ(remote_->asked, (std::vector<std::string>{"travel -1", "travel 0", "stop", "stop"}));

  // A sink that cancels keeps every request from the remote side.
  remote_->asked.clear();
  Cancel(true);
  // With cancelling on, each navigation raises only BeforeNavigate2: GoForward names two.test and
  // Refresh one.test, and nothing is asked of the remote side.
  browser_->Navigate("https://three.test/");
  browser_->GoForward();
  browser_->Refresh();
  // A navigation the tab reports is cancelled the same way, and RemoteNavigating returns false for
  // it.
  EXPECT_FALSE(browser_->RemoteNavigating("https://four.test/"));
  EXPECT_FALSE(browser_->Busy());
  EXPECT_TRUE(remote_->asked.empty());
  EXPECT_EQ(browser_->LocationURL(), "https://one.test/");
  EXPECT_EQ(Events(), (std::vector<std::string>{"BeforeNavigate2 top https://three.test/",
                                                "BeforeNavigate2 top https://two.test/",
                                                "BeforeNavigate2 top https://one.test/",
                                                "BeforeNavigate2 top https://four.test/"}));
}

TEST_F(RemoteBrowserTest, PageOfferedAgainReplacesTheDocumentAsANavigation) {
  browser_->RemoteNavigating("https://live.test/");
  browser_->ShowRemotePage(Page("https://live.test/", "Before", R"(["old"])"));
  auto before = browser_->Document();
  Events();

  // The same address offered again is treated as a full navigation with all six events.
  browser_->ShowRemotePage(Page("https://live.test/", "After", R"(["new",{"n":"p"}])"));
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "BeforeNavigate2 top https://live.test/", "DownloadBegin",
                          "NavigateComplete2 top https://live.test/", "TitleChange",
                          "DownloadComplete", "DocumentComplete top https://live.test/"}));
  EXPECT_NE(browser_->Document(), before);
  // Five elements: html, head, title, body and the p; the text node "new" is not counted.
  EXPECT_EQ(browser_->Document()->ElementCount(), 5);
  // The entry is replaced rather than appended: one entry, with the new title.
  EXPECT_EQ(browser_->TravelLog(), (std::vector<TravelEntry>{{"https://live.test/", "After"}}));

  // Cancelled, the page offered again is not shown.
  Cancel(true);
  auto after = browser_->Document();
  browser_->ShowRemotePage(Page("https://live.test/", "Third", "[]"));
  // Cancelled, the offered page leaves the document as it was and the browser not busy.
  EXPECT_EQ(browser_->Document(), after);
  EXPECT_FALSE(browser_->Busy());
}

}  // namespace
}  // namespace vt::browser
