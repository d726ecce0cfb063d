/*
 * Drives the browser helper object by invoking its IDispatch with browser event IDs, and checks
 * the flags it sets on the band's page session. SetSite picks the session that exists at that
 * moment. With a real browser SetSite also subscribes to its events, recording a cookie and
 * connection point that OnQuit releases. The tests cover which event IDs are accepted, helpers
 * without a session or with a released one, the cleared band flag, two browser windows, and
 * registering the class factory with the shell.
 */
#include "host/IEBrowserHelper.h"

#include "host/clsids.h"
#include "host_fixture.h"
#include "platform/registry/registry.h"

namespace vt {
namespace {

using namespace com;
using testing::HostTest;

// Invokes one event as a method call with the given arguments; no result or exception information
// is requested.
HRESULT Fire(TIEBrowserHelper& bho, DISPID id, std::vector<VARIANT> args = {}) {
  DISPPARAMS params = MakeDispParams(std::move(args));
  return bho.Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

using BrowserHelperTest = HostTest;

TEST_F(BrowserHelperTest, EventsRaiseTheFlagsOfTheCurrentSession) {
  TmyDOM& session = BandSession();
  auto bho = MakeCom<TIEBrowserHelper>();
  ASSERT_EQ(bho->SetSite(nullptr), S_OK);
  ASSERT_EQ(bho->PageSession(), &session);
  session.EventFrame = 4;

  // BeforeNavigate2 marks navigation started, sets the waiting status and clears the completion
  // flag.
  EXPECT_EQ(Fire(*bho, DISPID_BEFORENAVIGATE2,
                 {VARIANT(), VARIANT("file:///x.html"), VARIANT(0), VARIANT(""), VARIANT(),
                  VARIANT(""), VARIANT()}),
            S_OK);
  EXPECT_TRUE(session.NavigationStarted);
  EXPECT_EQ(session.Status, kStatusWaiting);
  EXPECT_FALSE(session.DocumentCompleted);

  // DownloadBegin resets EventFrame to 0.
  EXPECT_EQ(Fire(*bho, DISPID_DOWNLOADBEGIN), S_OK);
  EXPECT_EQ(session.EventFrame, 0);

  EXPECT_EQ(Fire(*bho, DISPID_DOCUMENTCOMPLETE, {VARIANT(), VARIANT("file:///x.html")}), S_OK);
  EXPECT_TRUE(session.DocumentCompleted);
  // A second completion (a frame) leaves everything as it is.
  session.NavigationStarted = false;
  EXPECT_EQ(Fire(*bho, DISPID_DOCUMENTCOMPLETE), S_OK);
  EXPECT_TRUE(session.DocumentCompleted);
  EXPECT_FALSE(session.NavigationStarted);
}

TEST_F(BrowserHelperTest, UnknownEventsAreRefusedAndKnownOnesAccepted) {
  BandSession();
  auto bho = MakeCom<TIEBrowserHelper>();
  bho->SetSite(nullptr);
  // The accepted IDs answer S_OK even without arguments. Others, including neighbours of accepted
  // ones, answer DISP_E_MEMBERNOTFOUND.
  for (DISPID id : {100, 113, 252, 258, 260, 262, 270}) EXPECT_EQ(Fire(*bho, id), S_OK) << id;
  for (DISPID id : {101, 103, 114, 249, 261, 271, 300})
    EXPECT_EQ(Fire(*bho, id), DISP_E_MEMBERNOTFOUND) << id;
  // Preset so the check shows the count is set to 0 on failure.
  UINT count = 7;
  EXPECT_EQ(bho->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0u);
  // Preset to a non-null value so the check shows GetSite writes null when SetSite was given none.
  void* site = this;
  EXPECT_EQ(bho->GetSite(IUnknown::kIid, &site), S_OK);
  EXPECT_EQ(site, nullptr);
}

TEST_F(BrowserHelperTest, HelperWithoutSessionTouchesNoSession) {
  auto bho = MakeCom<TIEBrowserHelper>();
  bho->SetSite(nullptr);  // no band form yet
  TmyDOM& later = BandSession();
  // A session created after SetSite is not picked up later, so events reach no session.
  EXPECT_EQ(bho->PageSession(), nullptr);
  EXPECT_EQ(Fire(*bho, DISPID_BEFORENAVIGATE2), S_OK);
  EXPECT_EQ(Fire(*bho, DISPID_DOCUMENTCOMPLETE), S_OK);
  EXPECT_FALSE(later.NavigationStarted);
  EXPECT_FALSE(later.DocumentCompleted);
  EXPECT_EQ(later.Status, kStatusNoData);
}

TEST_F(BrowserHelperTest, ReleasedSessionIsLeftAlone) {
  TmyDOM& session = BandSession();
  auto bho = MakeCom<TIEBrowserHelper>();
  bho->SetSite(nullptr);
  // Removing the session from the list after SetSite is enough for the helper to drop it.
  SessionList::Remove(session.WindowNumber);  // its band form closed
  EXPECT_EQ(bho->PageSession(), nullptr);
  EXPECT_EQ(Fire(*bho, DISPID_BEFORENAVIGATE2), S_OK);
  EXPECT_FALSE(session.NavigationStarted);
}

TEST_F(BrowserHelperTest, ClearedBandFlagConnectsNothingAndIgnoresEvents) {
  TmyDOM& session = BandSession();
  auto browser = browser::WebBrowser::Create();
  // The cookie changes only on a new subscription, so an unchanged value shows none was made.
  const DWORD cookie_before = LastHelperCookie();
  SetBandActive(false);
  auto bho = MakeCom<TIEBrowserHelper>();
  EXPECT_EQ(bho->SetSite(static_cast<browser::IWebBrowser2*>(browser.get())), S_OK);
  EXPECT_EQ(LastHelperCookie(), cookie_before);
  EXPECT_EQ(Fire(*bho, 271), S_OK);
  EXPECT_EQ(Fire(*bho, DISPID_BEFORENAVIGATE2), S_OK);
  EXPECT_FALSE(session.NavigationStarted);

  // Setting the flag again does not subscribe afterwards; only SetSite subscribes.
  SetBandActive(true);
  browser->Navigate(WritePage("a.html", "<html><body>a</body></html>"));
  ASSERT_TRUE(WaitIdle(*browser));
  EXPECT_FALSE(session.NavigationStarted);  // never subscribed
  EXPECT_FALSE(session.DocumentCompleted);
}

TEST_F(BrowserHelperTest, RealBrowserEventsReachTheHelper) {
  TmyDOM& session = BandSession();
  auto browser = browser::WebBrowser::Create();
  auto bho = MakeCom<TIEBrowserHelper>();
  ASSERT_EQ(bho->SetSite(static_cast<browser::IWebBrowser2*>(browser.get())), S_OK);
  // A non-zero cookie shows SetSite subscribed to the browser's events.
  EXPECT_NE(LastHelperCookie(), 0u);

  browser->Navigate(WritePage("page.html", "<html><body><a href='x'>x</a></body></html>"));
  EXPECT_TRUE(session.NavigationStarted);  // BeforeNavigate2 fires inside Navigate
  EXPECT_EQ(session.Status, kStatusWaiting);
  ASSERT_TRUE(WaitIdle(*browser));
  EXPECT_TRUE(session.DocumentCompleted);

  // OnQuit ends the subscription: later navigations no longer reach the session.
  EXPECT_EQ(Fire(*bho, DISPID_ONQUIT), S_OK);
  // The connection point is released along with the subscription.
  EXPECT_EQ(LastHelperConnectionPoint(), nullptr);
  session.NavigationStarted = false;
  session.DocumentCompleted = false;
  browser->Navigate(WritePage("next.html", "<html><body>n</body></html>"));
  ASSERT_TRUE(WaitIdle(*browser));
  EXPECT_FALSE(session.NavigationStarted);
  EXPECT_FALSE(session.DocumentCompleted);
}

TEST_F(BrowserHelperTest, QuitOfOneWindowKeepsTheOtherWindowSubscribed) {
  TmyDOM& session = BandSession();
  auto first = browser::WebBrowser::Create();
  auto second = browser::WebBrowser::Create();
  auto bho1 = MakeCom<TIEBrowserHelper>();
  auto bho2 = MakeCom<TIEBrowserHelper>();
  bho1->SetSite(static_cast<browser::IWebBrowser2*>(first.get()));
  bho2->SetSite(static_cast<browser::IWebBrowser2*>(second.get()));
  // Read after the second SetSite, so it holds the second window's subscription.
  const DWORD second_cookie = LastHelperCookie();

  EXPECT_EQ(Fire(*bho1, DISPID_ONQUIT), S_OK);
  // Quitting the first window leaves the second window's cookie in place, and the second window's
  // events still reach the session.
  EXPECT_EQ(LastHelperCookie(), second_cookie);
  second->Navigate(WritePage("b.html", "<html><body>b</body></html>"));
  ASSERT_TRUE(WaitIdle(*second));
  EXPECT_TRUE(session.NavigationStarted);
  EXPECT_TRUE(session.DocumentCompleted);
  // Ends the second subscription so it does not outlive the test.
  Fire(*bho2, DISPID_ONQUIT);
}

TEST_F(BrowserHelperTest, FactoryRegistrationLetsTheShellCreateHelpers) {
  // Registration writes the helper's key under the helper-objects registry key and installs a
  // class factory that CoCreate then uses.
  auto factory = RegisterBrowserHelperFactory();
  ASSERT_TRUE(factory);
  const std::string clsid = ToString(CLSID_IEBrowserHelper);
  EXPECT_TRUE(registry::KeyExists(registry::HKEY_LOCAL_MACHINE,
                                  std::string(kBrowserHelperObjectsKey) + "\\" + clsid));
  auto helper = CoCreate<IObjectWithSite>(CLSID_IEBrowserHelper);
  ASSERT_TRUE(helper);
  EXPECT_TRUE(helper.As<IDispatch>());
  auto class_object = [] {
    ComPtr<IClassFactory> found;
    EXPECT_EQ(CoGetClassObject(CLSID_IEBrowserHelper, CLSCTX_INPROC_SERVER, nullptr,
                               IidOf<IClassFactory>(), found.put_void()),
              S_OK);
    return found;
  };
  // CoGetClassObject returns the very factory object that registration returned.
  EXPECT_EQ(class_object().get(), factory.get());
  // A second band form's factory replaces the first one's class object.
  auto again = RegisterBrowserHelperFactory();
  ASSERT_NE(again.get(), factory.get());
  EXPECT_EQ(class_object().get(), again.get());
  EXPECT_TRUE(CoCreate<IObjectWithSite>(CLSID_IEBrowserHelper));
}

}  // namespace
}  // namespace vt
