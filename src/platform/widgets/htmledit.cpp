/*
 * Carries the HTML edit control's commands and queries to a display and back. HtmlEditDocument and
 * HtmlEditRange forward to HtmlEdit::Request, which answers from the cached caret state when it
 * can and otherwise calls Ask. Ask uses a test responder if one is installed; otherwise it records
 * a Pending request that DescribeState publishes and runs a nested modal loop until HandleOwnInput
 * marks it answered or the reply timeout passes. Document, load and selection reports also come in
 * through HandleOwnInput, filtered by document generation and by which display edits the document.
 * The responder, display form and timeout are process-wide.
 */
#include "platform/widgets/htmledit.h"

#include <algorithm>
#include <memory>

#include "platform/widgets/dialogs.h"

namespace vt::widgets {

namespace {

HtmlEdit::Responder& ResponderSlot() {
  static HtmlEdit::Responder responder;
  return responder;
}

HtmlEdit::DisplayForm& DisplayFormSlot() {
  static HtmlEdit::DisplayForm form;
  return form;
}

std::chrono::milliseconds& ReplyTimeout() {
  // Requests wait 5000 ms by default.
  static std::chrono::milliseconds timeout{5000};
  return timeout;
}

}  // namespace

bool HtmlEditRange::execCommand(const std::string& name, bool show_ui, const Json& value) {
  Json answer = edit_.Request("rangeExec", {{"name", name}, {"ui", show_ui}, {"value", value}});
  // Anything other than a JSON true, including the null of a timeout, counts as failure.
  return answer.is_boolean() && answer.get<bool>();
}

Json HtmlEditRange::queryCommandValue(const std::string& name) {
  return edit_.Request("rangeValue", {{"name", name}});
}

Json HtmlEditDocument::Exec(int command, bool prompt, const Json& input) {
  return edit_.Request("exec", {{"command", command}, {"prompt", prompt}, {"input", input}});
}

std::uint32_t HtmlEditDocument::QueryStatus(int command) {
  Json answer = edit_.Request("status", {{"command", command}});
  // A non-numeric answer such as null gives 0, that is no status bits at all.
  return answer.is_number_unsigned() || answer.is_number_integer() ? answer.get<std::uint32_t>()
                                                                   : 0u;
}

HtmlEdit::HtmlEdit(std::string name, Control* parent)
    : Control("htmledit", std::move(name), parent), document_(*this) {}

// Marking every waiting request answered stops their modal loops, and clearing the shared flag
// tells those Ask frames not to touch this object afterwards.
HtmlEdit::~HtmlEdit() {
  // Requests still waiting further up the stack give up with no answer.
  for (Pending* p : pending_) p->answered = true;
  *alive_ = false;
}

void HtmlEdit::SetReplyTimeout(std::chrono::milliseconds timeout) {
  ReplyTimeout() = timeout;
}

void HtmlEdit::SetDisplayForm(DisplayForm form) {
  DisplayFormSlot() = std::move(form);
}

HtmlEdit::ScopedResponder::ScopedResponder(Responder responder)
    : previous_(std::move(ResponderSlot())) {
  ResponderSlot() = std::move(responder);
}

HtmlEdit::ScopedResponder::~ScopedResponder() {
  ResponderSlot() = std::move(previous_);
}

void HtmlEdit::SetDocumentHTML(const std::string& html) {
  html_ = html;
  // The new generation makes reports about the previous document be refused; clearing the editor
  // display lets the first display to load the new document become its editor.
  ++generation_;
  dirty_ = false;
  editor_display_.clear();
  caret_ = Json();
  Changed();
}

void HtmlEdit::SetShowBorders(bool on) {
  if (show_borders_ == on) return;
  show_borders_ = on;
  Changed();
}

void HtmlEdit::ReportDocument(const std::string& html) {
  // Only text that differs marks the control dirty.
  if (html == html_) return;
  html_ = html;
  dirty_ = true;
}

Json HtmlEdit::ExecCommand(int command, int option, const Json& input) {
  return Request("editorExec", {{"command", command}, {"option", option}, {"input", input}});
}

std::uint32_t HtmlEdit::QueryStatus(int command) {
  Json answer = Request("editorStatus", {{"command", command}});
  return answer.is_number_unsigned() || answer.is_number_integer() ? answer.get<std::uint32_t>()
                                                                   : 0u;
}

void HtmlEdit::ReportCaret(const Json& caret) {
  // Anything but an object clears the cache, so later queries go to the display.
  caret_ = caret.is_object() ? caret : Json();
}

// Maps a request to its caret-state key, e.g. op "status" with command 43 gives "status:43" and
// editorExec of kDecmdGetBlockFmt gives "blockFormat"; other operations have no key and are never
// answered from the cache.
bool HtmlEdit::FromCaret(const std::string& op, const Json& args, Json& value) const {
  if (!caret_.is_object()) return false;
  std::string key;
  if (op == "rangeValue") {
    key = args.value("name", "");
  } else if (op == "status" || op == "editorStatus") {
    key = op + ":" + std::to_string(args.value("command", 0));
  } else if (op == "editorExec" && args.value("command", 0) == kDecmdGetBlockFmt) {
    key = "blockFormat";
  }
  if (key.empty() || !caret_.contains(key)) return false;
  value = caret_[key];
  return true;
}

Json HtmlEdit::Request(const std::string& op, Json args) {
  Json value;
  if (FromCaret(op, args, value)) return value;
  // Commands that may change the document or the formatting; the rest only ask.
  const int number = args.value("command", 0);
  // Getting the block formats only reads, so those two calls keep the caret cache and are not
  // unwrapped below.
  const bool command = (op == "exec" && number != kIdmGetBlockFmts) || op == "rangeExec" ||
                       (op == "editorExec" && number != kDecmdGetBlockFmt);
  if (command) caret_ = Json();  // the command may change the formatting at the caret
  Json answer = Ask(op, std::move(args));
  // Commands answer {"value": ..., "caret": {...}}.
  if (command && answer.is_object() && answer.contains("caret")) {
    if (answer.contains("html") && answer["html"].is_string()) {
      ReportDocument(answer["html"].get<std::string>());
    }
    ReportCaret(answer["caret"]);
    return answer.contains("value") ? answer["value"] : Json();
  }
  return answer;
}

Json HtmlEdit::Ask(const std::string& op, Json args) {
  // A test responder answers at once, without a request or a loop.
  if (auto& responder = ResponderSlot()) return responder(*this, op, args);
  if (!DisplayForModals()) return nullptr;
  // The request lives in this frame; pending_ holds its address only while this call runs.
  Pending request{next_request_++, op, std::move(args), false, Json()};
  pending_.push_back(&request);
  // Marking the control changed lets the display see the new entry in "requests".
  Changed();
  const auto deadline = std::chrono::steady_clock::now() + ReplyTimeout();
  // The copy keeps the flag alive even if the control is destroyed during the loop, so it can
  // still be read below.
  std::shared_ptr<bool> alive = alive_;
  RunModalLoop([&] { return request.answered || std::chrono::steady_clock::now() >= deadline; });
  if (!*alive) return nullptr;  // destroyed while it waited
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &request), pending_.end());
  // A timed-out request gives null.
  return request.answered ? request.answer : Json();
}

bool HtmlEdit::HandleOwnInput(const std::string& type, const Json& input) {
  const std::string display = JsonString(input, "display");
  // Input naming a display other than the one editing the document is refused for answers,
  // document updates, loads and selection changes; input without a display name, or arriving
  // before an editor is known, passes.
  const bool other_display =
      !display.empty() && !editor_display_.empty() && display != editor_display_;
  if (other_display &&
      (type == "answer" || type == "document" || type == "loaded" || type == "selectionchange")) {
    return false;
  }
  if (type == "answer") {
    const auto id = input.value("request", std::int64_t{0});
    for (Pending* p : pending_) {
      if (p->id == id && !p->answered) {
        p->answered = true;
        p->answer = input.contains("value") ? input["value"] : Json();
        return true;
      }
    }
    return false;  // late or unknown: the request has given up
  }
  if (type == "document") {
    // A missing generation reads as -1 and never matches, since generation_ starts at 0 and only
    // grows.
    if (JsonInt(input, "generation", -1) != generation_) return false;  // an older document
    ReportDocument(JsonString(input, "html"));
    if (input.contains("caret")) ReportCaret(input["caret"]);
    return true;
  }
  if (type == "loaded") {
    if (JsonInt(input, "generation", -1) != generation_) return false;
    // The first display to report the current document loaded becomes its editor.
    if (editor_display_.empty()) editor_display_ = display;
    if (input.contains("caret")) ReportCaret(input["caret"]);
    Raise(OnDocumentComplete, *this);
    return true;
  }
  if (type == "selectionchange") {
    if (input.contains("caret")) ReportCaret(input["caret"]);
    Raise(OnSelectionChange, *this);
    return true;
  }
  return false;
}

void HtmlEdit::DescribeState(Json& out) const {
  const DisplayForm& form = DisplayFormSlot();
  if (!form) {
    out["html"] = html_;
  } else {
    // The display form is recomputed only when the document text changed since it was last made.
    if (!shown_valid_ || shown_for_ != html_) {
      shown_ = form(html_);
      shown_for_ = html_;
      shown_valid_ = true;
    }
    out["html"] = shown_;
  }
  out["generation"] = generation_;
  out["showBorders"] = show_borders_;
  Json requests = Json::array();
  for (const Pending* p : pending_) {
    // Answered requests stay off the list, so the display does not answer them twice.
    if (!p->answered) requests.push_back({{"id", p->id}, {"op", p->op}, {"args", p->args}});
  }
  out["requests"] = std::move(requests);
}

}  // namespace vt::widgets
