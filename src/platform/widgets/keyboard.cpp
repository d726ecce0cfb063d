/*
 * Turns display key names into virtual-key codes and back, holds the modifier state of the
 * keystroke being routed, and gives each control a message-loop window whose handler turns
 * WM_KEYDOWN into the control's "key" input. Windows are kept in a map by control id and made on
 * first request; windows of controls that have gone are destroyed only when a new window is about
 * to be made. KeyStateScope sets the process-wide modifier state that the window handler reads
 * when it builds that input.
 */
#include "platform/widgets/keyboard.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace vt::widgets {
namespace {

KeyState& State() {
  static KeyState state;
  return state;
}

// Control id -> its window. Windows of controls that have gone are destroyed as new ones come.
std::map<ControlId, msgloop::HWND>& Windows() {
  static std::map<ControlId, msgloop::HWND> windows;
  return windows;
}

// Drops each entry whose control id no longer resolves, destroying its window if the loop still
// knows it.
void DropWindowsOfGoneControls() {
  auto& loop = msgloop::UiLoop();
  std::erase_if(Windows(), [&](const auto& entry) {
    if (FindControl(entry.first)) return false;
    if (loop.IsWindow(entry.second)) loop.DestroyWindowHandle(entry.second);
    return true;
  });
}

}  // namespace

msgloop::WPARAM VirtualKeyOf(const std::string& key) {
  if (key == "Tab") return msgloop::VK_TAB;
  if (key == "Enter") return msgloop::VK_RETURN;
  if (key == "Escape") return msgloop::VK_ESCAPE;
  if (key == "Delete") return msgloop::VK_DELETE;
  if (key == "Insert") return VK_INSERT;
  if (key == "Backspace") return VK_BACK;
  // Accepts "F" with one or two digits in 1 to 12: "F2" gives 0x6F + 2 = 0x71, while "F0" and
  // "F13" fall through to return 0.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && std::isdigit(key[1])) {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<msgloop::WPARAM>(0x6F + n);
  }
  // A single letter or digit gives its uppercase character code, so "a" and "A" both give 'A'.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    return static_cast<msgloop::WPARAM>(std::toupper(static_cast<unsigned char>(key[0])));
  return 0;
}

std::string KeyNameOf(msgloop::WPARAM vk, bool shift) {
  switch (vk) {
    case msgloop::VK_TAB:
      return "Tab";
    case msgloop::VK_RETURN:
      return "Enter";
    case msgloop::VK_ESCAPE:
      return "Escape";
    case msgloop::VK_DELETE:
      return "Delete";
    case VK_INSERT:
      return "Insert";
    case VK_BACK:
      return "Backspace";
    default:
      break;
  }
  // The inverse of the function-key mapping above: 0x71 gives "F" + (0x71 - 0x6F) = "F2".
  if (vk >= 0x70 && vk <= 0x7B) return "F" + std::to_string(vk - 0x6F);
  if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
  // Letters come back lowercase unless Shift is down.
  if (vk >= 'A' && vk <= 'Z')
    return std::string(1, static_cast<char>(shift ? vk : std::tolower(static_cast<int>(vk))));
  return {};
}

msgloop::WPARAM CharCodeOf(const std::string& key, bool ctrl) {
  if (key == "Enter") return 13;
  if (key == "Tab") return 9;
  if (key == "Escape") return 27;
  if (key == "Backspace") return 8;
  // Ctrl with a letter gives its position in the alphabet: Ctrl+"c" gives 'C' - 'A' + 1 = 3.
  if (ctrl && key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
    return static_cast<msgloop::WPARAM>(std::toupper(static_cast<unsigned char>(key[0])) - 'A' + 1);
  return 0;
}

KeyState CurrentKeyState() {
  return State();
}

KeyStateScope::KeyStateScope(KeyState state) : saved_(State()) {
  State() = state;
}

KeyStateScope::~KeyStateScope() {
  State() = saved_;
}

msgloop::HWND ControlWindow(Control& control) {
  auto& windows = Windows();
  if (auto it = windows.find(control.Id()); it != windows.end()) return it->second;
  DropWindowsOfGoneControls();
  const ControlId id = control.Id();
  msgloop::HWND window = msgloop::UiLoop().CreateWindowHandle(
      [id](msgloop::HWND, msgloop::UINT message, msgloop::WPARAM w,
           msgloop::LPARAM) -> msgloop::LRESULT {
        // The control is looked up by id on each message, so a control that has gone is ignored;
        // keys without a name are dropped.
        if (message != msgloop::WM_KEYDOWN) return 0;
        Control* target = FindControl(id);
        if (!target) return 0;
        const KeyState state = CurrentKeyState();
        const std::string name = KeyNameOf(w, state.shift);
        if (name.empty()) return 0;
        target->HandleInput({{"type", "key"},
                             {"key", name},
                             {"shift", state.shift},
                             {"ctrl", state.ctrl},
                             {"alt", state.alt}});
        return 0;
      });
  windows[id] = window;
  // Records the window's control so WindowControl, and through it IsDialogMessage, can find it.
  SetWindowControl(window, &control);
  return window;
}

bool IsDialogMessage(const Control& dialog, const msgloop::MSG& message) {
  // Climbs from the control of the message's window through its parents.
  for (const Control* c = WindowControl(message.hwnd); c; c = c->Parent()) {
    if (c == &dialog) return true;
  }
  return false;
}

}  // namespace vt::widgets
