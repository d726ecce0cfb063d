/*
 * Implements modal forms and message boxes on one process-wide ModalState. ShowModal pushes the
 * form's id on a modal stack and raises its show and activate events. It then gets an answer from
 * an installed script, from a nested UI loop when a display is in use, or from CloseHeadless, and
 * erases the id again. Close, DialogKey and HandleOwnInput set the modal result whose change ends
 * the wait. MessageBox shows a MessageDialog modally and logs the answer, ActiveModalForm and
 * AcceptsInputUnderModal use the stack to confine input to the innermost modal form, and
 * ScopedModalScript and ScriptedAnswers let tests answer dialogs in place of a user.
 */
#include "platform/widgets/dialogs.h"
#include "platform/widgets/modal_end.h"

#include <algorithm>
#include <deque>
#include <iostream>
#include <stdexcept>

#include "platform/msgloop/message_loop.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/standard.h"

namespace vt::widgets {
namespace {

// Shared by every form, message box and test helper in this file, and reached only through
// State().
struct ModalState {
  bool display = false;
  bool ended = false;  // the program is ending
  ModalLoop loop;
  std::function<void(Form&)> script;
  std::vector<ShownMessage> log;
  std::vector<ControlId> modal_stack;  // forms shown modally, innermost last
};

// A function-local static, so the state is built on first use rather than during static
// initialization.
ModalState& State() {
  static ModalState state;
  return state;
}

const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return "none";
    case MessageIcon::Error:
      return "error";
    case MessageIcon::Warning:
      return "warning";
    case MessageIcon::Information:
      return "information";
    case MessageIcon::Question:
      return "question";
  }
  // Reached only for a value outside the listed enumerators, which falls back to "none".
  return "none";
}

}  // namespace

const char* ModalResultName(ModalResult result) {
  switch (result) {
    case ModalResult::None:
      return "none";
    case ModalResult::Ok:
      return "ok";
    case ModalResult::Cancel:
      return "cancel";
    case ModalResult::Abort:
      return "abort";
    case ModalResult::Retry:
      return "retry";
    case ModalResult::Ignore:
      return "ignore";
    case ModalResult::Yes:
      return "yes";
    case ModalResult::No:
      return "no";
  }
  return "none";
}

// Casts 1 through 7 to ModalResult and compares each one's name, so "ok" gives Ok; a name that
// matches none of them gives None.
ModalResult ModalResultFromName(const std::string& name) {
  for (int i = 1; i <= 7; ++i) {
    auto r = static_cast<ModalResult>(i);
    if (name == ModalResultName(r)) return r;
  }
  return ModalResult::None;
}

// ---- Form ----

Form::Form(std::string name, Control* parent) : Form("form", std::move(name), parent) {}

Form::Form(std::string kind, std::string name, Control* parent)
    : Control(std::move(kind), std::move(name), parent) {
  // A form starts hidden and becomes visible through ShowModal or its caller.
  SetVisible(false);
}

Form::~Form() = default;

ModalResult Form::ShowModal() {
  // Guards against showing a form that is already modal; the flag is cleared only at the end of
  // ShowModal.
  if (modal_) throw std::logic_error("Cannot make a visible window modal");
  modal_ = true;
  // Resetting to None matters because None is what means "not yet answered"; a result left from an
  // earlier show would otherwise end this one at once.
  modal_result_ = ModalResult::None;
  State().modal_stack.push_back(Id());
  SetVisible(true);
  Changed();
  Raise(OnShow, *this);
  Raise(OnActivate, *this);
  // An OnShow or OnActivate handler may already have set a result, in which case no script, loop
  // or headless close runs.
  if (modal_result_ == ModalResult::None) {
    auto& state = State();
    if (state.script) {
      auto script = state.script;  // the script may replace itself
      script(*this);
    } else if (state.display && !state.ended) {
      // The loop ends as soon as Close or SetModalResult sets any result other than None, or when
      // the modal loops are ended.
      RunModalLoop([this] { return modal_result_ != ModalResult::None; });
    } else {
      CloseHeadless();
    }
    // Nobody answered (a script that left the form open, a loop that ended early).
    if (modal_result_ == ModalResult::None) modal_result_ = ModalResult::Cancel;
  }
  auto& stack = State().modal_stack;
  // Erases every occurrence of this id rather than popping the top entry.
  stack.erase(std::remove(stack.begin(), stack.end(), Id()), stack.end());
  modal_ = false;
  SetVisible(false);
  Changed();
  // For a modal form OnClose is raised here, not in Close.
  Raise(OnClose, *this);
  return modal_result_;
}

void Form::CloseHeadless() {
  std::cerr << Caption() << ": shown without a display, cancelled\n";
  modal_result_ = ModalResult::Cancel;
}

bool Form::Close(ModalResult result) {
  bool can_close = true;
  // An OnCloseQuery handler can veto by clearing can_close; the result is then left untouched and
  // false returned.
  if (OnCloseQuery) OnCloseQuery(*this, can_close);
  if (!can_close) return false;
  if (modal_) {
    // A modal close with None becomes Cancel, since None would keep ShowModal waiting.
    modal_result_ = result == ModalResult::None ? ModalResult::Cancel : result;
  } else {
    modal_result_ = result;
    // A non-modal form hides itself and raises OnClose here, because no ShowModal call is waiting
    // to do it.
    SetVisible(false);
    Raise(OnClose, *this);
  }
  return true;
}

void Form::SetModalResult(ModalResult result) {
  modal_result_ = result;
  Changed();
}

void Form::DescribeState(Json& out) const {
  out["modal"] = modal_;
  out["modalResult"] = ModalResultName(modal_result_);
}

namespace {
// Depth-first search for the first focusable button marked default (Enter) or cancel (Escape);
// nested forms are not searched, so their buttons do not answer this form's keys.
Button* FindDialogButton(Control& c, Key key) {
  for (Control* child : c.Children()) {
    if (auto* b = dynamic_cast<Button*>(child)) {
      if (b->CanFocus() &&
          ((key == Key::Enter && b->Default()) || (key == Key::Escape && b->Cancel())))
        return b;
    }
    if (dynamic_cast<Form*>(child)) continue;
    if (Button* b = FindDialogButton(*child, key)) return b;
  }
  return nullptr;
}
}  // namespace

bool Form::DialogKey(Key key) {
  if (key != Key::Enter && key != Key::Escape) return false;
  Button* b = FindDialogButton(*this, key);
  if (!b) return false;
  b->Click();
  return true;
}

bool Form::HandleOwnInput(const std::string& type, const Json& input) {
  if (type != "close") return false;
  // A missing "result" reads as "cancel"; an unknown name gives None, which becomes Cancel.
  ModalResult result = ModalResultFromName(JsonString(input, "result", "cancel"));
  Close(result == ModalResult::None ? ModalResult::Cancel : result);
  return true;
}

// ---- MessageDialog ----

MessageDialog::MessageDialog(std::string text, std::string caption, MessageIcon icon,
                             MessageButtons buttons, ModalResult default_button)
    : Form("messagebox", "MessageBox", nullptr),
      text_(std::move(text)),
      icon_(icon),
      buttons_(buttons),
      default_(default_button) {
  SetCaption(caption);
  // If the requested default is not among this box's buttons, the first button takes its place:
  // YesNo with default Ok gets Yes.
  auto answers = Answers();
  bool known = false;
  for (auto a : answers) known = known || a == default_;
  if (!known) default_ = answers.front();
}

// The order matters: the first entry is the fallback default and the headless answer when no
// default was valid.
std::vector<ModalResult> MessageDialog::Answers() const {
  using R = ModalResult;
  switch (buttons_) {
    case MessageButtons::Ok:
      return {R::Ok};
    case MessageButtons::OkCancel:
      return {R::Ok, R::Cancel};
    case MessageButtons::YesNo:
      return {R::Yes, R::No};
    case MessageButtons::YesNoCancel:
      return {R::Yes, R::No, R::Cancel};
    case MessageButtons::AbortRetryIgnore:
      return {R::Abort, R::Retry, R::Ignore};
    case MessageButtons::RetryCancel:
      return {R::Retry, R::Cancel};
  }
  return {R::Ok};
}

// Only a button the box shows is accepted; any other value returns false and leaves the box open.
bool MessageDialog::Answer(ModalResult button) {
  for (auto a : Answers()) {
    if (a == button) return Close(button);
  }
  return false;
}

void MessageDialog::DescribeState(Json& out) const {
  Form::DescribeState(out);
  out["text"] = text_;
  out["icon"] = IconName(icon_);
  Json buttons = Json::array();
  for (auto a : Answers()) buttons.push_back(ModalResultName(a));
  out["buttons"] = std::move(buttons);
  out["default"] = ModalResultName(default_);
}

bool MessageDialog::HandleOwnInput(const std::string& type, const Json& input) {
  // An unknown button name gives None, which is never one of the answers, so the input is refused.
  if (type == "answer") return Answer(ModalResultFromName(JsonString(input, "button")));
  if (type == "close") {
    // The window's close box answers Cancel where there is one, OK on a lone OK button;
    // boxes that demand a choice stay open.
    auto answers = Answers();
    for (auto a : answers) {
      if (a == ModalResult::Cancel) return Answer(a);
    }
    // A lone OK button closes as OK; YesNo or AbortRetryIgnore have no Cancel and more than one
    // button, so the close box is refused.
    if (answers.size() == 1) return Answer(answers.front());
    return false;
  }
  return false;
}

void MessageDialog::CloseHeadless() {
  // Without a display the box prints its caption, text and default on stderr and takes the default
  // as its answer.
  std::cerr << Caption() << ": " << text_ << " [" << ModalResultName(default_) << "]\n";
  Answer(default_);
}

ModalResult MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons buttons, ModalResult default_button) {
  MessageDialog box(text, caption, icon, buttons, default_button);
  ModalResult answer = box.ShowModal();
  auto& log = State().log;
  // Keeps at most 100 entries by dropping the oldest before appending.
  if (log.size() >= 100) log.erase(log.begin());
  log.push_back({caption, text, icon, buttons, answer});
  return answer;
}

// Pops ids whose control no longer exists or is not a Form, so later calls do not look at them
// again.
Form* ActiveModalForm() {
  auto& stack = State().modal_stack;
  while (!stack.empty()) {
    if (auto* f = dynamic_cast<Form*>(FindControl(stack.back()))) return f;
    stack.pop_back();
  }
  return nullptr;
}

bool AcceptsInputUnderModal(const Control& control) {
  Form* modal = ActiveModalForm();
  if (!modal) return true;
  const Control* top = &control;
  // Walks up from the control to its root; the control accepts input when the modal form is the
  // control itself or one of its ancestors.
  for (const Control* c = &control; c; c = c->Parent()) {
    if (c == modal) return true;
    top = c;
  }
  // Menus float above every window; one opened from the dialog must work.
  return dynamic_cast<const PopupMenu*>(top) != nullptr;
}

const std::vector<ShownMessage>& MessageLog() {
  return State().log;
}
void ClearMessageLog() {
  State().log.clear();
}

void UseDisplayForModals(bool on) {
  State().display = on;
}
bool DisplayForModals() {
  return State().display;
}

void EndModalLoops() {
  // Once set, ShowModal no longer enters a loop and any running RunModalLoop returns at its next
  // check.
  State().ended = true;
}

void SetModalLoop(ModalLoop loop) {
  State().loop = std::move(loop);
}

void RunModalLoop(const std::function<bool()>& done) {
  // Checking done first means an already answered form never enters a loop.
  if (done() || State().ended) return;
  if (State().loop) {
    // An installed loop replaces the UI loop; its predicate also reports done once the modal loops
    // are ended.
    State().loop([&done] { return done() || State().ended; });
    return;
  }
  // The UI loop: wait for the display's input (posted from its socket threads) and run it.
  // Something waiting that ProcessMessages leaves alone is a quit request of an outer loop: the
  // program is closing, so the modal form gives up (and closes as Cancel).
  auto& loop = msgloop::UiLoop();
  while (!done() && !State().ended) {
    bool waiting = loop.WaitMessage(msgloop::Milliseconds(250));
    int ran = loop.ProcessMessages();
    // With a message waiting, none processed and one still waiting, the loop gives up and
    // ShowModal turns the missing answer into Cancel.
    if (waiting && ran == 0 && loop.WaitMessage(msgloop::Milliseconds(0))) return;
  }
}

// Saves the installed script and puts the new one in its place; the destructor restores it, so
// scopes nest.
ScopedModalScript::ScopedModalScript(std::function<void(Form&)> script)
    : previous_(std::move(State().script)) {
  State().script = std::move(script);
}

ScopedModalScript::~ScopedModalScript() {
  State().script = std::move(previous_);
}

// Each MessageDialog shown while the script is installed takes the next listed answer, or its
// default once they run out, and is recorded in shown_; any other form is left open and so ends as
// Cancel. The lambda captures this, so it reads this object's members.
ScriptedAnswers::ScriptedAnswers(std::vector<ModalResult> answers)
    : answers_(std::move(answers)), script_([this](Form& form) {
        auto* box = dynamic_cast<MessageDialog*>(&form);
        if (!box) return;
        ModalResult answer = next_ < answers_.size() ? answers_[next_++] : box->DefaultButton();
        shown_.push_back({box->Caption(), box->Text(), box->Icon(), box->Buttons(), answer});
        box->Answer(answer);
      }) {}

}  // namespace vt::widgets
