/*
 * Checks the widget layer's change tracking, control tree, input routing and per-control key
 * windows through their public calls. Change state and the change listener are shared by the whole
 * process. For that reason the fixture drains pending changes and installs a counting listener
 * before each test, and removes the listener afterwards. Input tests feed JSON events to
 * HandleInput and watch handlers, focus and the message log. Key-window tests send keyboard
 * messages through a message loop to the window made for a control.
 */
#include "platform/widgets/control.h"

#include <gtest/gtest.h>

#include "platform/msgloop/message_loop.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/indicators.h"
#include "platform/widgets/keyboard.h"
#include "platform/widgets/standard.h"

namespace vt::widgets {
namespace {

// Gives each test a wake count that starts from zero and covers only the changes that test makes.
class ChangeTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops changes left by earlier tests. The tests below show a wake only for the first change
    // after a take, so a leftover change would swallow the first wake here.
    TakeChanges();
    SetChangeListener([this] { ++wakes_; });
  }
  // The listener captures this fixture, so clearing it keeps later changes from calling into a
  // destroyed object.
  void TearDown() override { SetChangeListener(nullptr); }
  int wakes_ = 0;
};

TEST_F(ChangeTrackingTest, BurstOfChangesWakesTheDisplayOnceAndListsEachControlOnce) {
  StatusBar sb("sb1");
  BusyLed led("led1");
  // Creating the two controls already counts as a change, and both creations share one wake.
  EXPECT_EQ(wakes_, 1);
  // A hundred text updates to one control add no wake and no second entry for it.
  for (int i = 0; i < 100; ++i) sb.SetPanelText(0, "Parsing " + std::to_string(i));
  led.SetColor(LedColor::Red);
  EXPECT_EQ(wakes_, 1);
  ChangeSet set = TakeChanges();
  // Entries keep the order in which controls first changed: the status bar was touched before the
  // LED.
  EXPECT_EQ(set.changed, (std::vector<ControlId>{sb.Id(), led.Id()}));
  EXPECT_FALSE(HasPendingChanges());

  led.SetColor(LedColor::Red);  // unchanged value: nothing to redraw
  EXPECT_FALSE(HasPendingChanges());
  // A real change after the take starts a new burst, hence the second wake.
  led.SetLit(false);
  EXPECT_EQ(wakes_, 2);
  EXPECT_EQ(TakeChanges().changed, std::vector<ControlId>{led.Id()});
}

// A control destroyed while it has a pending change moves from changed to removed, and its id no
// longer resolves.
TEST_F(ChangeTrackingTest, DestroyedControlsAreReportedRemovedNotChanged) {
  ControlId id;
  {
    BusyLed led("led3");
    id = led.Id();
    // Clears the creation entry, so the only pending item is the color change that the destruction
    // must turn into a removal.
    TakeChanges();
    led.SetColor(LedColor::Yellow);
  }
  ChangeSet set = TakeChanges();
  EXPECT_TRUE(set.changed.empty());
  EXPECT_EQ(set.removed, std::vector<ControlId>{id});
  EXPECT_EQ(FindControl(id), nullptr);
}

// Nested BeginUpdate calls are counted, and held changes are published only when the count returns
// to zero.
TEST_F(ChangeTrackingTest, BeginUpdateHoldsChangesUntilTheOutermostEndUpdate) {
  StatusBar sb("sb1");
  TakeChanges();
  sb.BeginUpdate();
  sb.BeginUpdate();
  sb.SetPanelText(0, "a");
  sb.EndUpdate();
  // The inner EndUpdate still leaves one level open, so nothing is pending yet.
  EXPECT_FALSE(HasPendingChanges());
  sb.EndUpdate();
  EXPECT_EQ(TakeChanges().changed, std::vector<ControlId>{sb.Id()});
  sb.BeginUpdate();
  sb.EndUpdate();  // nothing changed inside
  EXPECT_FALSE(HasPendingChanges());
}

// Children are listed in the order they were created, and destroying a child takes it off its
// parent's list.
TEST(ControlTreeTest, ParentsListChildrenAndForgetThemWhenDestroyed) {
  Control form("form", "TBandForm");
  auto bar = std::make_unique<StatusBar>("sb1", &form);
  BusyLed led("led1", &form);
  EXPECT_EQ(form.FindChild("led1"), &led);
  EXPECT_EQ(form.Describe()["children"], Json::array({bar->Id(), led.Id()}));
  // Destroying the status bar through its unique_ptr must unlink it from the form.
  bar.reset();
  EXPECT_EQ(form.Children(), std::vector<Control*>{&led});
  EXPECT_EQ(led.Describe()["parent"], form.Id());
  led.SetParent(&led);  // a cycle is refused
  EXPECT_EQ(led.Parent(), &form);
}

// The focus event may be named under either "type" or "event". Moving focus from a to b fires a's
// exit before b's enter.
TEST(ControlInputTest, FocusInputMovesFocusWithExitBeforeEnter) {
  Control a("edit", "Edit7");
  Control b("treelist", "DBTL1");
  std::vector<std::string> order;
  a.OnEnter = [&](Control&) { order.push_back("enter a"); };
  a.OnExit = [&](Control&) { order.push_back("exit a"); };
  b.OnEnter = [&](Control&) { order.push_back("enter b"); };
  EXPECT_TRUE(a.HandleInput({{"type", "focus"}}));
  EXPECT_TRUE(b.HandleInput({{"event", "focus"}}));
  EXPECT_EQ(order, (std::vector<std::string>{"enter a", "exit a", "enter b"}));
  EXPECT_EQ(FocusedControl(), &b);
}

// HandleInput refuses non-object input, a non-string type, an unknown type, a disabled control and
// a control whose ancestor is hidden. The click handler runs only for accepted input.
TEST(ControlInputTest, DisabledHiddenOrMalformedInputIsRefused) {
  Control c("button", "b");
  int clicks = 0;
  c.OnClick = [&](Control&) { ++clicks; };
  EXPECT_FALSE(c.HandleInput(Json::array()));
  EXPECT_FALSE(c.HandleInput({{"type", 5}}));
  EXPECT_FALSE(c.HandleInput({{"type", "warp"}}));
  c.SetEnabled(false);
  EXPECT_FALSE(c.HandleInput({{"type", "click"}}));
  c.SetEnabled(true);
  Control parent("panel", "p");
  c.SetParent(&parent);
  parent.Hide();
  // Hiding the parent is enough to refuse input to the child, although the child itself was never
  // hidden.
  EXPECT_FALSE(c.HandleInput({{"type", "click"}}));
  parent.Show();
  EXPECT_TRUE(c.HandleInput({{"type", "click"}}));
  EXPECT_EQ(clicks, 1);
}

// DOM key names that have a Key value map to it, and any other key, such as a letter, becomes
// Key::Other.
TEST(ControlInputTest, KeysArriveByTheirDomNames) {
  Control c("edit", "e");
  std::vector<Key> keys;
  c.OnKeyDown = [&](Control&, KeyEvent& k) { keys.push_back(k.key); };
  for (const char* name : {"Enter", "Escape", "Delete", "Insert", "Tab", "q"}) {
    c.HandleInput({{"type", "key"}, {"key", name}});
  }
  EXPECT_EQ(keys, (std::vector<Key>{Key::Enter, Key::Escape, Key::Delete, Key::Insert, Key::Tab,
                                    Key::Other}));
}

// An exception thrown by a handler is caught inside HandleInput. The input still counts as
// handled, and exactly one error message carrying the exception text is logged.
TEST(ControlInputTest, FailureInAHandlerBecomesAnErrorMessageBox) {
  ClearMessageLog();
  Control c("button", "b");
  c.OnClick = [](Control&) { throw std::runtime_error("Table is not open"); };
  EXPECT_TRUE(c.HandleInput({{"type", "click"}}));
  ASSERT_EQ(MessageLog().size(), 1u);
  EXPECT_EQ(MessageLog()[0].text, "Table is not open");
  EXPECT_EQ(MessageLog()[0].caption, "Vellumtrace");
  EXPECT_EQ(MessageLog()[0].icon, MessageIcon::Error);
}

TEST(IndicatorTest, StatusBarAndLedDescribeTheirState) {
  StatusBar sb("sb1");
  sb.SetPanelText(0, "Parsing complete.");
  EXPECT_EQ(sb.Describe()["panels"][0]["text"], "Parsing complete.");
  EXPECT_EQ(sb.PanelText(3), "");
  sb.SetPanelText(2, "x");
  EXPECT_EQ(sb.PanelCount(), 3u);

  BusyLed led("led1");
  led.SetHint("Ready");
  led.SetColor(LedColor::Yellow);
  Json d = led.Describe();
  EXPECT_EQ(d["kind"], "led");
  EXPECT_EQ(d["name"], "led1");
  EXPECT_EQ(d["color"], "yellow");
  EXPECT_EQ(d["lit"], true);
  EXPECT_EQ(d["hint"], "Ready");
}

// A keystroke sent to a control's window reaches OnKeyDown with the modifier state held by
// KeyStateScope. An Enter the edit does not consume clicks the form's default button.
TEST(KeyWindowTest, AKeyDispatchedToAControlsWindowReachesItWithTheModifiersOfTheKeystroke) {
  msgloop::MessageLoop loop;
  Form dialog("Dialog");
  dialog.Show();
  Edit name("Name", &dialog);
  Button ok("OK", &dialog, "OK");
  ok.SetDefault(true);
  int pressed = 0;
  ok.OnClick = [&](Control&) { ++pressed; };
  std::vector<std::string> keys;
  name.OnKeyDown = [&](Control&, KeyEvent& key) {
    keys.push_back(key.text + (key.ctrl ? " ctrl" : "") + (key.shift ? " shift" : ""));
  };
  // ControlWindow makes the window on the first call and returns the same handle on later calls.
  const msgloop::HWND window = ControlWindow(name);
  EXPECT_EQ(ControlWindow(name), window) << "one window per control";
  {
    // The flags set the modifier state only inside this block, so the keys sent after it arrive
    // without ctrl or shift.
    KeyStateScope keystroke({true, true, false});
    loop.SendMessage(window, msgloop::WM_KEYDOWN, 'Z');
    // The character message that follows its key press is not reported again, so Z appears once in
    // keys.
    loop.SendMessage(window, msgloop::WM_CHAR, 26);  // heard of already, with its key press
  }
  loop.SendMessage(window, msgloop::WM_KEYDOWN, VirtualKeyOf("F2"));
  loop.SendMessage(window, msgloop::WM_KEYDOWN, VirtualKeyOf("Enter"));
  EXPECT_EQ(keys, (std::vector<std::string>{"Z ctrl shift", "F2", "Enter"}));
  EXPECT_EQ(pressed, 1) << "Enter nobody swallowed presses the default button";

  msgloop::MSG to_name{window, msgloop::WM_KEYDOWN, 'A', 0, {}};
  msgloop::MSG to_form{ControlWindow(dialog), msgloop::WM_KEYDOWN, 'A', 0, {}};
  // A message counts for a control when it is addressed to that control's window or to a window
  // inside it. The form claims its edit's message, the edit does not claim the form's, and an
  // empty message belongs to nobody.
  EXPECT_TRUE(IsDialogMessage(dialog, to_name));
  EXPECT_TRUE(IsDialogMessage(name, to_name));
  EXPECT_FALSE(IsDialogMessage(name, to_form));
  EXPECT_FALSE(IsDialogMessage(ok, msgloop::MSG{}));
}

// After a control is destroyed, a message to its old window returns 0. The window itself is
// released the next time any control window is made.
TEST(KeyWindowTest, KeysForAControlThatWentReachNothing) {
  msgloop::MessageLoop loop;
  msgloop::HWND window = 0;
  {
    Edit gone("Gone");
    window = ControlWindow(gone);
  }
  EXPECT_EQ(loop.SendMessage(window, msgloop::WM_KEYDOWN, 'A'), 0);
  Edit next("Next");
  ControlWindow(next);  // makes a window: those of gone controls are dropped meanwhile
  EXPECT_FALSE(loop.IsWindow(window));
}

}  // namespace
}  // namespace vt::widgets
