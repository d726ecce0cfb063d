// The tabs of the user's browser as windows of the process, driven as the extension drives them:
// through the bridge's socket, on a UI thread that runs the process's message loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge_client.h"
#include "host/OurNSHandler.h"
#include "host/bandstate.h"
#include "platform/browser/windows.h"
#include "platform/widgets/containers.h"
#include "platform/widgets/dialogs.h"
#include "shell/bridge_server.h"
#include "shell/shell.h"
#include "shell/tab_windows.h"
#include "support/flat_tree.h"

namespace vt::shell {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// html(0) head(1) title(2) body(3) table(4) tr(5) div(6) td(7) p(8): a DIV straight in a TR,
// which no parse of mark-up would keep there.
json ScriptBuiltTree(const std::string& cell = "cell text") {
  // The cell text is spliced between quotes inside the raw JSON, so it must not hold a quote or
  // backslash or the parse throws. Only the TD (index 7) carries an id, "c1", which later tests
  // reach as ElementAt(7) and as "si" 7.
  return json::parse(R"({"n":"html","c":[
    {"n":"head","c":[{"n":"title","c":["Built by script"]}]},
    {"n":"body","d":"block","c":[
      {"n":"table","d":"table","c":[{"n":"tr","d":"table-row","c":[
        {"n":"div","d":"block","c":["odd"]},
        {"n":"td","d":"table-cell","a":[["id","c1"]],"c":[")" +
                     cell + R"("]}]}]},
      {"n":"p","d":"block","c":["after"]}]}]})");
}

// Each test gets its own temporary directory, message loop, shell, tab windows and bridge server,
// with one client already connected as "the first connection".
class TabWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array rather than
    // a string literal.
    char tmpl[] = "/tmp/vt-tabs-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    RecordEverything();
    // The shell, the tab windows and the server all take *ui_, so the UI thread over loop_ must
    // exist before any of them is built.
    ui_ = MessageLoopUiThread(loop_);
    shell_ = std::make_unique<Shell>(*ui_, hub_);
    // "9.9" is the version the server reports in its answer to "hello", as the first test checks.
    tabs_ = std::make_unique<TabWindows>(*shell_, hub_, *ui_, "9.9");
    // The socket lies under the test's own directory, and Connect opens clients on this same path.
    server_ = std::make_unique<BridgeServer>(root_ / "run" / "bridge.sock", *ui_, *tabs_);
    // The server was built with *tabs_ as its handler, and Attach hands the server back to tabs_.
    // Both are wired before Start, so the first connection finds them joined.
    tabs_->Attach(server_.get());
    server_->Start();
    first_ = Connect();
    // A failed first connection stops the test here, before any Send to first_ can fail in a less
    // clear way.
    ASSERT_TRUE(clients_.at(first_)->Connected());
  }
  // Teardown runs roughly in reverse of SetUp. Clients close first, then the server stops, so no
  // message reaches tabs_ while it is stopped and detached. Windows are closed while the shell and
  // tabs still exist.
  void TearDown() override {
    clients_.clear();
    server_->Stop();
    tabs_->Stop();
    tabs_->Attach(nullptr);
    shell_->CloseAllWindows();
    tabs_.reset();
    server_.reset();
    shell_.reset();
    fs::remove_all(root_);
  }
  // A connection of its own (another browser); answers its number for Send and Next.
  int Connect() {
    // The pre-increment numbers connections from 1. That leaves 0 free to mean "the first
    // connection" in Send, Next and OpenTab.
    clients_[++last_] = std::make_unique<BridgeClient>(loop_, root_ / "run" / "bridge.sock");
    return last_;
  }
  void Send(const json& message, int client = 0) {
    // A client number of 0 selects first_. An unknown number throws from map::at instead of
    // inserting.
    ASSERT_TRUE(clients_.at(client ? client : first_)->Send(message));
  }
  std::optional<json> Next(const std::string& type, int client = 0) {
    // An empty optional means no message of that type came. Callers assert on it before they
    // dereference.
    return clients_.at(client ? client : first_)->Next(type);
  }
  // Opens tab `tab` and answers its window's id.
  int OpenTab(int tab, int client = 0) {
    // The message has no "re", so the matching "tab-window" is picked out by type alone.
    Send({{"type", "tab-open"}, {"tab", tab}, {"url", "http://pages.test/"}, {"title", ""}},
         client);
    auto answer = Next("tab-window", client);
    // Returns 0 when no "tab-window" arrived, so a later Browser(0) would dereference an unknown
    // id.
    return answer ? answer->at("window").get<int>() : 0;
  }
  // The page message of `tree`, written nested (sent flat).
  json Page(int tab, const json& tree, int re = 0) {
    // Frame 0 with parentFrame -1 marks the tab's top document. Tests that send a subframe
    // overwrite "frame", "parentFrame" and "url" afterwards.
    json page = {{"type", "page"},
                 {"tab", tab},
                 {"frame", 0},
                 {"parentFrame", -1},
                 {"url", "http://pages.test/a"},
                 {"title", "Built by script"},
                 {"tree", tree.is_object() ? test_support::FlatTree(tree) : tree},
                 {"frames", json::array()}};
    // With re left at 0, the key is omitted altogether. The replies echo "re" only when it was
    // sent.
    if (re) page["re"] = re;
    return page;
  }
  // FromId's result is dereferenced unchecked, so callers pass only ids the server or shell has
  // reported.
  browser::WebBrowser& Browser(int id) { return *browser::WebBrowser::FromId(id); }

  fs::path root_;
  // loop_ is declared before ui_, so it is destroyed after the UI thread that runs it.
  msgloop::MessageLoop loop_;
  std::unique_ptr<UiThread> ui_;
  EventHub hub_;
  std::unique_ptr<ExplorerBar> bar_;  // outlives the shell, which refers to it
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<TabWindows> tabs_;
  std::unique_ptr<BridgeServer> server_;
  // Keyed by the numbers Connect hands out. Clearing the map in TearDown closes every connection.
  std::map<int, std::unique_ptr<BridgeClient>> clients_;
  int last_ = 0;
  int first_ = 0;
};

TEST_F(TabWindowsTest, ATabIsARemoteWindowWhosePageIsTheTreeAsSent) {
  Send({{"type", "hello"}, {"version", 1}});
  // The version comes from the TabWindows constructor in SetUp. With no privacy settings saved
  // yet, the list is empty and recording is not paused.
  EXPECT_EQ(Next("hello"), json::parse(R"({"type":"hello","app":"Vellumtrace","version":"9.9",
                                           "neverRecord":[],"paused":false})"));
  Send({{"type", "tab-open"},
        {"tab", 7},
        {"url", "http://pages.test/a"},
        {"title", "A"},
        {"re", 1}});
  auto window = Next("tab-window");
  ASSERT_TRUE(window);
  const int id = window->at("window").get<int>();
  // For a top-level tab the window id and the browser id are the same number, and re 1 is echoed
  // from the request.
  EXPECT_EQ(*window,
            json({{"type", "tab-window"}, {"tab", 7}, {"window", id}, {"browser", id}, {"re", 1}}));
  ASSERT_TRUE(shell_->FindWindow(id));
  EXPECT_TRUE(Browser(id).IsRemote());
  EXPECT_EQ(shell_->FindWindow(id)->Describe().value("tab", false), true);

  Send(Page(7, ScriptBuiltTree(), 2));
  auto shown = Next("page-shown");
  ASSERT_TRUE(shown);
  // The revision is not predictable, so it is read from the reply and then matched against the
  // hub's "page" event below.
  const int rev = shown->at("rev").get<int>();
  EXPECT_EQ(*shown, json({{"type", "page-shown"},
                          {"tab", 7},
                          {"frame", 0},
                          {"browser", id},
                          {"rev", rev},
                          {"re", 2}}));
  auto document = Browser(id).Document();
  ASSERT_TRUE(document);
  // Indices follow the order in ScriptBuiltTree's comment. A DIV at 6, directly under the TR at 5,
  // shows the tree is taken as sent and not re-parsed.
  EXPECT_EQ(document->ElementAt(6)->tagName(), "DIV");
  EXPECT_EQ(document->ElementAt(7)->id(), "c1");
  EXPECT_EQ(document->ElementAt(8)->tagName(), "P");
  // The location name is the page message's "title", not the TITLE element (here both say the
  // same).
  EXPECT_EQ(Browser(id).LocationName(), "Built by script");
  EXPECT_EQ(Browser(id).LocationURL(), "http://pages.test/a");
  // The revision is the one the display's "page" event announces for the new document.
  bool announced = false;
  // PumpUntil runs the loop until the predicate holds or five seconds pass, and it returns whether
  // the predicate held.
  loop_.PumpUntil(
      [&] {
        // Reading from sequence 0 with a zero wait rescans every event on each pass without
        // blocking the loop it runs inside.
        for (const auto& e : hub_.WaitAfter(0, std::chrono::milliseconds(0))) {
          json event = json::parse(e.json);
          if (event["type"] == "page" && event["browser"] == id && event["rev"] == rev)
            announced = true;
        }
        return announced;
      },
      std::chrono::seconds(5));
  EXPECT_TRUE(announced);
}

TEST_F(TabWindowsTest, WhatATabSendsWhileItsWindowIsMadeFollowsTheWindow) {
  // A band that lets the loop run as it starts, as the real one does: the tab's page arrives
  // meanwhile, before the window is the tab's.
  struct SlowBar final : ExplorerBar {
    explicit SlowBar(msgloop::MessageLoop& ui_loop) : loop(ui_loop) {}
    BarView Open(ShellWindow&) override {
      // The predicate is never true, so this always pumps for the full 300 ms. That lets the
      // bridge deliver the page message while the window is still being made.
      loop.PumpUntil([] { return false; }, std::chrono::milliseconds(300));
      return {};
    }
    void Close(ShellWindow&) override {}
    msgloop::MessageLoop& loop;
  };
  bar_ = std::make_unique<SlowBar>(loop_);
  shell_->SetExplorerBar(bar_.get());
  // The band is switched on only for this test and off again at its end, so SlowBar::Open runs
  // when the tab's window is made.
  SetBandActive(true);
  Send({{"type", "tab-open"}, {"tab", 2}, {"url", "http://pages.test/a"}, {"re", 1}});
  // Apart, so that the page is not handed over with the tab-open in one turn of the loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Send(Page(2, ScriptBuiltTree(), 2));
  auto window = Next("tab-window");
  ASSERT_TRUE(window);
  // The page arrived before the window belonged to the tab, yet the replies still come in order:
  // "tab-window" (re 1), then "page-shown" (re 2).
  EXPECT_EQ(window->at("re"), 1);
  auto shown = Next("page-shown");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->at("re"), 2);
  EXPECT_EQ(Browser(window->at("window").get<int>()).LocationName(), "Built by script");
  SetBandActive(false);
}

TEST_F(TabWindowsTest, ABigTreeIsBuiltElsewhereAndShownInOrder) {
  const int id = OpenTab(3);
  json rows = json::array();
  // 3000 LI elements. With html, head, body and ul that gives the 3004 elements checked at the
  // end.
  for (int i = 0; i < 3000; ++i) rows.push_back({{"n", "li"}, {"c", {std::to_string(i)}}});
  json big = {{"n", "html"},
              {"c", {{{"n", "head"}}, {{"n", "body"}, {"c", {{{"n", "ul"}, {"c", rows}}}}}}}};
  Send(Page(3, big, 1));
  // A small page offered after it replaces it: the big one, built later, is not shown over it.
  Send(Page(3, ScriptBuiltTree("newer"), 2));
  auto shown = Next("page-shown");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->at("re"), 2);
  // The pong proves the server has handled everything sent before it. The 300 ms pump then gives
  // the big tree time to finish building, so the check below sees whether it overwrote "newer".
  Send({{"type", "ping"}, {"re", 3}});
  ASSERT_TRUE(Next("pong"));
  loop_.PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Browser(id).Document()->ElementAt(7)->innerText(), "newer");

  // Sent again with nothing newer behind it, the big tree is shown this time: 3000 rows plus 4
  // enclosing elements is 3004.
  Send(Page(3, big, 4));
  shown = Next("page-shown");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->at("re"), 4);
  EXPECT_EQ(Browser(id).Document()->ElementCount(), 3004);
}

TEST_F(TabWindowsTest, AFrameThatComesBeforeItsParentWaitsForItAndAMissingOneForNoLonger) {
  const int id = OpenTab(5);
  Send({{"type", "tab-navigating"}, {"tab", 5}, {"url", "http://pages.test/framed"}});
  // After "tab-navigating" the browser is busy until the new page and its frames are complete.
  ASSERT_TRUE(loop_.PumpUntil([&] { return Browser(id).Busy(); }, std::chrono::seconds(5)));
  json frame =
      Page(5, json::parse(R"({"n":"html","c":[{"n":"body","c":[{"n":"p","c":["framed"]}]}]})"), 1);
  // Frame 11 names frame 0 as its parent and is sent before frame 0's own page, so it has to wait
  // for it.
  frame["frame"] = 11;
  frame["parentFrame"] = 0;
  frame["url"] = "http://other.test/f";
  Send(frame);
  json top = Page(5, json::parse(R"({"n":"html","c":[{"n":"body","c":[{"n":"iframe"}]}]})"), 2);
  top["url"] = "http://pages.test/framed";
  // The top page lists frame 11 as a child, so frame 11 can attach to it once it is shown.
  top["frames"] = {11};
  Send(top);
  auto shown = Next("page-shown");
  ASSERT_TRUE(shown);
  // The top page (re 2) is shown first even though it was sent second; the waiting frame (re 1)
  // follows it.
  EXPECT_EQ(shown->at("re"), 2);
  shown = Next("page-shown");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->at("re"), 1);
  ASSERT_EQ(Browser(id).Frames().size(), 1u);
  browser::WebBrowser& child = *Browser(id).Frames()[0];
  // A subframe's "page-shown" names the child browser that shows it, not the tab's browser.
  EXPECT_EQ(shown->at("browser"), child.Id());
  EXPECT_EQ(child.Document()->body()->innerText(), "framed");
  EXPECT_TRUE(loop_.PumpUntil([&] { return !Browser(id).Busy(); }, std::chrono::seconds(5)));

  // A frame whose page never comes holds the page's completion for a while only.
  top["frames"] = {12};
  top["re"] = 3;
  Send(top);
  ASSERT_TRUE(Next("page-shown"));
  EXPECT_TRUE(Browser(id).Busy());
  EXPECT_TRUE(loop_.PumpUntil([&] { return !Browser(id).Busy(); }, std::chrono::seconds(5)));
}

TEST_F(TabWindowsTest, ARefusedPageIsANoticeThatTheStatusBarRepeats) {
  const int id = OpenTab(7);
  // Built with a null tree, which Page passes through unflattened, and then the tree is erased, so
  // the message carries only "refused".
  json page = Page(7, nullptr);
  page.erase("tree");
  page["refused"] = "Page too large to dissect <b>(1,000,000 elements)</b>";
  Send(page);
  ASSERT_TRUE(Next("page-shown"));
  auto document = Browser(id).Document();
  EXPECT_EQ(document->body()->innerText(), "Page too large to dissect <b>(1,000,000 elements)</b>");
  // The notice is shown as text, so its mark-up stays literal and no B element is created.
  EXPECT_EQ(document->tags("b").length(), 0);
  EXPECT_EQ(Browser(id).StatusText(), "Page too large to dissect <b>(1,000,000 elements)</b>");

  // A tree that is not of the page's shape is refused by its builder in the same way.
  Send(Page(7, json::parse(R"({"n":"div","c":["x"]})")));
  ASSERT_TRUE(Next("page-shown"));
  EXPECT_NE(Browser(id).StatusText(), "Page too large to dissect <b>(1,000,000 elements)</b>");
  EXPECT_EQ(Browser(id).Document()->body()->innerText(), Browser(id).StatusText());
}

TEST_F(TabWindowsTest, ANeverRecordedHostKeepsNoTreeAndEveryConnectionHearsTheSettings) {
  const int id = OpenTab(7);
  {
    // The registry object lives only in this block. Saving the settings is what makes the server
    // send "privacy" to its connection.
    TmyRegistry settings;
    SetNeverRecordPatterns({"secret.test"});
    SavePrivacySettings(settings);
  }
  EXPECT_EQ(Next("privacy"),
            json::parse(R"({"type":"privacy","neverRecord":["secret.test"],"paused":false})"));
  json page = Page(7, ScriptBuiltTree("account number"), 5);
  page["url"] = "https://www.secret.test/account";
  Send(page);
  auto refused = Next("page-refused");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, json::parse(R"({"type":"page-refused","tab":7,"frame":0,"re":5,
      "message":"www.secret.test is never recorded: Vellumtrace keeps nothing of its pages"})"));
  EXPECT_EQ(Browser(id).Document()->body()->innerText().find("account number"), std::string::npos);
  // Nor is anything kept of its frames, whatever their hosts.
  json frame = Page(7, ScriptBuiltTree("statement"), 6);
  frame["frame"] = 3;
  frame["parentFrame"] = 0;
  frame["url"] = "https://cdn.test/statement";
  // The frame's own host is not on the list, yet it is refused because its tab's page is, and no
  // frame browser is made.
  Send(frame);
  EXPECT_EQ(Next("page-refused")->at("re"), 6);
  EXPECT_TRUE(Browser(id).Frames().empty());
}

TEST_F(TabWindowsTest, PageInputReachesOnlyTheBrowsersOfItsOwnTab) {
  const int seven = OpenTab(7);
  const int eight = OpenTab(8);
  Send(Page(7, ScriptBuiltTree()));
  Send(Page(8, ScriptBuiltTree()));
  ASSERT_TRUE(Next("page-shown"));
  ASSERT_TRUE(Next("page-shown"));
  // The input claims tab 7 but names tab 8's browser, so it is refused with an error carrying its
  // re.
  Send({{"type", "page-input"},
        {"tab", 7},
        {"frame", 0},
        {"re", 1},
        {"input", {{"type", "page-click"}, {"browser", eight}, {"si", 7}}}});
  auto error = Next("error");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, json({{"type", "error"},
                          {"re", 1},
                          {"message", "Refused \"page-input\": browser " + std::to_string(eight) +
                                          " does not show frame 0 of tab 7"}}));
  // The anchor and focus are offsets 0 and 4 in element 7's text "cell text", so the selection
  // made is "cell".
  Send({{"type", "page-input"},
        {"tab", 7},
        {"frame", 0},
        {"re", 2},
        {"input",
         {{"type", "page-selection"},
          {"browser", seven},
          {"anchor", {{"si", 7}, {"offset", 0}}},
          {"focus", {{"si", 7}, {"offset", 4}}}}}});
  EXPECT_EQ(Next("answer"), json::parse(R"({"type":"answer","re":2,"answer":{"type":"Text"}})"));
  EXPECT_EQ(Browser(seven).Document()->selection().createRange()->text(), "cell");
}

TEST_F(TabWindowsTest, TheSystemsAttributeChangesReachThePageAsPatches) {
  const int id = OpenTab(7);
  Send(Page(7, ScriptBuiltTree()));
  ASSERT_TRUE(Next("page-shown"));
  auto document = Browser(id).Document();
  // A change the system makes to a shown element is sent to the page as a patch that addresses the
  // element by its index 7.
  document->ElementAt(7)->setAttribute("style", "border: 2px solid red");
  EXPECT_EQ(Next("patch"), json::parse(R"({"type":"patch","tab":7,"frame":0,"si":7,
                                           "name":"style","value":"border: 2px solid red"})"));
  // Elements the system adds stay here; the next patch is the attribute's removal.
  document->ElementAt(8)->setInnerHTML("<b>added</b>");
  document->ElementAt(7)->removeAttribute("style");
  EXPECT_EQ(Next("patch"), json::parse(R"({"type":"patch","tab":7,"frame":0,"si":7,
                                           "name":"style","value":null})"));
  // A local file is never handed to the page.
  document->ElementAt(6)->setAttribute("background", "file:///home/user/.cache/x.png");
  document->ElementAt(6)->setAttribute("title", "after");
  EXPECT_EQ(Next("patch")->at("name"), "title");
}

TEST_F(TabWindowsTest, FilterModeIsToldWhenTheBandsFilterButtonIsDown) {
  // A band whose bar holds nothing but its filter button.
  struct FilterBar final : ExplorerBar {
    // The bar shows the form at a size of 200.
    BarView Open(ShellWindow&) override { return {&form, 200}; }
    void Close(ShellWindow&) override {}
    widgets::Form form{"BandForm"};
    // Check style makes the button stay down, and its being down is what turns filter mode on.
    widgets::ToolButton filter{"sb_Filter", &form, "Filter", widgets::ToolButtonStyle::Check};
  };
  bar_ = std::make_unique<FilterBar>();
  // bar_ was just made as a FilterBar, so the cast reaches its filter button.
  auto& button = static_cast<FilterBar&>(*bar_).filter;
  shell_->SetExplorerBar(bar_.get());
  const int id = OpenTab(7);
  shell_->ShowBar(*shell_->FindWindow(id), true);
  button.SetDown(true);
  EXPECT_EQ(Next("filter-mode"), json::parse(R"({"type":"filter-mode","tab":7,"on":true})"));
  // The bar closed, the band has no say.
  shell_->ShowBar(*shell_->FindWindow(id), false);
  EXPECT_EQ(Next("filter-mode"), json::parse(R"({"type":"filter-mode","tab":7,"on":false})"));
}

TEST_F(TabWindowsTest, AWindowOpenedForTheConnectionBecomesATabOfItsBrowser) {
  // The answer to re 1 carries the new window's id. The window is remote until a tab takes it.
  Send({{"type", "input"}, {"re", 1}, {"input", {{"type", "new-window"}}}});
  auto answer = Next("answer");
  ASSERT_TRUE(answer);
  const int window = answer->at("answer").at("window").get<int>();
  EXPECT_TRUE(Browser(window).IsRemote());
  // The server asks the extension to open a tab for the window it just made.
  EXPECT_EQ(Next("open-tab"),
            json({{"type", "open-tab"}, {"window", window}, {"url", "about:blank"}}));
  // Another connection cannot take it.
  int other = Connect();
  // Only the connection that received "open-tab" may claim the window. Another one is refused and
  // the window keeps waiting.
  Send({{"type", "tab-open"}, {"tab", 9}, {"url", "about:blank"}, {"window", window}}, other);
  EXPECT_EQ(Next("error", other)->at("message"),
            "Refused \"tab-open\": window " + std::to_string(window) + " does not wait for a tab");
  Send({{"type", "tab-open"}, {"tab", 9}, {"url", "about:blank"}, {"window", window}});
  EXPECT_EQ(Next("tab-window")->at("window"), window);
  // From now on what the band asks of the window goes to the tab.
  Send({{"type", "input"},
        {"input", {{"type", "navigate"}, {"window", window}, {"url", "http://pages.test/b"}}}});
  EXPECT_EQ(Next("tab-navigate"),
            json::parse(R"({"type":"tab-navigate","tab":9,"url":"http://pages.test/b"})"));
}

TEST_F(TabWindowsTest, ThePanelGetsTheMirrorAndItsAddressOfAKnownBrowserOnly) {
  MirrorLinks links;
  // The mirror link is supplied by the test. The reply carries whatever this function returns for
  // the browser's id.
  links.mirror = [](int id) { return "http://127.0.0.1:9/mirror/" + std::to_string(id) + "?g=x"; };
  shell_->SetMirrorLinks(links);
  const int id = OpenTab(7);
  Send({{"type", "mirror"}, {"re", 3}, {"browser", id}});
  EXPECT_EQ(Next("mirror"),
            json({{"type", "mirror"},
                  {"re", 3},
                  {"address", "http://127.0.0.1:9/mirror/" + std::to_string(id) + "?g=x"}}));
  Send({{"type", "mirror"}, {"re", 4}, {"browser", 999999}});
  EXPECT_EQ(Next("error"),
            json({{"type", "error"}, {"re", 4}, {"message", "No browser 999999 to mirror"}}));
  // A non-numeric browser is refused as well, and its re is still echoed.
  Send({{"type", "mirror"}, {"re", 5}, {"browser", "one"}});
  EXPECT_EQ(Next("error")->at("re"), 5);
  // The page itself, as the mirror's address serves it.
  Send({{"type", "mirror-page"}, {"re", 6}, {"browser", id}});
  // "mirror-page" hands over the same HTML the shell serves for the mirror.
  EXPECT_EQ(Next("mirror-page")->at("html"), *shell_->MirrorHtml(id));
  Send({{"type", "mirror-page"}, {"re", 7}, {"browser", 999999}});
  EXPECT_EQ(Next("error")->at("message"), "No browser 999999 to mirror");
}

TEST_F(TabWindowsTest, AWindowOpenedOnThePrivateHostLoadsItHereAndItsTabShowsTheMirror) {
  ASSERT_EQ(RegisterPrivateHostHandler(), com::S_OK);
  // A band whose button opens one of the system's own pages in a new window, as a filter view
  // opens.
  const std::string own = "http://vellumtrace.localhost/viewsnippet?x=1";
  struct OpeningBar final : ExplorerBar {
    BarView Open(ShellWindow&) override { return {&form, 200}; }
    void Close(ShellWindow&) override {}
    widgets::Form form{"BandForm"};
    widgets::ToolButton open{"sb_Open", &form, "Open", widgets::ToolButtonStyle::Button};
  };
  bar_ = std::make_unique<OpeningBar>();
  auto& button = static_cast<OpeningBar&>(*bar_).open;
  // The form is made visible, presumably so that its button can take the click sent over the
  // bridge.
  static_cast<OpeningBar&>(*bar_).form.SetVisible(true);
  int opened = 0;
  // The click makes an ordinary browser window and records its id for the checks below. It stays 0
  // if the click never arrives.
  button.OnClick = [&](widgets::Control&) {
    com::ComPtr<browser::WebBrowser> w = browser::CreateBrowserWindow();
    w->SetVisible(true);
    w->Navigate(own);
    opened = w->Id();
  };
  shell_->SetExplorerBar(bar_.get());
  const int id = OpenTab(7);
  shell_->ShowBar(*shell_->FindWindow(id), true);
  Send({{"type", "input"},
        {"re", 1},
        {"input", {{"type", "control"}, {"id", button.Id()}, {"input", {{"type", "click"}}}}}});
  auto answer = Next("answer");
  ASSERT_TRUE(answer);
  ASSERT_NE(opened, 0) << answer->dump();
  EXPECT_EQ(Next("open-tab"), json({{"type", "open-tab"}, {"window", opened}, {"url", own}}));
  // The window counts as loaded only once it is local (not remote), has a document and is no
  // longer busy.
  ASSERT_TRUE(loop_.PumpUntil(
      [&] {
        auto* b = browser::WebBrowser::FromId(opened);
        return b && !b->IsRemote() && b->Document() && !b->Busy();
      },
      std::chrono::seconds(5)));
  // The private host served it here (with no band open its answer is empty), and the display
  // server can mirror it as an ordinary window.
  EXPECT_EQ(Browser(opened).Document()->URL(), own);
  EXPECT_TRUE(shell_->MirrorHtml(opened));
  // Unlike a tab's window, its description has no "tab" key at all.
  EXPECT_FALSE(shell_->FindWindow(opened)->Describe().contains("tab"));
  // It waits for no tab: the extension shows its mirror instead.
  Send({{"type", "tab-open"}, {"tab", 9}, {"url", own}, {"window", opened}});
  EXPECT_EQ(Next("error")->at("message"),
            "Refused \"tab-open\": window " + std::to_string(opened) + " does not wait for a tab");
}

TEST_F(TabWindowsTest, TheDisplayHearsOfATabsWindowAsATabsAndItClosesWithItsBrowser) {
  // Subscribing from the hub's last sequence number means only events after this point are
  // forwarded to the connection.
  Send({{"type", "events"}, {"since", hub_.LastSeq()}});
  const int id = OpenTab(7);
  // The first word of the window already says it is a tab's (the display leaves it alone).
  auto event = clients_.at(first_)->Next([&](const json& m) {
    return m.value("type", "") == "event" && m["event"]["type"] == "window" &&
           m["event"]["window"]["id"] == id;
  });
  ASSERT_TRUE(event);
  EXPECT_EQ(event->at("event").at("window").value("tab", false), true);

  // Closing the connection that owns the tab closes the tab's window as well, which the pump below
  // waits for.
  clients_.at(first_)->Close();
  EXPECT_TRUE(
      loop_.PumpUntil([&] { return shell_->FindWindow(id) == nullptr; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace vt::shell
