/*
 * Implements the standard controls. Their setters store a value, call Changed() only when the
 * value really differs, and then raise the control's event. Input handlers take what the user
 * typed or selected in the display, and DescribeState writes each control's fields to JSON. Edit
 * and ComboBox keep the caret and selection in Unicode characters counted by Utf8Length. ListBox
 * keeps a selected index that still points at the same string through sorting and sorted
 * insertion, and ComboBox adds its own text on top and routes each user selection through the
 * virtual UserSelected.
 */
#include "platform/widgets/standard.h"

#include <algorithm>

namespace vt::widgets {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point counts
// once: "é" (0xC3 0xA9) gives 1. Malformed sequences are not checked.
int Utf8Length(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

namespace {
// Starts at the parent, not at the control itself, and returns the nearest Form ancestor, or null
// when the control sits on none.
Form* OwningForm(Control* c) {
  for (Control* p = c->Parent(); p; p = p->Parent()) {
    if (auto* f = dynamic_cast<Form*>(p)) return f;
  }
  return nullptr;
}
}  // namespace

// ---- Label ----

Label::Label(std::string name, Control* parent, const std::string& caption)
    : Control("label", std::move(name), parent) {
  SetCaption(caption);
}

void Label::SetBold(bool bold) {
  if (bold_ == bold) return;
  bold_ = bold;
  Changed();
}

void Label::DescribeState(Json& out) const {
  out["caption"] = Caption();
  out["bold"] = bold_;
}

// ---- Button ----

Button::Button(std::string name, Control* parent, const std::string& caption)
    : Control("button", std::move(name), parent) {
  SetCaption(caption);
}

void Button::SetDefault(bool on) {
  if (default_ == on) return;
  default_ = on;
  Changed();
}

void Button::SetCancel(bool on) {
  if (cancel_ == on) return;
  cancel_ = on;
  Changed();
}

void Button::Click() {
  // When CanFocus() is false, neither OnClick nor the closing of the form happens.
  if (!CanFocus()) return;
  Raise(OnClick, *this);
  // The result is read after OnClick has run, so a handler that calls SetModalResult decides what
  // closes the form; None leaves it open.
  if (modal_result_ != ModalResult::None) {
    if (Form* form = OwningForm(this)) form->Close(modal_result_);
  }
}

void Button::DoClick(const Json&) {
  Click();
}

void Button::DescribeState(Json& out) const {
  out["caption"] = Caption();
  out["default"] = default_;
  out["cancel"] = cancel_;
}

// ---- CheckBox ----

CheckBox::CheckBox(std::string name, Control* parent, const std::string& caption)
    : Control("checkbox", std::move(name), parent) {
  SetCaption(caption);
}

void CheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed();
  // Raised only on a real change and after Changed(), so the handler sees the new state.
  Raise(OnClick, *this);
}

void CheckBox::DoClick(const Json& input) {
  // Input without "checked" toggles the box.
  SetChecked(JsonBool(input, "checked", !checked_));
}

void CheckBox::DescribeState(Json& out) const {
  out["caption"] = Caption();
  out["checked"] = checked_;
}

// ---- Edit ----

Edit::Edit(std::string name, Control* parent) : Edit("edit", std::move(name), parent) {}
Edit::Edit(std::string kind, std::string name, Control* parent)
    : Control(std::move(kind), std::move(name), parent) {}

// Identical text returns early, so neither textVersion nor OnChange moves.
void Edit::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  // Only changes made by code bump the version; HandleOwnInput does not.
  ++text_version_;
  int len = Utf8Length(text_);
  sel_start_ = std::min(sel_start_, len);
  // The selection is clipped to the new text. With "hello", selStart 3 and selLength 2, setting
  // "hi" gives selStart 2 and selLength 0; after the first clamp, len - sel_start_ is never
  // negative.
  sel_length_ = std::min(sel_length_, len - sel_start_);
  Changed();
  Raise(OnChange, *this);
}

void Edit::SetReadOnly(bool on) {
  if (read_only_ == on) return;
  read_only_ = on;
  Changed();
}

void Edit::SetSelStart(int pos) {
  sel_start_ = std::clamp(pos, 0, Utf8Length(text_));
  sel_length_ = 0;
  Changed();
}

void Edit::SelectAll() {
  sel_start_ = 0;
  sel_length_ = Utf8Length(text_);
  Changed();
}

void Edit::PlaceOver(ControlId tree, int node) {
  // A zero node also clears the tree id, and DescribeState then leaves "over" out.
  over_tree_ = node ? tree : 0;
  over_node_ = node;
  Changed();
}

void Edit::DescribeState(Json& out) const {
  out["text"] = text_;
  out["textVersion"] = text_version_;
  out["readOnly"] = read_only_;
  out["selStart"] = sel_start_;
  out["selLength"] = sel_length_;
  if (over_node_) out["over"] = {{"control", over_tree_}, {"node", over_node_}};
}

bool Edit::HandleOwnInput(const std::string& type, const Json& input) {
  // Returns false, meaning the input is unhandled, for other types, for read-only boxes, and when
  // "text" is missing or is not a string.
  if (type != "text" || read_only_) return false;
  auto it = input.find("text");
  if (it == input.end() || !it->is_string()) return false;
  std::string text = it->get<std::string>();
  int len = Utf8Length(text);
  // A missing selStart puts the caret at the end of the new text. Any given value is clamped into
  // 0..len.
  sel_start_ = std::clamp(JsonInt(input, "selStart", len), 0, len);
  sel_length_ = 0;
  // The caret is updated even when the text is unchanged, and true is returned without OnChange.
  if (text == text_) return true;
  text_ = std::move(text);  // the display shows it already: no redraw
  Raise(OnChange, *this);
  return true;
}

// ---- Memo ----

Memo::Memo(std::string name, Control* parent) : Edit("memo", std::move(name), parent) {}

// Splits on LF and drops one trailing CR per line, so "a\r\nb" and "a\nb" both give {"a","b"}.
// Text ending in a newline gives a final empty line; empty text gives no lines at all.
std::vector<std::string> Memo::Lines() const {
  std::vector<std::string> lines;
  const std::string& t = Text();
  if (t.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t nl = t.find('\n', start);
    std::string line = t.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Joins with CR LF and adds no trailing separator; an empty vector gives empty text. Going through
// SetText raises OnChange and bumps textVersion when the text differs.
void Memo::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  SetText(text);
}

// ---- ListBox ----

ListBox::ListBox(std::string name, Control* parent) : ListBox("listbox", std::move(name), parent) {}
ListBox::ListBox(std::string kind, std::string name, Control* parent)
    : Control(std::move(kind), std::move(name), parent) {}

void ListBox::SortItems() {
  if (!sorted_) return;
  // The selected string is captured before sorting and looked up afterwards, so the selection
  // follows its item; with duplicates it lands on the first equal one. The sort is byte-wise
  // std::string order, and Changed() is left to the callers.
  std::string selected = SelectedText();
  bool had = item_index_ >= 0;
  std::stable_sort(items_.begin(), items_.end());
  item_index_ = had ? IndexOf(selected) : -1;
}

void ListBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // The index is reset before sorting so SortItems keeps no selection.
  item_index_ = -1;
  SortItems();
  Changed();
}

void ListBox::AddItem(const std::string& item) {
  if (sorted_) {
    // upper_bound places the new item after any equal ones. An insert at or before the selection
    // shifts it: items {"a","c"} with index 1 ("c"), adding "b" gives at=1, so the index becomes
    // 2, still "c".
    auto pos = std::upper_bound(items_.begin(), items_.end(), item);
    int at = static_cast<int>(pos - items_.begin());
    items_.insert(pos, item);
    if (item_index_ >= at) ++item_index_;
  } else {
    items_.push_back(item);
  }
  Changed();
}

void ListBox::Clear() {
  // Already empty with no selection: no Changed().
  if (items_.empty() && item_index_ < 0) return;
  items_.clear();
  item_index_ = -1;
  Changed();
}

void ListBox::SetItemIndex(int index) {
  // Any out-of-range value, such as -5 or Count(), becomes -1.
  if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
  if (item_index_ == index) return;
  item_index_ = index;
  Changed();
}

std::string ListBox::SelectedText() const {
  return item_index_ >= 0 ? items_[item_index_] : std::string();
}

int ListBox::IndexOf(const std::string& item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void ListBox::SetSorted(bool on) {
  if (sorted_ == on) return;
  sorted_ = on;
  SortItems();
  Changed();
}

void ListBox::UserSelected() {
  Raise(OnClick, *this);
}

void ListBox::DoClick(const Json& input) {
  // The index is applied only when present; OnClick is raised either way, even when nothing
  // changed.
  if (input.contains("index")) SetItemIndex(JsonInt(input, "index", -1));
  Raise(OnClick, *this);
}

void ListBox::DoDblClick(const Json& input) {
  if (input.contains("index")) SetItemIndex(JsonInt(input, "index", -1));
  Raise(OnDblClick, *this);
}

void ListBox::DoContextPopup(Point screen, const Json& input) {
  int index = JsonInt(input, "index", -1);
  // A missing or out-of-range index becomes -1 before the base class handles the popup.
  hot_index_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  Control::DoContextPopup(screen, input);
}

bool ListBox::HandleOwnInput(const std::string& type, const Json& input) {
  if (type != "select") return false;
  // The default of -2 makes a missing index fail the check, while -1 is accepted and clears the
  // selection.
  int index = JsonInt(input, "index", -2);
  if (index < -1 || index >= static_cast<int>(items_.size())) return false;
  SetItemIndex(index);
  // Virtual: for a ComboBox this runs its override.
  UserSelected();
  return true;
}

void ListBox::DescribeState(Json& out) const {
  out["items"] = items_;
  out["itemIndex"] = item_index_;
  out["sorted"] = sorted_;
}

// ---- ComboBox ----

ComboBox::ComboBox(std::string name, Control* parent, ComboStyle style)
    : ListBox("combobox", std::move(name), parent), style_(style) {}

void ComboBox::SetStyle(ComboStyle style) {
  if (style_ == style) return;
  style_ = style;
  Changed();
}

std::string ComboBox::Text() const {
  // A drop-down list has no text of its own: the text is the selected item, empty when none is
  // selected.
  return style_ == ComboStyle::DropDownList ? SelectedText() : text_;
}

void ComboBox::SetText(const std::string& text) {
  if (style_ == ComboStyle::DropDownList) {
    // Text that is not among the items selects none, since IndexOf gives -1.
    SetItemIndex(IndexOf(text));
    return;
  }
  if (text_ == text) return;
  text_ = text;
  sel_start_ = Utf8Length(text_);
  Changed();
}

void ComboBox::SetSelStart(int pos) {
  // Unlike Edit there is no selection length, only the caret.
  sel_start_ = std::clamp(pos, 0, Utf8Length(Text()));
  Changed();
}

void ComboBox::SetDroppedDown(bool on) {
  if (dropped_down_ == on) return;
  dropped_down_ = on;
  Changed();
  // OnDropDown fires only on opening, after Changed().
  if (on) Raise(OnDropDown, *this);
}

void ComboBox::SetItemIndexAndText(int index) {
  SetItemIndex(index);
  // Reads item_index_ after SetItemIndex, so an out-of-range index selects none and leaves the
  // text alone.
  if (style_ == ComboStyle::DropDown && item_index_ >= 0) SetText(items_[item_index_]);
}

void ComboBox::UserSelected() {
  // Closes the list directly, raising nothing for that. It copies the item into editable text with
  // the caret at its end, then raises OnClick, and raises OnSelect instead of OnChange when
  // OnSelect is set.
  dropped_down_ = false;
  if (style_ == ComboStyle::DropDown && item_index_ >= 0) {
    text_ = items_[item_index_];
    sel_start_ = Utf8Length(text_);
  }
  Changed();
  Raise(OnClick, *this);
  if (OnSelect) {
    OnSelect(*this);
  } else {
    Raise(OnChange, *this);
  }
}

bool ComboBox::HandleOwnInput(const std::string& type, const Json& input) {
  if (type == "text") {
    if (style_ != ComboStyle::DropDown) return false;
    auto it = input.find("text");
    if (it == input.end() || !it->is_string()) return false;
    std::string text = it->get<std::string>();
    int len = Utf8Length(text);
    sel_start_ = std::clamp(JsonInt(input, "selStart", len), 0, len);
    if (text == text_) return true;
    text_ = std::move(text);
    // The typed text re-selects its exact match, or none, with no Changed(), since the display
    // already shows the typing.
    item_index_ = IndexOf(text_);
    Raise(OnChange, *this);
    return true;
  }
  if (type == "dropdown") {
    // A missing "open" means the list was opened.
    SetDroppedDown(JsonBool(input, "open", true));
    return true;
  }
  // "select" and any other type fall through to ListBox.
  return ListBox::HandleOwnInput(type, input);
}

void ComboBox::DescribeState(Json& out) const {
  ListBox::DescribeState(out);
  out["style"] = style_ == ComboStyle::DropDown ? "dropdown" : "dropdownlist";
  out["text"] = Text();
  out["selStart"] = sel_start_;
  out["droppedDown"] = dropped_down_;
}

}  // namespace vt::widgets
