/*
 * Keeps the process-wide registry behind every control: one ChangeTracker holds the live controls
 * by id, the focused control, and the queues of changed and removed ids that the display drains.
 * Setters store a value and call Changed, which either defers to EndUpdate or marks the control
 * through the tracker; the tracker calls the listener only on the first mark after each Take.
 * HandleInput turns display input into focus, resize and event calls inside RunGuarded, so a
 * throwing handler ends in an error message box instead of escaping. The free functions are
 * lookups over the tracker and the window map, plus helpers that read JSON input with fallbacks.
 */
#include "platform/widgets/control.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <unordered_map>

#include "platform/msgloop/unwind.h"
#include "platform/widgets/dialogs.h"

namespace vt::widgets {

// One instance per process, created on first use by Get; Control reaches its private dirty_ flag
// through the friend declaration.
class ChangeTracker {
 public:
  static ChangeTracker& Get() {
    static ChangeTracker tracker;
    return tracker;
  }

  void Mark(Control& control) {
    // dirty_ and changed_ stay in step: an id is queued only when dirty_ goes from false to true,
    // so repeated changes between two Takes queue it once.
    if (control.dirty_) return;
    control.dirty_ = true;
    changed_.push_back(control.Id());
    Wake();
  }
  void Removed(ControlId id) {
    removed_.push_back(id);
    Wake();
  }
  void Cursor() {
    cursor_ = true;
    Wake();
  }
  // Ids of controls destroyed after their mark are dropped here because FindControl no longer
  // finds them; Detach has already queued them in removed_. Live ones get dirty_ cleared so their
  // next change queues them again. Swapping changed_ out first leaves the member empty for marks
  // made later, and clearing woken_ lets the next mark call the listener.
  ChangeSet Take() {
    ChangeSet set;
    set.cursor_changed = cursor_;
    cursor_ = false;
    std::vector<ControlId> changed;
    changed.swap(changed_);
    for (ControlId id : changed) {
      if (Control* c = FindControl(id)) {
        c->dirty_ = false;
        set.changed.push_back(id);
      }
    }
    set.removed.swap(removed_);
    woken_ = false;
    return set;
  }
  bool Pending() const { return cursor_ || !changed_.empty() || !removed_.empty(); }
  void SetListener(std::function<void()> wake) { wake_ = std::move(wake); }

  std::map<ControlId, Control*> live;  // ordered by id = creation order
  // Incremented once in each constructor; the first control gets 1.
  ControlId next_id = 1;
  // Cleared by Detach, by hiding the focused control and by blur input; SetFocus replaces it.
  Control* focused = nullptr;

 private:
  // woken_ stays set until Take, so marks, removals and cursor notes after the first one do not
  // call the listener again.
  void Wake() {
    if (woken_) return;
    woken_ = true;
    if (wake_) wake_();
  }
  std::vector<ControlId> changed_;
  std::vector<ControlId> removed_;
  bool cursor_ = false;
  bool woken_ = false;
  std::function<void()> wake_;
};

namespace {
// Function-local static, so the default title is there even if SetApplicationTitle is never
// called.
std::string& TitleStorage() {
  static std::string title = "Vellumtrace";
  return title;
}
}  // namespace

// With a parent, SetParent's own Changed already marks the new control, so the Mark below returns
// early; without one, that Mark queues it. Either way the first Take after construction lists it
// as changed.
Control::Control(std::string kind, std::string name, Control* parent)
    : id_(ChangeTracker::Get().next_id++), kind_(std::move(kind)), name_(std::move(name)) {
  ChangeTracker::Get().live.emplace(id_, this);
  if (parent) SetParent(parent);
  ChangeTracker::Get().Mark(*this);
}

Control::~Control() {
  Detach();
}

namespace {
// Maps window handles to controls; several windows may name one control, which is why Detach
// erases by value.
std::map<std::uintptr_t, Control*>& WindowControls() {
  static std::map<std::uintptr_t, Control*> windows;
  return windows;
}
}  // namespace

// Undoes every link to this control: focus, the parent pointers of its children (which stay alive
// and become top-level), its place in the parent's children, live and the window map, then queues
// its id as removed. The parent is marked because its children list in Describe shrinks.
void Control::Detach() {
  auto& tracker = ChangeTracker::Get();
  if (tracker.focused == this) tracker.focused = nullptr;
  for (Control* child : children_) child->parent_ = nullptr;
  children_.clear();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_->Changed();
    parent_ = nullptr;
  }
  tracker.live.erase(id_);
  tracker.Removed(id_);
  std::erase_if(WindowControls(), [this](const auto& entry) { return entry.second == this; });
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Hiding the focused control drops the focus without raising OnExit.
  if (!visible_ && Focused()) ChangeTracker::Get().focused = nullptr;
  Changed();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void Control::SetHint(const std::string& hint) {
  if (hint_ == hint) return;
  hint_ = hint;
  Changed();
}

void Control::SetEmptyText(const std::string& text) {
  if (empty_text_ == text) return;
  empty_text_ = text;
  Changed();
}

void Control::SetShowHint(bool show) {
  if (show_hint_ == show) return;
  show_hint_ = show;
  Changed();
}

void Control::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Changed();
}

// Rect compares all four fields, so setting an equal rectangle, also through SetWidth or
// SetHeight, marks nothing.
void Control::SetBounds(const Rect& bounds) {
  if (bounds_ == bounds) return;
  bounds_ = bounds;
  Changed();
}

void Control::SetWidth(int width) {
  Rect r = bounds_;
  r.width = width;
  SetBounds(r);
}

void Control::SetHeight(int height) {
  Rect r = bounds_;
  r.height = height;
  SetBounds(r);
}

void Control::SetAlign(Align align) {
  if (align_ == align) return;
  align_ = align;
  Changed();
}

void Control::SetParent(Control* parent) {
  if (parent == parent_) return;
  // Walks up from the new parent: for A.SetParent(B) where B's parent is A, the walk meets A and
  // the call leaves everything unchanged.
  for (Control* p = parent; p; p = p->parent_) {
    if (p == this) return;  // would make a cycle
  }
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_->Changed();
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    parent_->Changed();
  }
  Changed();
}

// Pre-order: a child is tested before its own descendants, and those before the next sibling; the
// first match in that order wins.
Control* Control::FindChild(const std::string& name) const {
  for (Control* child : children_) {
    if (child->name_ == name) return child;
    if (Control* found = child->FindChild(name)) return found;
  }
  return nullptr;
}

bool Control::Focused() const {
  return ChangeTracker::Get().focused == this;
}

bool Control::CanFocus() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

// focused is updated before the old control hears of it, so its OnExit already sees itself
// unfocused.
void Control::SetFocus() {
  auto& tracker = ChangeTracker::Get();
  Control* old = tracker.focused;
  if (old == this) return;
  tracker.focused = this;
  if (old) {
    old->Changed();
    Raise(old->OnExit, *old);
  }
  // A handler of the old control may have moved the focus on; respect that.
  if (tracker.focused != this) return;
  Changed();
  Raise(OnEnter, *this);
}

void Control::BeginUpdate() {
  ++update_count_;
}

void Control::EndUpdate() {
  // An EndUpdate at zero is ignored. Example: Begin, Begin, SetCaption, End leaves the count at 1
  // with no mark; the second End marks once.
  if (update_count_ == 0) return;
  if (--update_count_ == 0 && changed_while_updating_) {
    changed_while_updating_ = false;
    Changed();
  }
}

void Control::Changed() {
  // Only the flag is set here; the Mark waits for the outermost EndUpdate.
  if (update_count_ > 0) {
    changed_while_updating_ = true;
    return;
  }
  ChangeTracker::Get().Mark(*this);
}

Json Control::Describe() const {
  // Optional fields go in only when non-empty, and the hint also needs show_hint_. children lists
  // ids only; DescribeTree nests the full descriptions. DescribeState runs last, so a kind's
  // fields can replace common ones.
  Json out = {{"id", id_},
              {"kind", kind_},
              {"name", name_},
              {"visible", visible_},
              {"enabled", enabled_},
              {"focused", Focused()},
              {"align", AlignName(align_)},
              {"bounds",
               {{"left", bounds_.left},
                {"top", bounds_.top},
                {"width", bounds_.width},
                {"height", bounds_.height}}}};
  // A top-level control reports parent as JSON null rather than leaving the key out.
  out["parent"] = parent_ ? Json(parent_->id_) : Json(nullptr);
  if (!caption_.empty()) out["caption"] = caption_;
  if (!hint_.empty() && show_hint_) out["hint"] = hint_;
  if (!empty_text_.empty()) out["emptyText"] = empty_text_;
  Json kids = Json::array();
  for (const Control* child : children_) kids.push_back(child->id_);
  out["children"] = std::move(kids);
  DescribeState(out);
  return out;
}

Json Control::DescribeTree() const {
  Json out = Describe();
  Json kids = Json::array();
  for (const Control* child : children_) kids.push_back(child->DescribeTree());
  out["controls"] = std::move(kids);
  return out;
}

void Control::DoClick(const Json&) {
  Raise(OnClick, *this);
}
void Control::DoDblClick(const Json&) {
  Raise(OnDblClick, *this);
}
void Control::DoContextPopup(Point screen, const Json&) {
  if (OnContextPopup) OnContextPopup(*this, screen);
}
void Control::DoKeyDown(KeyEvent& key, const Json&) {
  if (OnKeyDown) OnKeyDown(*this, key);
}

bool Control::HandleInput(const Json& input) {
  if (!input.is_object()) return false;
  // "event" is accepted as another name of the field.
  const std::string type = JsonString(input, "type", JsonString(input, "event"));
  // CanFocus rejects input when this control or any ancestor is hidden or disabled;
  // AcceptsInputUnderModal can refuse it as well.
  if (type.empty() || !CanFocus() || !AcceptsInputUnderModal(*this)) return false;
  // A handler may destroy the control: nothing below touches it after the dispatch.
  bool handled = true;
  bool ok = RunGuarded([&] {
    if (type == "click") {
      DoClick(input);
    } else if (type == "dblclick") {
      DoDblClick(input);
    } else if (type == "contextmenu") {
      // A missing or non-numeric x or y becomes 0.
      DoContextPopup({JsonInt(input, "x", 0), JsonInt(input, "y", 0)}, input);
    } else if (type == "key") {
      KeyEvent key;
      key.text = JsonString(input, "key");
      // text keeps the wire name; key is Key::Other for any name not known, such as "a".
      key.key = KeyFromName(key.text);
      key.shift = JsonBool(input, "shift", false);
      key.ctrl = JsonBool(input, "ctrl", false);
      key.alt = JsonBool(input, "alt", false);
      DoKeyDown(key, input);
      // Keys nobody swallowed reach the form's default and cancel buttons.
      if (key.key == Key::Enter || key.key == Key::Escape) {
        // The search starts at this control itself, so a Form receiving Enter or Escape handles
        // its own dialog keys.
        for (Control* p = this; p; p = p->Parent()) {
          if (auto* form = dynamic_cast<Form*>(p)) {
            form->DialogKey(key.key);
            break;
          }
        }
      }
    } else if (type == "focus") {
      SetFocus();
    } else if (type == "blur") {
      // Blur acts only on the focused control and, unlike SetFocus, leaves no control focused.
      if (Focused()) {
        ChangeTracker::Get().focused = nullptr;
        Changed();
        Raise(OnExit, *this);
      }
    } else if (type == "resize") {
      Rect r = bounds_;
      // A negative width or height clamps to 0; a missing one keeps the current value.
      r.width = std::max(0, JsonInt(input, "width", r.width));
      r.height = std::max(0, JsonInt(input, "height", r.height));
      if (!(r == bounds_)) {
        bounds_ = r;  // the display already shows this size; no redraw needed
        Raise(OnResize, *this);
      }
    } else {
      // Types not matched above go to the kind; its false makes the whole call return false.
      handled = HandleOwnInput(type, input);
    }
  });
  // When a handler threw, its error has been shown already, so the input counts as handled
  // whatever handled held.
  return ok ? handled : true;
}

void SetChangeListener(std::function<void()> wake) {
  ChangeTracker::Get().SetListener(std::move(wake));
}
ChangeSet TakeChanges() {
  return ChangeTracker::Get().Take();
}
bool HasPendingChanges() {
  return ChangeTracker::Get().Pending();
}
void NoteCursorChanged() {
  ChangeTracker::Get().Cursor();
}

Control* FindControl(ControlId id) {
  auto& live = ChangeTracker::Get().live;
  auto it = live.find(id);
  return it == live.end() ? nullptr : it->second;
}

std::vector<Control*> TopLevelControls() {
  std::vector<Control*> out;
  for (auto& [id, c] : ChangeTracker::Get().live) {
    if (!c->Parent()) out.push_back(c);
  }
  return out;
}

// Walks live in id order, so the first match is the oldest control of that name.
Control* FindControlByName(const std::string& name) {
  for (auto& [id, c] : ChangeTracker::Get().live) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

Control* FocusedControl() {
  return ChangeTracker::Get().focused;
}

void SetWindowControl(std::uintptr_t window, Control* control) {
  if (control) {
    // A window names one control at a time; a later call for the same window replaces it.
    WindowControls()[window] = control;
  } else {
    WindowControls().erase(window);
  }
}

Control* WindowControl(std::uintptr_t window) {
  auto& windows = WindowControls();
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second;
}

void SetApplicationTitle(const std::string& title) {
  TitleStorage() = title;
}
const std::string& ApplicationTitle() {
  return TitleStorage();
}

void HandleException(const std::exception& error) {
  MessageBox(error.what(), ApplicationTitle(), MessageIcon::Error, MessageButtons::Ok);
}

bool RunGuarded(const std::function<void()>& fn) {
  // A handler may close the object it belongs to; that object is freed once the handler is done.
  msgloop::LoopScope scope;
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    // A throw that is not a std::exception is reported under a fixed text, so every failure shows
    // one message box and returns false.
    HandleException(std::runtime_error("Unknown error"));
  }
  return false;
}

// Integers outside 32-bit range yield the fallback, as do doubles outside it and NaN; in-range
// doubles truncate toward zero, so 2.9 gives 2 and -2.9 gives -2. Strings, booleans and null give
// the fallback too.
int JsonInt(const Json& input, const char* key, int fallback) {
  auto it = input.find(key);
  if (it == input.end()) return fallback;
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return fallback;
    return static_cast<int>(v);
  }
  if (it->is_number()) {
    double d = it->get<double>();
    if (!(d >= INT32_MIN && d <= INT32_MAX)) return fallback;
    return static_cast<int>(d);
  }
  return fallback;
}

std::string JsonString(const Json& input, const char* key, const std::string& fallback) {
  auto it = input.find(key);
  // A present value of another type, such as the number 5, gives the fallback rather than its
  // text.
  if (it == input.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

bool JsonBool(const Json& input, const char* key, bool fallback) {
  auto it = input.find(key);
  if (it == input.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

const char* AlignName(Align align) {
  switch (align) {
    case Align::None:
      return "none";
    case Align::Top:
      return "top";
    case Align::Bottom:
      return "bottom";
    case Align::Left:
      return "left";
    case Align::Right:
      return "right";
    case Align::Client:
      return "client";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "none";
}

namespace {
struct KeyNameEntry {
  Key key;
  const char* name;
};
// Serves both directions: KeyFromName matches names here exactly and KeyName returns the name of a
// key's entry. The wire name of Space is a single space character.
constexpr KeyNameEntry kKeyNames[] = {
    {Key::Enter, "Enter"},
    {Key::Escape, "Escape"},
    {Key::Delete, "Delete"},
    {Key::Insert, "Insert"},
    {Key::Tab, "Tab"},
    {Key::Backspace, "Backspace"},
    {Key::Space, " "},
    {Key::Up, "ArrowUp"},
    {Key::Down, "ArrowDown"},
    {Key::Left, "ArrowLeft"},
    {Key::Right, "ArrowRight"},
    {Key::Home, "Home"},
    {Key::End, "End"},
    {Key::PageUp, "PageUp"},
    {Key::PageDown, "PageDown"},
    {Key::F1, "F1"},
    {Key::F2, "F2"},
};
}  // namespace

// Esc, Del and Spacebar are accepted as further names, but KeyName never gives them back. Matching
// is case-sensitive, so "enter" gives Key::Other.
Key KeyFromName(const std::string& name) {
  if (name.empty()) return Key::None;
  if (name == "Esc") return Key::Escape;
  if (name == "Del") return Key::Delete;
  if (name == "Spacebar") return Key::Space;
  for (const auto& e : kKeyNames) {
    if (name == e.name) return e.key;
  }
  return Key::Other;
}

// Key::None gives the empty string; Key::Other, which has no entry, gives "Other".
const char* KeyName(Key key) {
  for (const auto& e : kKeyNames) {
    if (e.key == key) return e.name;
  }
  return key == Key::None ? "" : "Other";
}

}  // namespace vt::widgets
