// The private host's protocol handler, the invisible loader, the document host handler and the
// page's event sinks.
#include "core/BrowserEvents.h"
#include "core/myDOM.h"
#include "host/IEDocHostUIHandler.h"
#include "host/OurNSHandler.h"
#include "host/UI_Less.h"
#include "host_fixture.h"
#include "platform/browser/session.h"
#include "platform/browser/test_server.h"
#include "platform/dom/document.h"
#include "platform/widgets/indicators.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/treelist.h"

namespace vt::testing {
namespace {

using namespace com;

// Fixture that shows a page in a band session and fetches private-host answers for it. The session
// reports through status_, so Status() reads the first panel of that bar to see what a request
// said went wrong.
class PrivateHost : public HostTest {
 protected:
  // A page session showing `html` and parsed, as a band shows a page.
  TmyDOM& ShowPage(const std::string& html) {
    TmyDOM& s = BandSession();
    // The session gets status_ as its status bar, which is why the error messages of later
    // requests can be read back through Status().
    s.InitSession(nullptr, nullptr, &status_, nullptr);
    s.FilterTree = &tree_;
    // The browser is kept in web_, so it lives as long as the fixture and not only for this call.
    web_ = browser::WebBrowser::Create();
    web_->Navigate(WritePage("page.html", html));
    // The page must be fully loaded before the session takes the browser, or the parse would see a
    // partial document.
    EXPECT_TRUE(WaitIdle(*web_));
    s.Browser = BrowserRef(web_.get());
    // Refresh first, then parse: the same order that PrivateHostPumps::Show uses.
    s.RefreshDocuments();
    s.ParseDocument();
    return s;
  }
  // Cuts out the text between the first "<BODY>" and the last "</BODY>". The match is
  // case-sensitive, and 6 is the length of "<BODY>". For "<HTML><BODY>x</BODY>", start is 6 and
  // end is 13, giving substr(12, 1), which is "x". Without "<BODY>" the whole page comes back.
  // Without "</BODY>", the unsigned subtraction yields a huge count, so the rest of the page is
  // returned.
  static std::string Body(const std::string& page) {
    const auto start = page.find("<BODY>");
    const auto end = page.rfind("</BODY>");
    return start == std::string::npos ? page : page.substr(start + 6, end - start - 6);
  }
  std::string Status() const { return status_.PanelText(0); }

  widgets::StatusBar status_{"sb1"};
  widgets::TreeList tree_{"tv"};
  ComPtr<browser::WebBrowser> web_;
};

// The tests depend on this page's entry numbers. Entry 2 is the first table, 3 is its row, 5 is
// the cell with the link, and 11 is the links list. The second table carries a border style and a
// script that would rename the page if it ran.
constexpr const char* kPage =
    "<html><head><title>Shop</title></head><body>"
    "<table><tr><td>a1</td><td><a href='x.html'>in link</a></td></tr></table>"
    "<table style='border: 1px solid blue'><tr><td>b1<script>document.title='ran'</script></td>"
    "</tr></table><img src='none.png'><a href='rel/page.html'>Next</a></body></html>";

// Any address the handler does not own goes back to the default handler, with nothing built
// (TotalSize stays 0). That includes the https form of the private host: only its http form is
// taken.
TEST_F(PrivateHost, OtherHostsGoBackToTheBrowserAndNothingIsBuilt) {
  ComPtr<TOurNSHandler> h = MakeCom<TOurNSHandler>();
  EXPECT_EQ(h->Start("http://example.test/filter?window=0&id=1", nullptr, nullptr, 0, 0),
            INET_E_USE_DEFAULT_PROTOCOLHANDLER);
  EXPECT_EQ(h->TotalSize(), 0);
  EXPECT_EQ(h->Start("https://vellumtrace.localhost/filter", nullptr, nullptr, 0, 0),
            INET_E_USE_DEFAULT_PROTOCOLHANDLER);
}

// An upper-case host still reaches the command check, which is why it returns the "does not
// understand" page rather than falling back. The command names themselves must match exactly:
// "ViewSnippet" and "Filter" are unknown even with good parameters, and "filter" with no query is
// unknown too. Known commands with bad parameters return their own messages instead.
TEST_F(PrivateHost, CommandsAreExactButTheHostIsAnyCase) {
  ShowPage(kPage);
  const std::string unknown = "Vellumtrace does not understand the command.";
  EXPECT_NE(FetchPrivatePage("HTTP://VELLUMTRACE.LOCALHOST/nothing?x=1").find(unknown),
            std::string::npos);
  EXPECT_NE(FetchPrivatePage("http://vellumtrace.localhost/ViewSnippet?id=5").find(unknown),
            std::string::npos);
  EXPECT_NE(FetchPrivatePage("http://vellumtrace.localhost/Filter?window=0&id=2").find(unknown),
            std::string::npos);
  EXPECT_NE(FetchPrivatePage("http://vellumtrace.localhost/filter").find(unknown),
            std::string::npos);
  EXPECT_NE(FetchPrivatePage("http://vellumtrace.localhost/viewsnippet?window=0&id=5")
                .find("Invalid snippet parameter."),
            std::string::npos);
  EXPECT_NE(FetchPrivatePage("http://vellumtrace.localhost/compilesnippets?idx=5")
                .find("Invalid snippet compiler parameter."),
            std::string::npos);
}

TEST_F(PrivateHost, FilterPagesCutTheElementFromACopyOfThePage) {
  TmyDOM& s = ShowPage(kPage);
  // Entry 2 is the first table; its copy shows border width 0 and the page keeps its style.
  const std::string table = FetchPrivatePage(FilterAddress(s.WindowNumber, 2));
  // The answer is the template page, so it starts with "<HTML>".
  EXPECT_EQ(table.rfind("<HTML>", 0), 0u);
  // The title of the copy is built from the element's text: the cells "a1" and "in link" joined by
  // a space.
  EXPECT_NE(table.find("<title>a1 in link</title>"), std::string::npos) << table;
  // Only the copy's border is cut to 0. The first table has no inline style of its own, so the
  // width appears as the first declaration.
  EXPECT_NE(Body(table).find("<table style=\"border-width: 0"), std::string::npos) << table;
  // A row entry: its cells stay cells of a table, not text run together; a lone cell keeps
  // its content's mark-up.
  auto shown = [&](int entry) {
    // Each answer is parsed into its own document so that its tags and text can be counted.
    auto page = dom::Document::Create();
    page->LoadSource(FetchPrivatePage(FilterAddress(s.WindowNumber, entry)));
    return page;
  };
  auto row = shown(3);
  ASSERT_EQ(row->tags("TD").length(), 2) << row->Serialize();
  EXPECT_EQ(row->tags("TD").item(1)->innerText(), "in link");
  EXPECT_EQ(row->links().length(), 1);
  // The tab between the cells shows they are still separate cells, not text run together.
  EXPECT_NE(row->body()->innerText().find("a1\tin link"), std::string::npos)
      << row->body()->innerText();
  auto cell = shown(5);
  EXPECT_EQ(cell->tags("TD").length(), 0);
  EXPECT_EQ(cell->links().length(), 1);
  EXPECT_EQ(cell->body()->innerText(), "in link");
  // The links list carries absolute addresses and is not passed through the loader.
  const std::string links = Body(FetchPrivatePage(FilterAddress(s.WindowNumber, 11)));
  // The relative link of kPage, resolved against the directory the page was written to.
  EXPECT_NE(links.find(browser::FileUrlFromPath((dir_ / "rel/page.html").string())),
            std::string::npos)
      << links;
  // The page keeps its own style.
  EXPECT_EQ(s.Document->tags("TABLE").item(1)->style().borderWidth(), "1px");
}

TEST_F(PrivateHost, TheScriptOfACutElementIsCopiedAsMarkupAndNeverRun) {
  TmyDOM& s = ShowPage(kPage);
  int second_table = 0;
  // Looks for the first entry of table 2 with Row 0, the whole second table. Entries run from 1 to
  // EntryCount inclusive, and the loop stops at the first match.
  for (int p = 1; p <= s.EntryCount && second_table == 0; ++p) {
    if (s.Entries[p]->Table == 2 && s.Entries[p]->Row == 0) second_table = p;
  }
  ASSERT_GT(second_table, 0);
  const std::string address = FilterAddress(s.WindowNumber, second_table);
  const std::string answer = FetchPrivatePage(address);
  // The script element is copied into the answer's body exactly as written.
  EXPECT_NE(Body(answer).find("b1<script>document.title='ran'</script>"), std::string::npos)
      << answer;
  // The title comes from the cell's text "b1", not from the script.
  EXPECT_NE(answer.find("<title>b1</title>"), std::string::npos) << answer;
  EXPECT_EQ(s.Document->title(), "Shop");

  // Shown in a browser, the page has the script element and the title it was given.
  ASSERT_EQ(RegisterPrivateHostHandler(), S_OK);
  ComPtr<browser::WebBrowser> preview = browser::WebBrowser::Create();
  preview->Navigate(address);
  ASSERT_TRUE(WaitIdle(*preview));
  ASSERT_TRUE(preview->Document());
  EXPECT_EQ(preview->Document()->tags("SCRIPT").length(), 2);  // the template's and the cell's
  // The preview keeps the title it was given, so the copied script did not change it.
  EXPECT_EQ(preview->Document()->title(), "b1");
  EXPECT_EQ(s.Document->title(), "Shop");
}

TEST_F(PrivateHost, ARelativeBaseResolvesOnceInTheCut) {
  // A relative base, "base/", that must be applied exactly once when the link is made absolute.
  TmyDOM& s = ShowPage(
      "<html><head><base href='base/'></head><body><a href='foo.html'>Foo</a></body></html>");
  int link = 0;
  for (int p = 1; p <= s.EntryCount && link == 0; ++p) {
    if (s.Entries[p]->Link == 1) link = p;
  }
  ASSERT_GT(link, 0);
  const std::string cut = Body(FetchPrivatePage(FilterAddress(s.WindowNumber, link)));
  EXPECT_NE(cut.find(browser::FileUrlFromPath((dir_ / "base/foo.html").string())),
            std::string::npos)
      << cut;
  // If the cut resolved the base a second time, this doubled path would appear.
  EXPECT_EQ(cut.find("base/base/"), std::string::npos) << cut;
}

TEST_F(PrivateHost, AnElementWithoutMarkupGivesTheMessagePageInsideTheTemplate) {
  TmyDOM& s = ShowPage(kPage);
  // Entry 0 has no mark-up to cut.
  const std::string page = FetchPrivatePage(FilterAddress(s.WindowNumber, 0));
  const std::string body = Body(page);
  // A second "<HTML>" inside the body: the message page is nested within the template.
  EXPECT_NE(body.find("<HTML>"), std::string::npos);
  EXPECT_NE(body.find("Filter not found in original document."), std::string::npos);
}

TEST_F(PrivateHost, BadFilterAddressesGiveAnEmptyPageAndTheStatusSaysWhy) {
  TmyDOM& s = ShowPage(kPage);
  const std::string w = std::to_string(s.WindowNumber);
  // The bad queries are a non-number id, ids far past the last entry, and a negative window. Each
  // one gives an empty answer and an error on the status bar.
  for (const std::string& query :
       std::vector<std::string>{"window=" + w + "&id=abc", "window=" + w + "&id=5000",
                                std::string("window=-1&id=2"), "window=" + w + "&id=2000"}) {
    // Cleared before each request, so the check sees only that request's message.
    status_.SetPanelText(0, "");
    EXPECT_EQ(FetchPrivatePage("http://vellumtrace.localhost/filter?" + query), "") << query;
    EXPECT_EQ(Status().rfind("NsGetOurData ERROR : ", 0), 0u) << query << ": " << Status();
  }
  status_.SetPanelText(0, "");
  FetchPrivatePage("http://vellumtrace.localhost/filter?window=0&id=abc");
  // The exact wording for an id that is not a number.
  EXPECT_EQ(Status(), "NsGetOurData ERROR : 'abc' is not a valid integer value");
  // A window beyond the list keeps the session chosen before.
  EXPECT_NE(FetchPrivatePage("http://vellumtrace.localhost/filter?window=99&id=2").find("a1"),
            std::string::npos);
}

// Start builds the whole answer up front, and TotalSize reports its length. A Read that leaves
// bytes behind returns E_PENDING with the count it copied. The Read that reaches the end returns
// S_FALSE with whatever remained: here total minus 10, even though total bytes were asked for.
// Every later Read returns S_FALSE with 0.
TEST_F(PrivateHost, ReadHandsOutTheAnswerThenSaysThereIsNoMore) {
  TmyDOM& s = ShowPage(kPage);
  ComPtr<TOurNSHandler> h = MakeCom<TOurNSHandler>();
  ASSERT_EQ(h->Start(FilterAddress(s.WindowNumber, 2).c_str(), nullptr, nullptr, 0, 0), S_OK);
  const ULONG total = static_cast<ULONG>(h->TotalSize());
  ASSERT_GT(total, 10u);
  std::string buffer(total, '\0');
  ULONG n = 0;
  EXPECT_EQ(h->Read(buffer.data(), 10, &n), E_PENDING);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(h->Read(buffer.data() + 10, total, &n), S_FALSE);
  EXPECT_EQ(n, total - 10);
  EXPECT_EQ(h->Read(buffer.data(), total, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buffer.rfind("<HTML>", 0), 0u);
  // Terminate after the last Read ends the request with S_OK.
  EXPECT_EQ(h->Terminate(0), S_OK);
}

TEST_F(PrivateHost, ABrowserShowsThePrivateHostThroughTheInternetSession) {
  TmyDOM& s = ShowPage(kPage);
  ASSERT_EQ(RegisterPrivateHostHandler(), S_OK);
  ComPtr<browser::WebBrowser> preview = browser::WebBrowser::Create();
  preview->Navigate(FilterAddress(s.WindowNumber, 2));
  ASSERT_TRUE(WaitIdle(*preview));
  ASSERT_TRUE(preview->Document());
  // The cut of entry 2 holds just the first table, under the title built from its text.
  EXPECT_EQ(preview->Document()->tags("TABLE").length(), 1);
  EXPECT_EQ(preview->Document()->title(), "a1 in link");
}

TEST_F(PrivateHost, AFrameViewIsUtf8AndSaysSoWhateverItsFrameDeclared) {
  // The frame declares windows-1252 and is stored in that encoding.
  WritePage("frame.html",
            "<html><head><meta charset=windows-1252><title>f</title></head>"
            "<body><p>na\xEFve caf\xE9</p></body></html>");
  TmyDOM& s = ShowPage(
      "<html><frameset cols='50%,50%'><frame src='frame.html'><frame src='about:blank'>"
      "</frameset></html>");
  int frame = 0;
  // Looks for the first entry of frame 1 that is not a table, row, column, image or link, which is
  // the frame's whole document.
  for (int p = 1; p <= s.EntryCount && frame == 0; ++p) {
    const Tnode& e = *s.Entries[p];
    if (e.Frame == 1 && !e.Table && !e.Row && !e.Col && !e.Image && !e.Link) frame = p;
  }
  ASSERT_GT(frame, 0);
  const std::string address = FilterAddress(s.WindowNumber, frame);
  const std::string page = FetchPrivatePage(address);
  // The answer opens with a UTF-8 declaration, whatever the frame declared.
  EXPECT_EQ(page.rfind("<HTML><head><meta charset=\"utf-8\">", 0), 0u) << page;
  // The frame's text is re-encoded from its declared charset into UTF-8 bytes.
  EXPECT_NE(page.find("na\xC3\xAFve caf\xC3\xA9"), std::string::npos) << page;
  // No trace of the old charset is left to contradict the new declaration.
  EXPECT_EQ(page.find("1252"), std::string::npos) << page;

  // It reads right in a browser, and opened again from a file.
  ASSERT_EQ(RegisterPrivateHostHandler(), S_OK);
  // The text is checked twice: once as served by the handler, and once from a copy saved to a
  // file, which must read right by its own declaration.
  for (const std::string& url : {address, WritePage("saved.html", page)}) {
    ComPtr<browser::WebBrowser> shown = browser::WebBrowser::Create();
    shown->Navigate(url);
    ASSERT_TRUE(WaitIdle(*shown));
    ASSERT_TRUE(shown->Document());
    const std::string text = shown->Document()->body()->innerText();
    EXPECT_NE(text.find("na\xC3\xAFve caf\xC3\xA9"), std::string::npos) << url << ": " << text;
  }
}

TEST_F(PrivateHost, PagesOfTheWebOrOfLocalFilesCannotFrameOrLinkThePrivateHost) {
  TmyDOM& s = ShowPage(kPage);
  ASSERT_EQ(RegisterPrivateHostHandler(), S_OK);
  const std::string view = FilterAddress(s.WindowNumber, 2);
  // A page whose only content is an iframe pointing at the private address.
  const std::string frame = "<title>Cats</title><iframe src='" + view + "'></iframe>";
  browser::testing::TestServer web;
  web.server().Get("/", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(frame, "text/html");
  });
  ComPtr<browser::WebBrowser> b = browser::WebBrowser::Create();
  // The same page is tried twice, once served from the web test server and once as a local file.
  for (const std::string& page : {web.Url("/"), WritePage("cats.html", frame)}) {
    b->Navigate(page);
    ASSERT_TRUE(WaitIdle(*b));
    ASSERT_EQ(b->Frames().size(), 1u) << page;
    EXPECT_EQ(b->Frames()[0]->LoadError(), "The page may not open this address.") << page;
    EXPECT_EQ(b->Frames()[0]->Document()->tags("TABLE").length(), 0) << page;
    // A navigation that names either page as its origin is refused outright.
    EXPECT_EQ(b->NavigateFrom(view, b->LocationURL()), E_ACCESSDENIED) << page;
  }
  // The band's own navigation (a preview, a window it opened) shows it.
  EXPECT_EQ(b->Navigate(view), S_OK);
  ASSERT_TRUE(WaitIdle(*b));
  EXPECT_EQ(b->Document()->title(), "a1 in link");
}

TEST_F(PrivateHost, LoaderIsCompleteScriptFreeAndOffline) {
  ComPtr<TUILess> loader = MakeCom<TUILess>();
  // A blank address still yields a complete document with a body.
  loader->LoadDocument("", "about:blank");
  ASSERT_TRUE(loader->DomDocument());
  EXPECT_TRUE(loader->DomDocument()->body());
  VARIANT ambient;
  EXPECT_EQ(loader->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr,
                           &ambient, nullptr, nullptr),
            S_OK);
  // The loader reports a fixed download-control value for the ambient property.
  EXPECT_EQ(ambient.GetInt32(), 0x10000F80);
  // Any other dispid, such as 7, is not a member.
  EXPECT_EQ(
      loader->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &ambient, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);

  loader->LoadDocument("<title>t</title><p id=p>x</p><script>document.title='ran'</script>", "");
  ASSERT_TRUE(loader->DomDocument());
  // The title is "t" rather than "ran", so the loaded markup's script did not run.
  EXPECT_EQ(loader->DomDocument()->title(), "t");
  // Kept off line: a network address is not loaded and the call returns at once.
  loader->LoadDocument("", "http://127.0.0.1:9/never");
  // The document now holds no P element. The markup loaded before was replaced, and nothing came
  // from the network address.
  EXPECT_EQ(loader->DomDocument()->tags("P").length(), 0);
  loader->Close();
  // Close drops the document.
  EXPECT_EQ(loader->DomDocument(), nullptr);
}

TEST_F(PrivateHost, HostHandlerShowsTheBandMenuOnlyInFilterMode) {
  TmyDOM& s = ShowPage(kPage);
  // Tag 20 is given twice, to the "Filter" submenu and to "Show Mouse Borders". "Show Mouse
  // Borders" starts out disabled.
  widgets::PopupMenu menu("Popup_IE_Filter");
  widgets::MenuItem* open = menu.Add("Open in New Window", 1);
  widgets::MenuItem* filter = menu.Add("Filter", 20);
  widgets::MenuItem* item = filter->Add("Item in New Window", 10);
  widgets::MenuItem* table = filter->Add("Select Table", 21);
  widgets::MenuItem* borders = menu.Add("Show Mouse Borders", 20);
  borders->SetEnabled(false);
  s.PopupMenu = &menu;
  ComPtr<TDocHostUIHandler> handler = MakeCom<TDocHostUIHandler>(&s);
  // The handler is installed as the document's UI handler, so context-menu requests on the
  // document reach it.
  s.Document->SetUIHandler(ComPtr<IUnknown>(handler->GetUnknown()));

  dom::Document& doc = *s.Document;
  // Outside filter mode the handler declines, and the browser keeps its own menu.
  EXPECT_FALSE(browser::AskHostForContextMenu(doc, 10, 20));
  EXPECT_FALSE(menu.IsOpen());

  s.FilterMode = true;
  s.SelectedIndex = 2;  // entry 3, a row of table 1
  // In filter mode the handler takes the request and pops up the band's menu at the mouse point.
  EXPECT_TRUE(browser::AskHostForContextMenu(doc, 10, 20));
  EXPECT_TRUE(menu.IsOpen());
  EXPECT_EQ(menu.PopupPoint().x, 10);
  EXPECT_FALSE(open->Enabled());  // no link under the mouse
  EXPECT_TRUE(item->Enabled());
  EXPECT_TRUE(table->Enabled());
  EXPECT_FALSE(borders->Enabled());  // tag 20 finds the submenu first
  EXPECT_EQ(s.FindMenuItemByTag(20), filter);
  // The menu is closed and detached because it is a local that goes away at the end of the test.
  menu.CloseUp();
  s.PopupMenu = nullptr;
}

// Runs `action` once, as a message handled in the first pump after `ready` holds (it is asked
// again in every pump), or not at all once `done` holds.
void WhenReady(std::function<bool()> ready, std::function<bool()> done,
               std::function<void()> action) {
  // The task lives in a shared_ptr and captures itself, so each pump can post the same function
  // again. Setting it to nullptr drops that self-reference.
  auto task = std::make_shared<std::function<void()>>();
  *task = [ready = std::move(ready), done = std::move(done), action = std::move(action), task] {
    // done is checked before ready, so action never runs once the watched work has finished.
    if (done()) {
      *task = nullptr;  // breaks the cycle
    } else if (ready()) {
      action();
      *task = nullptr;
    } else {
      // Re-posting itself is what makes ready get asked once per pump.
      msgloop::PostToUiThread(*task);
    }
  };
  msgloop::PostToUiThread(*task);
}

// For example, Images("a", 2) gives "<html><body><img src='a1.png'><img
// src='a2.png'></body></html>".
std::string Images(const std::string& prefix, int count) {
  std::string html = "<html><body>";
  for (int i = 1; i <= count; ++i) html += "<img src='" + prefix + std::to_string(i) + ".png'>";
  return html + "</body></html>";
}

// A band whose page lists 25 images, and a request for that list made as the browser makes it:
// from a posted message, with nothing of the band on the stack. `during_list` runs in the list's
// pump (after its first ten images). Answers the page the request gave.
class PrivateHostPumps : public PrivateHost {
 protected:
  // The band is added to SessionList, so filter addresses carrying its window number find it. It
  // has its own status bar and tree, apart from the fixture's.
  TmyDOM& OpenBand() {
    band_ = new TmyDOM();
    SessionList::Add(band_);
    band_->InitSession(nullptr, nullptr, &band_status_, nullptr);
    band_->FilterTree = &band_tree_;
    Show(*band_, Images("a", 25));
    return *band_;
  }
  // pages_ numbers the files (page1.html, page2.html and so on), so showing a new page never
  // overwrites an earlier one.
  void Show(TmyDOM& s, const std::string& html) {
    auto web = browser::WebBrowser::Create();
    web->Navigate(WritePage("page" + std::to_string(++pages_) + ".html", html));
    ASSERT_TRUE(WaitIdle(*web));
    s.Browser = BrowserRef(web.get());
    s.RefreshDocuments();
    s.ParseDocument();
  }
  // The entry whose Image is -1 is the list of all images. If there is none, 0 is returned, which
  // is the entry with no markup.
  static int ImagesEntry(TmyDOM& s) {
    for (int p = 1; p <= s.EntryCount; ++p) {
      if (s.Entries[p]->Image == -1) return p;
    }
    return 0;
  }
  // The fetch is posted so that it runs from a message loop. WhenReady watches the band's status
  // bar until it shows "Finding all images", then runs during_list inside the list's own pump. If
  // the fetch finishes first, WhenReady drops it.
  std::string RequestList(std::function<void()> during_list) {
    const std::string url = FilterAddress(band_->WindowNumber, ImagesEntry(*band_));
    bool done = false;
    std::string page;
    msgloop::PostToUiThread([&] {
      page = FetchPrivatePage(url);
      done = true;
    });
    WhenReady([this] { return band_status_.PanelText(0).rfind("Finding all images", 0) == 0; },
              [&] { return done; }, std::move(during_list));
    // Pumps for up to 20 seconds until the posted fetch has stored its answer.
    EXPECT_TRUE(msgloop::PumpUntil([&] { return done; }, std::chrono::milliseconds(20000)));
    return page;
  }

  TmyDOM* band_ = nullptr;
  widgets::StatusBar band_status_{"sb1"};
  widgets::TreeList band_tree_{"tv"};
  // A counter for the names of the page files.
  int pages_ = 0;
};

TEST_F(PrivateHostPumps, ABandClosedWhileItsListIsBuiltEndsTheRequestWithoutTouchingIt) {
  TmyDOM& other = BandSession();  // a second band, which hears why the answer is empty
  // This session shares status_ with Status(), which is where the closed band's error is read.
  other.InitSession(nullptr, nullptr, &status_, nullptr);
  OpenBand();
  bool closed = false;
  const std::string page = RequestList([&] {
    // What closing the bar does: the window leaves the list and the session is released.
    SessionList::Remove(band_->WindowNumber);
    band_->ReleaseSession();
    closed = true;
  });
  ASSERT_TRUE(closed);
  // The request ends with an empty answer and does not build a list for the released band.
  EXPECT_EQ(page, "");
  EXPECT_EQ(Status(), "NsGetOurData ERROR : The window of the page was closed");
}

TEST_F(PrivateHostPumps, AListWhosePageIsParsedAgainMeanwhileIsAbandonedNotKept) {
  TmyDOM& s = OpenBand();
  // The band is shown a new page with different image names while the old list is still being
  // built.
  const std::string page = RequestList([&] { Show(s, Images("b", 25)); });
  EXPECT_EQ(page, "");
  EXPECT_EQ(band_status_.PanelText(0),
            "NsGetOurData ERROR : The page changed while its view was built");
  // The half-built list must not be stored as the list of the new page.
  EXPECT_EQ(s.AllImagesPage, "") << "no list of the old page kept as the new page's";
  // The next request lists the new page alone.
  const std::string list = FetchPrivatePage(FilterAddress(s.WindowNumber, ImagesEntry(s)));
  EXPECT_NE(list.find("All Images at"), std::string::npos);
  EXPECT_EQ(s.AllImagesPage.find("a1.png"), std::string::npos) << s.AllImagesPage;
  EXPECT_NE(s.AllImagesPage.find("b25.png"), std::string::npos) << s.AllImagesPage;
  // The band is removed and released by hand, the same steps the close test takes.
  SessionList::Remove(s.WindowNumber);
  s.ReleaseSession();
}

TEST_F(PrivateHost, SinksForwardEveryEventOrNothingWithoutANotification) {
  int calls = 0;
  ComPtr<TBrowserClick> sink = MakeCom<TBrowserClick>([&](IDispatch*) { ++calls; });
  // Any dispid, 42 here, reaches the notification and returns S_OK.
  EXPECT_EQ(sink->Invoke(42, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(calls, 1);
  sink->ClearNotification();
  // After ClearNotification, Invoke still succeeds but calls nothing.
  EXPECT_EQ(sink->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(calls, 1);
  UINT count = 0;
  // The sink offers no type information.
  EXPECT_EQ(sink->GetTypeInfoCount(&count), E_NOTIMPL);
}

}  // namespace
}  // namespace vt::testing
