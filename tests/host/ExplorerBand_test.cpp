/*
 * Exercises the desk band object against a fake shell site and a fake band form, checking what the
 * band reports to the shell and how it routes focus, keys and teardown. The site answers GetWindow
 * with a fixed handle, serves the browser for SID_SWebBrowserApp and records each focus change.
 * The form factory installed in SetUp records the parent and page session it is handed, and builds
 * a FakeForm whose counters live in the fixture's FormRecord. Tests connect the band with SetSite
 * first, then call GetWindow to create the form, and end it with CloseDW or by releasing the band.
 */
#include "host/ExplorerBand.h"

#include "host/clsids.h"
#include "host_fixture.h"
#include "platform/msgloop/unwind.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/keyboard.h"
#include "platform/widgets/standard.h"
#include "publishing/SnippetEditor.h"

namespace vt {
namespace {

using namespace com;
using namespace shell;
using testing::HostTest;

// A band site as the shell provides one: focus callback, window, command target and the browser
// as a service.
class FakeSite
    : public ComObject<IInputObjectSite, IOleWindow, IOleCommandTarget, IServiceProvider> {
 public:
  explicit FakeSite(ComPtr<browser::WebBrowser> b) : browser_(std::move(b)) {}
  // Records each focus report so tests can check both the focus value and which object the band
  // passed as itself.
  HRESULT OnFocusChangeIS(IUnknown* object, BOOL focus) override {
    focus_calls.push_back(focus);
    last_object = object;
    return S_OK;
  }
  // Hands out a fixed handle that tests then expect as the band's parent window and as the parent
  // given to the form factory.
  HRESULT GetWindow(HWND* out) override {
    *out = 4711;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  // Only the browser-app service is served, by querying the wrapped browser. Any other service
  // clears the out pointer and is refused.
  HRESULT QueryService(const GUID& service, const GUID& iid, void** out) override {
    *out = nullptr;
    if (service != SID_SWebBrowserApp) return SVC_E_UNKNOWNSERVICE;
    return browser_->QueryInterface(iid, out);
  }

  std::vector<BOOL> focus_calls;
  IUnknown* last_object = nullptr;

 private:
  ComPtr<browser::WebBrowser> browser_;
};

// Counters kept by the fixture rather than the form, so tests can still read them after the band
// has destroyed its form.
struct FormRecord {
  HWND parent = 0;
  TmyDOM* session = nullptr;
  int messages = 0;
  int teardowns = 0;
  int forms = 0;
  bool alive = false;
};

class FakeForm : public BandWindow {
 public:
  explicit FakeForm(FormRecord& r) : r_(r) {
    r_.alive = true;
    ++r_.forms;
    // A real handle on the UI loop, so any message the band sends or dispatches to the form's
    // window is counted.
    hwnd_ = msgloop::UiLoop().CreateWindowHandle([this](auto, auto, auto, auto) {
      ++r_.messages;
      return msgloop::LRESULT{0};
    });
  }
  ~FakeForm() override {
    msgloop::UiLoop().DestroyWindowHandle(hwnd_);
    r_.alive = false;
  }
  msgloop::HWND WindowHandle() const override { return hwnd_; }
  void TearDown() override { ++r_.teardowns; }
  widgets::Control* RenameBox() override { return &rename_box; }

  // Public so key tests can install an OnKeyDown handler and reach its window.
  widgets::Edit rename_box{"Edit7"};

 private:
  FormRecord& r_;
  msgloop::HWND hwnd_ = 0;
};

class ExplorerBandTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    browser_ = browser::WebBrowser::Create();
    site_ = MakeCom<FakeSite>(browser_);
    // Each form the band asks for is recorded and bound to record_, which outlives it.
    SetBandFormFactory([this](HWND parent, TmyDOM& session) {
      record_.parent = parent;
      record_.session = &session;
      return std::make_unique<FakeForm>(record_);
    });
  }
  void TearDown() override {
    // Removed before the base teardown so no later test builds forms against this fixture's
    // record_.
    SetBandFormFactory(nullptr);
    HostTest::TearDown();
  }
  ComPtr<TExplorerBand> ConnectedBand() {
    auto band = MakeCom<TExplorerBand>();
    // The band is given the site's IOleWindow pointer; the next test shows it then knows the
    // site's window and browser.
    EXPECT_EQ(band->SetSite(static_cast<IOleWindow*>(site_.get())), S_OK);
    return band;
  }

  ComPtr<browser::WebBrowser> browser_;
  ComPtr<FakeSite> site_;
  FormRecord record_;
};

// GetBandInfo fills every size field and the mode flags whatever dwMask asks for, and keeps the
// band ID. It writes the title only when DBIM_TITLE is set. On return dwMask keeps only the bits
// it handled, so the background-colour bit asked for in the second call is cleared.
TEST_F(ExplorerBandTest, BandInfoIsFilledWhateverTheMaskAsks) {
  auto band = ConnectedBand();
  DESKBANDINFO info;
  info.dwMask = DBIM_TITLE;
  ASSERT_EQ(band->GetBandInfo(7, 0, &info), S_OK);
  EXPECT_EQ(band->BandID(), 7u);
  EXPECT_EQ(info.ptMinSize.x, -1);
  EXPECT_EQ(info.ptMinSize.y, 22);
  EXPECT_EQ(info.ptMaxSize.x, -1);
  EXPECT_EQ(info.ptMaxSize.y, -1);
  EXPECT_EQ(info.ptIntegral.x, 1);
  EXPECT_EQ(info.ptIntegral.y, 1);
  EXPECT_EQ(info.ptActual.x, 200);
  EXPECT_EQ(info.ptActual.y, -1);
  EXPECT_EQ(info.dwModeFlags, DBIMF_VARIABLEHEIGHT);
  EXPECT_EQ(std::u16string(info.wszTitle), u"Vellumtrace");
  EXPECT_EQ(info.dwMask, DBIM_TITLE);

  DESKBANDINFO colour;
  colour.dwMask = DBIM_MINSIZE | DBIM_ACTUAL | DBIM_BKCOLOR;
  colour.wszTitle[0] = u'x';
  ASSERT_EQ(band->GetBandInfo(1, 0, &colour), S_OK);
  EXPECT_EQ(colour.dwMask, DBIM_MINSIZE | DBIM_ACTUAL);
  EXPECT_EQ(colour.wszTitle[0], u'x');  // no title asked for
}

// The form is created on the first GetWindow and reused afterwards, so a second call gives the
// same handle and the factory runs once. CloseDW tears the form down once, frees it and detaches
// the page session.
TEST_F(ExplorerBandTest, SiteGivesWindowBrowserAndFormCreation) {
  auto band = ConnectedBand();
  EXPECT_EQ(band->ParentWindow(), 4711u);
  EXPECT_EQ(band->Browser().get(), static_cast<browser::IWebBrowser2*>(browser_.get()));

  HWND window = 0;
  ASSERT_EQ(band->GetWindow(&window), S_OK);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(window, band->Form()->WindowHandle());
  EXPECT_EQ(record_.parent, 4711u);
  ASSERT_NE(record_.session, nullptr);
  EXPECT_EQ(record_.session->Browser.get(), band->Browser().get());

  HWND again = 0;
  EXPECT_EQ(band->GetWindow(&again), S_OK);
  EXPECT_EQ(again, window);
  EXPECT_EQ(record_.forms, 1);

  GUID clsid{};
  EXPECT_EQ(band->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ExplorerBand);
  EXPECT_EQ(band->IsDirty(), S_FALSE);
  EXPECT_EQ(band->QueryContextMenu(0, 0, 0, 0, 0), E_ABORT);
  EXPECT_TRUE(band.As<IDeskBand>());
  EXPECT_TRUE(band.As<IDockingWindow>());
  EXPECT_TRUE(band.As<IPersist>());
  EXPECT_TRUE(band.As<IInputObject>());

  EXPECT_EQ(band->CloseDW(0), S_OK);
  EXPECT_EQ(record_.teardowns, 1);
  EXPECT_FALSE(record_.alive);
  EXPECT_EQ(band->PageSession(), nullptr);
}

// A parent notification reaching the form's window gives the band focus. The band reports this to
// the site with its IDeskBand pointer and the value -1, and the form's procedure still receives
// the message.
TEST_F(ExplorerBandTest, ChildNotificationGivesTheBandFocusAndTellsTheSite) {
  auto band = ConnectedBand();
  HWND window = 0;
  band->GetWindow(&window);
  EXPECT_EQ(band->HasFocusIO(), S_FALSE);

  msgloop::UiLoop().SendMessage(window, msgloop::WM_PARENTNOTIFY, 0x201, 0);
  EXPECT_EQ(band->HasFocusIO(), S_OK);
  ASSERT_EQ(site_->focus_calls.size(), 1u);
  EXPECT_EQ(site_->focus_calls[0], -1);
  EXPECT_EQ(site_->last_object, static_cast<IDeskBand*>(band.get()));
  EXPECT_EQ(record_.messages, 1);  // the form still sees the message

  // Hiding the band drops focus and reports 0 to the site.
  EXPECT_EQ(band->ShowDW(0), S_OK);
  EXPECT_EQ(band->HasFocusIO(), S_FALSE);
  EXPECT_EQ(site_->focus_calls.back(), 0);

  // With the flag clear the hook only passes messages on.
  SetBandActive(false);
  msgloop::UiLoop().SendMessage(window, msgloop::WM_PARENTNOTIFY, 0x201, 0);
  EXPECT_EQ(band->HasFocusIO(), S_FALSE);
  // The site's focus call count stays at 2, and only the form's message count rises.
  EXPECT_EQ(site_->focus_calls.size(), 2u);
  EXPECT_EQ(record_.messages, 2);
  EXPECT_EQ(band->CloseDW(0), S_OK);  // closes even with the flag clear
  EXPECT_EQ(record_.teardowns, 1);
}

// Tab is returned with S_FALSE so the site can move focus, and the form never sees it. Other keys
// are dispatched to the form's window and answered S_OK.
TEST_F(ExplorerBandTest, TabIsLeftToTheSiteOtherKeysAreDispatched) {
  auto band = ConnectedBand();
  HWND window = 0;
  band->GetWindow(&window);
  msgloop::MSG tab{window, msgloop::WM_KEYDOWN, msgloop::VK_TAB, 0, {}};
  EXPECT_EQ(band->TranslateAcceleratorIO(&tab), S_FALSE);
  EXPECT_EQ(record_.messages, 0);
  msgloop::MSG key{window, msgloop::WM_KEYDOWN, 'A', 0, {}};
  EXPECT_EQ(band->TranslateAcceleratorIO(&key), S_OK);
  EXPECT_EQ(record_.messages, 1);
  EXPECT_EQ(band->TranslateAcceleratorIO(nullptr), E_POINTER);
}

// A key addressed to the visible rename box goes to its OnKeyDown, with the modifier state current
// when it is translated, and never to the form window.
TEST_F(ExplorerBandTest, KeysReachTheControlTheyAreAddressedToAndEnterForTheHiddenRenameBoxNobody) {
  auto band = ConnectedBand();
  HWND window = 0;
  band->GetWindow(&window);
  auto& box = static_cast<FakeForm*>(band->Form())->rename_box;
  std::vector<std::string> keys;
  box.OnKeyDown = [&](widgets::Control&, widgets::KeyEvent& key) {
    keys.push_back(key.text + (key.ctrl ? "+ctrl" : ""));
  };
  const HWND box_window = widgets::ControlWindow(box);
  {
    // Holds Ctrl down only for this one key, which arrives as "c+ctrl".
    widgets::KeyStateScope ctrl({false, true, false});
    msgloop::MSG copy{box_window, msgloop::WM_KEYDOWN, 'C', 0, {}};
    EXPECT_EQ(band->TranslateAcceleratorIO(&copy), S_OK);
  }
  msgloop::MSG enter{box_window, msgloop::WM_KEYDOWN, msgloop::VK_RETURN, 0, {}};
  EXPECT_EQ(band->TranslateAcceleratorIO(&enter), S_OK);
  EXPECT_EQ(keys, (std::vector<std::string>{"c+ctrl", "Enter"}));
  EXPECT_EQ(record_.messages, 0);  // not the form's

  // Once the box is hidden, a character message for it is nulled in place and answered S_FALSE.
  // Enter key-downs are also refused without reaching the handler.
  box.Hide();
  msgloop::MSG late{box_window, msgloop::WM_CHAR, 13, 0, {}};
  EXPECT_EQ(band->TranslateAcceleratorIO(&late), S_FALSE);
  EXPECT_EQ(late.message, msgloop::WM_NULL);
  msgloop::MSG hidden{box_window, msgloop::WM_KEYDOWN, msgloop::VK_RETURN, 0, {}};
  EXPECT_EQ(band->TranslateAcceleratorIO(&hidden), S_FALSE);
  EXPECT_EQ(keys.size(), 2u);
  band->CloseDW(0);
}

// The editor runs modally, so the script checks keys from inside it. Each press returns the result
// and whatever message remains after translation, which shows whether the band consumed the key.
TEST_F(ExplorerBandTest, TheSnippetEditorsDeleteBoldItalicUnderlineAndEscapeAreCarriedOutOnce) {
  auto band = ConnectedBand();
  HWND window = 0;
  band->GetWindow(&window);
  std::vector<std::string> requests;
  // Records each editing request with its command, so a key can be shown to cause exactly one
  // request.
  widgets::HtmlEdit::ScopedResponder engine(
      [&](widgets::HtmlEdit&, const std::string& op, const widgets::Json& args) -> widgets::Json {
        requests.push_back(op + " " + args.value("command", widgets::Json()).dump());
        return nullptr;
      });
  TmyDOM& session = BandSession();
  bool escaped = false;
  widgets::ScopedModalScript user([&](widgets::Form& form) {
    auto& editor = dynamic_cast<TfrmEditor&>(form);
    ASSERT_EQ(TfrmEditor::Showing(), &editor);
    const HWND document = widgets::ControlWindow(editor.DHTML);
    auto press = [&](msgloop::UINT message, msgloop::WPARAM code) {
      msgloop::MSG m{document, message, code, 0, {}};
      const HRESULT hr = band->TranslateAcceleratorIO(&m);
      return std::make_pair(hr, m.message);
    };
    requests.clear();
    // Delete is carried out as a single editor request and consumed, so the document's own
    // handling cannot perform it a second time.
    EXPECT_EQ(press(msgloop::WM_KEYDOWN, msgloop::VK_DELETE),
              std::make_pair(S_FALSE, msgloop::WM_NULL));
    EXPECT_EQ(requests, std::vector<std::string>{"editorExec 5004"});
    // Character 2 toggles the bold button; the next two characters set italic and underline, as
    // the checks after them show.
    EXPECT_EQ(press(msgloop::WM_CHAR, 2), std::make_pair(S_FALSE, msgloop::WM_NULL));
    EXPECT_TRUE(editor.btnBold.Down());
    EXPECT_EQ(press(msgloop::WM_CHAR, 2).first, S_FALSE);
    EXPECT_FALSE(editor.btnBold.Down()) << "a second Ctrl+B releases the button";
    press(msgloop::WM_CHAR, 9);
    press(msgloop::WM_CHAR, 21);
    EXPECT_TRUE(editor.btnItalic.Down());
    EXPECT_TRUE(editor.btnUnderline.Down());
    // Any other key of the document goes on to it; a key outside the editor is not its own.
    EXPECT_EQ(press(msgloop::WM_KEYDOWN, 'X'), std::make_pair(S_OK, msgloop::WM_KEYDOWN));
    widgets::Edit elsewhere("Elsewhere");
    msgloop::MSG other{widgets::ControlWindow(elsewhere), msgloop::WM_CHAR, 2, 0, {}};
    // The same bold character sent to a window outside the editor's document is passed on without
    // toggling bold.
    EXPECT_EQ(band->TranslateAcceleratorIO(&other), S_OK);
    EXPECT_FALSE(editor.btnBold.Down());
    // Escape is consumed and closes the editor, which OpenSnippetEditor then reports as Cancel.
    EXPECT_EQ(press(msgloop::WM_CHAR, 27).first, S_FALSE);
    escaped = true;
  });
  EXPECT_EQ(OpenSnippetEditor(session, 0), widgets::ModalResult::Cancel);
  EXPECT_TRUE(escaped);
  EXPECT_EQ(TfrmEditor::Showing(), nullptr);
  band->CloseDW(0);
}

// With the active flag cleared before the band exists, SetSite still succeeds but records no
// parent. GetWindow zeroes the handle without creating a form, and GetBandInfo leaves the
// structure untouched, mask and sizes alike.
TEST_F(ExplorerBandTest, ClearedFlagCreatesNothingAndLeavesBandInfo) {
  SetBandActive(false);
  auto band = MakeCom<TExplorerBand>();
  EXPECT_EQ(band->SetSite(static_cast<IOleWindow*>(site_.get())), S_OK);
  EXPECT_EQ(band->ParentWindow(), 0u);
  HWND window = 99;
  EXPECT_EQ(band->GetWindow(&window), S_OK);
  EXPECT_EQ(window, 0u);
  EXPECT_EQ(record_.forms, 0);
  EXPECT_EQ(band->PageSession(), nullptr);
  DESKBANDINFO info;
  info.dwMask = DBIM_BKCOLOR;
  info.ptActual = {3, 4};
  EXPECT_EQ(band->GetBandInfo(5, 0, &info), S_OK);
  EXPECT_EQ(info.dwMask, DBIM_BKCOLOR);
  EXPECT_EQ(info.ptActual.x, 3);
  EXPECT_EQ(band->ShowDW(1), S_OK);
  EXPECT_EQ(band->HasFocusIO(), S_FALSE);
}

// Dropping the last reference to a band with an open form tears the form down once and frees it.
TEST_F(ExplorerBandTest, ReleasingAnOpenBandClosesItsForm) {
  {
    auto band = ConnectedBand();
    HWND window = 0;
    band->GetWindow(&window);
    ASSERT_TRUE(record_.alive);
  }
  EXPECT_EQ(record_.teardowns, 1);
  EXPECT_FALSE(record_.alive);
}

// Even when the factory throws, GetWindow answers S_OK with a null handle. The exception text is
// shown after a fixed prefix in the browser's status bar.
TEST_F(ExplorerBandTest, FailingFormStillAnswersOk) {
  SetBandFormFactory([](HWND, TmyDOM&) -> std::unique_ptr<BandWindow> {
    throw std::runtime_error("Database file not found");
  });
  auto band = ConnectedBand();
  HWND window = 5;
  EXPECT_EQ(band->GetWindow(&window), S_OK);
  EXPECT_EQ(window, 0u);
  // The bar stays empty, and the browser's status bar says why.
  EXPECT_EQ(browser_->StatusText(), "Vellumtrace could not open its bar: Database file not found");
  EXPECT_EQ(band->CloseDW(0), S_OK);
}

// While a loop scope is open, CloseDW tears down and detaches the form at once but frees it only
// when the scope ends. After that its window handle no longer exists.
TEST_F(ExplorerBandTest, AFormClosedWhileTheLoopRunsUnderItIsFreedOnceThatCallHasUnwound) {
  auto band = ConnectedBand();
  HWND window = 0;
  band->GetWindow(&window);
  {
    msgloop::LoopScope tick;  // a tick of the form suspended in the message loop
    EXPECT_EQ(band->CloseDW(0), S_OK);
    EXPECT_EQ(record_.teardowns, 1);
    EXPECT_EQ(band->Form(), nullptr);
    EXPECT_EQ(band->PageSession(), nullptr);
    EXPECT_TRUE(record_.alive);
  }
  EXPECT_FALSE(record_.alive);
  EXPECT_FALSE(msgloop::UiLoop().IsWindow(window));
}

}  // namespace
}  // namespace vt
