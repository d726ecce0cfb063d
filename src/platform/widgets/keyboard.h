#pragma once
// Keystrokes as window messages, for a host that routes them as a desktop browser routes them to
// its bars: the virtual-key code of a display key name, the character a keystroke types, the state
// of the modifier keys while a keystroke is routed (GetKeyState), and each control's own window,
// to which a keystroke is dispatched. A WM_KEYDOWN dispatched to a control's window reaches the
// control as the display's key input does (OnKeyDown, then a form's default or cancel button);
// a WM_CHAR reaches nothing, the control has heard of the key already.
//
// UI thread only.
#include <string>

#include "platform/msgloop/message_loop.h"
#include "platform/widgets/control.h"

namespace vt::widgets {

inline constexpr msgloop::WPARAM VK_BACK = 8;
inline constexpr msgloop::WPARAM VK_INSERT = 45;

// The virtual-key code of a display key name ("Tab", "Enter", "a", "F2"); 0 when it has none.
msgloop::WPARAM VirtualKeyOf(const std::string& key);
// The display's name of a virtual key ("Enter", "c", "C" with Shift, "F2"); "" when unknown.
std::string KeyNameOf(msgloop::WPARAM virtual_key, bool shift);
// The character code that TranslateMessage makes of the key: Ctrl+letter 1 to 26, Enter 13,
// Tab 9, Escape 27, Backspace 8; 0 for a key that types nothing the band could ask about.
msgloop::WPARAM CharCodeOf(const std::string& key, bool ctrl);

struct KeyState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
// The modifier keys of the keystroke being routed (all up when none is).
KeyState CurrentKeyState();
// Sets the modifiers for the routing of one keystroke; the previous state comes back after it.
class KeyStateScope {
 public:
  explicit KeyStateScope(KeyState state);
  ~KeyStateScope();
  KeyStateScope(const KeyStateScope&) = delete;
  KeyStateScope& operator=(const KeyStateScope&) = delete;

 private:
  KeyState saved_;
};

// The window of `control`, made on first use; it goes once the control has gone.
msgloop::HWND ControlWindow(Control& control);
// IsDialogMessage's test: the message is addressed to `dialog`'s window or to one of a
// descendant of it.
bool IsDialogMessage(const Control& dialog, const msgloop::MSG& message);

}  // namespace vt::widgets
