// The display's input, dispatched on the UI thread.
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/browser/mshtml.h"
#include "platform/browser/session.h"
#include "platform/browser/url.h"
#include "platform/dom/document.h"
#include "shell/shell.h"

namespace vt::shell {
using nlohmann::json;

namespace {

// A missing key, or one holding anything but a number, yields `fallback`, so {"x":"5"} reads x as
// 0.
int Int(const json& j, const char* key, int fallback = 0) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<int>() : fallback;
}

// A missing or non-string value reads as "", which callers treat as an unknown type, command or
// address.
std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; 1 or "true" read as false.
bool Bool(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// A missing "browser" key looks up id 0; the std::invalid_argument thrown here leaves HandleInput
// unanswered.
browser::WebBrowser& BrowserOf(const json& input) {
  browser::WebBrowser* b = browser::WebBrowser::FromId(Int(input, "browser"));
  if (!b) throw std::invalid_argument("no such browser");
  return *b;
}

// The link a click on `element` follows: the nearest A or AREA with an address.
dom::ElementPtr LinkOf(dom::ElementPtr element) {
  // Walks outward through the ancestors, skipping an A without href, so a click on text inside <a
  // href> finds that link.
  for (; element; element = element->parentElement())
    if ((element->Is("a") || element->Is("area")) && element->hasAttribute("href")) return element;
  return nullptr;
}

// Goes to `url` as the page `document` asks, in `b` or in a new window, and only where the page
// may go: never from a web page into local files or the program's own pages.
json FollowFromPage(browser::WebBrowser& b, const dom::Document& document, const std::string& url,
                    bool new_window) {
  const std::string& page = document.URL();
  // The check is made between the page's own address and the target; a refusal navigates nothing
  // and answers {"refused": url}.
  if (!browser::InternetSession::Process().MayLoad(page, url)) return {{"refused", url}};
  if (new_window) {
    // NavigateFrom gets the page's address as where the navigation comes from, in both the new
    // window and `b`.
    com::ComPtr<browser::WebBrowser> w = browser::CreateBrowserWindow();
    w->SetVisible(true);
    w->NavigateFrom(url, page);
  } else {
    b.NavigateFrom(url, page);
  }
  return {{"navigated", url}};
}

// The cap is checked in PageSubmit before any pair is read, so an oversized list is rejected
// whole.
constexpr std::size_t kMaxFormFields = 1000;

// One name or value of a form as application/x-www-form-urlencoded writes it.
std::string FormEncode(const std::string& text) {
  // Each byte outside the kept set becomes %XX in upper-case hex, so UTF-8 is encoded byte by
  // byte; for example "a b&é" gives "a+b%26%C3%A9", since '&' is 0x26 and 0x26 >> 4 is 2 and 0x26
  // & 15 is 6.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The address a GET form goes to with `fields`: its action (the page itself when it has none)
// with the fields as its query. Nothing for forms that post, or whose action runs a script.
std::optional<std::string> FormSubmission(
    dom::Document& document, dom::Element& form,
    const std::vector<std::pair<std::string, std::string>>& fields) {
  // The method is lower-cased so "GET" and "Get" match; an absent method counts as GET, and
  // anything else, such as "post", yields nothing.
  std::string method = form.getAttribute("method");
  for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!method.empty() && method != "get") return std::nullopt;
  const std::string action = form.getAttribute("action");
  std::string url = action.empty() ? document.URL() : document.ResolveURL(action);
  if (url.rfind("javascript:", 0) == 0 || url.empty()) return std::nullopt;
  std::string fragment;
  // The action's fragment is kept and put back after the new query, while its own query is
  // dropped; for example, action "find?x=1#top" with field q="a b" gives "<resolved
  // find>?q=a+b#top".
  if (auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  if (auto question = url.find('?'); question != std::string::npos) url.resize(question);
  std::string query;
  for (const auto& [name, value] : fields) {
    if (!query.empty()) query += '&';
    query += FormEncode(name) + "=" + FormEncode(value);
  }
  return url + "?" + query + fragment;
}

}  // namespace

// The text is parsed with exceptions turned off, so malformed JSON becomes a discarded value that
// fails the object check and surfaces as std::invalid_argument rather than as a parse error.
std::string Shell::HandleInput(const std::string& text) {
  json input = json::parse(text, nullptr, false);
  if (!input.is_object()) throw std::invalid_argument("input is not a JSON object");
  return Input(input).dump();
}

ShellWindow& Shell::WindowOf(const json& input) {
  ShellWindow* window = FindWindow(Int(input, "window"));
  if (!window) throw std::invalid_argument("no such window");
  return *window;
}

// Types that need no window (page input routed by "browser", control input by "id", ping, screen,
// new-window) are dispatched first; every later type needs a valid "window", so an unknown type
// with a bad window id throws "no such window" before the final throw.
json Shell::Input(const json& input) {
  const std::string type = Text(input, "type");
  if (type == "page-mousemove") return PageEvent(input, "mousemove");
  if (type == "page-click") return PageEvent(input, "click");
  if (type == "page-selection") return PageSelection(input);
  if (type == "page-contextmenu") return PageContextMenu(input);
  if (type == "page-submit") return PageSubmit(input);
  if (type == "control") return ControlInput(input);
  if (type == "ping") return {{"pong", true}};  // the display's check that the system answers
  if (type == "screen") {
    // Missing sizes default to 1024×768; only maximised windows are resized, to the size read back
    // from Screen after SetSize.
    browser::Screen::SetSize(Int(input, "width", 1024), Int(input, "height", 768));
    for (auto& [id, window] : windows_) {
      if (!window->Maximized()) continue;
      window->Browser().SetWidth(browser::Screen::Width());
      window->Browser().SetHeight(browser::Screen::Height());
    }
    return {{"width", browser::Screen::Width()}, {"height", browser::Screen::Height()}};
  }
  if (type == "new-window") {
    // The answer carries the new browser's Id(), not a ShellWindow id.
    com::ComPtr<browser::WebBrowser> b = browser::CreateBrowserWindow();
    b->SetVisible(true);
    b->Navigate("about:blank");
    return {{"window", b->Id()}};
  }
  ShellWindow& window = WindowOf(input);
  browser::WebBrowser& b = window.Browser();
  if (type == "navigate") {
    std::string url = Text(input, "url");
    if (url.empty()) throw std::invalid_argument("no address");
    // Every "hr" answer is the browser call's own return code, passed through unchanged.
    return {{"hr", b.Navigate(url)}};
  }
  if (type == "stop") return {{"hr", b.Stop()}};
  if (type == "refresh") return {{"hr", b.Refresh()}};
  if (type == "back") return {{"hr", b.GoBack()}};
  if (type == "forward") return {{"hr", b.GoForward()}};
  if (type == "travel") return {{"hr", b.Travel(Int(input, "offset"))}};
  if (type == "exec") {
    const std::string command = Text(input, "command");
    // Only copy, print and selectall are mapped; any other command name throws.
    com::DWORD id = command == "copy"        ? browser::OLECMDID_COPY
                    : command == "print"     ? browser::OLECMDID_PRINT
                    : command == "selectall" ? browser::OLECMDID_SELECTALL
                                             : 0;
    if (id == 0) throw std::invalid_argument("unknown command");
    return {{"hr", b.ExecWB(id, browser::OLECMDEXECOPT_DODEFAULT)}};
  }
  if (type == "bar") {
    // The answer reports BarOpen() after ShowBar has run, not the state that was asked for.
    ShowBar(window, Bool(input, "open"));
    return {{"open", window.BarOpen()}};
  }
  if (type == "toolbar-button") return PressToolbarButton(window, Text(input, "button"));
  if (type == "bar-width") {
    // A missing width keeps the current one; the bar is told only when it is open, and the window
    // is republished either way.
    window.SetBarWidth(Int(input, "width", window.BarWidth()));
    if (explorer_bar_ && window.BarOpen()) explorer_bar_->Resized(window, window.BarWidth());
    PublishWindow(window);
    return {{"width", window.BarWidth()}};
  }
  if (type == "key") {
    // While a bar is open, every key goes to the bar, and its verdict is the whole answer.
    if (explorer_bar_ && window.BarOpen())
      return {{"handled", explorer_bar_->TranslateKey(window, input)}};
    // No band to route it: the key goes to the control it was pressed in, as a window without
    // bars delivers it.
    auto control = input.find("control");
    // The control id must be an integer JSON number; an id whose control is gone answers "stale".
    if (control == input.end() || !control->is_number_integer()) return {{"handled", false}};
    widgets::Control* target = widgets::FindControl(control->get<widgets::ControlId>());
    if (!target) return {{"handled", false}, {"stale", true}};
    // The key is rebuilt from its key and modifier fields alone, so other input fields do not
    // reach the control.
    return {{"handled", target->HandleInput({{"type", "key"},
                                             {"key", Text(input, "key")},
                                             {"ctrl", Bool(input, "ctrl")},
                                             {"shift", Bool(input, "shift")},
                                             {"alt", Bool(input, "alt")}})}};
  }
  if (type == "window-bounds") {
    // Each missing bound keeps its current value, so {"width":800} changes only the width.
    b.SetLeft(Int(input, "left", b.Left()));
    b.SetTop(Int(input, "top", b.Top()));
    b.SetWidth(Int(input, "width", b.Width()));
    b.SetHeight(Int(input, "height", b.Height()));
    return window.Describe();
  }
  if (type == "window-maximize") {
    // Only the flag changes here; maximised windows are sized to the screen on the next "screen"
    // input.
    window.SetMaximized(Bool(input, "maximized"));
    return window.Describe();
  }
  if (type == "window-close") {
    // The bar is closed before Quit, the same bars-first order CloseAllWindows keeps.
    CloseBar(window);
    return {{"hr", b.Quit()}};
  }
  throw std::invalid_argument("unknown input '" + type + "'");
}

json Shell::PageEvent(const json& input, const std::string& type) {
  browser::WebBrowser& b = BrowserOf(input);
  auto document = b.Document();
  if (!document) return {{"sinks", 0}};
  // "si" names the element by its index in the document; a missing index reads as -1, and an index
  // with no element answers "stale".
  dom::ElementPtr element = document->ElementAt(Int(input, "si", -1));
  if (!element) return {{"sinks", 0}, {"stale", true}};
  dom::EventObject event;
  event.type = type;
  event.srcElement = element;
  event.clientX = Int(input, "x");
  event.clientY = Int(input, "y");
  event.screenX = Int(input, "screenX");
  event.screenY = Int(input, "screenY");
  event.button = Int(input, "button");
  event.ctrlKey = Bool(input, "ctrl");
  event.shiftKey = Bool(input, "shift");
  event.altKey = Bool(input, "alt");
  bool proceed = true;
  int sinks = document->FireEvent(element, event, &proceed);
  json answer = {{"sinks", sinks}, {"status", b.StatusText()}};
  // Only a left-button (0) click that no sink cancelled follows a link.
  if (type == "click" && Int(input, "button") == 0 && proceed) {
    // A click on a link follows it unless a sink cancelled the click, and only where the page
    // may go: never from a web page into local files or the program's own pages.
    if (dom::ElementPtr link = LinkOf(element)) {
      std::string href = link->href();
      // Empty and javascript: addresses are not followed; target="_blank" opens a new window, and
      // any other target navigates `b` itself.
      if (!href.empty() && href.rfind("javascript:", 0) != 0)
        answer.update(FollowFromPage(b, *document, href, link->getAttribute("target") == "_blank"));
    }
  }
  return answer;
}

json Shell::PageSubmit(const json& input) {
  browser::WebBrowser& b = BrowserOf(input);
  auto document = b.Document();
  // The answer is stale when there is no document or the element at "si" is not a form.
  dom::ElementPtr form = document ? document->ElementAt(Int(input, "si", -1)) : nullptr;
  if (!form || !form->Is("form")) return {{"stale", true}};
  std::vector<std::pair<std::string, std::string>> fields;
  if (auto it = input.find("fields"); it != input.end() && it->is_array()) {
    if (it->size() > kMaxFormFields) throw std::invalid_argument("too many form fields");
    for (const json& pair : *it) {
      // One malformed pair rejects the whole submission.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        throw std::invalid_argument("a form field is not a pair of texts");
      fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  // The start page's address box is the address bar's twin.
  if (!options_.start_page.empty() && document->URL() == options_.start_page) {
    for (const auto& [name, value] : fields) {
      if (name != "address") continue;
      const std::string url = browser::NormalizeTypedUrl(value);
      b.Navigate(url);
      return {{"navigated", url}};
    }
    return {{"navigated", nullptr}};
  }
  const std::optional<std::string> url = FormSubmission(*document, *form, fields);
  if (!url) {
    // Forms that post or run a script get a status line instead of a navigation.
    return {{"status", "Vellumtrace sends only forms that ask with their address (GET)."}};
  }
  return FollowFromPage(b, *document, *url, form->getAttribute("target") == "_blank");
}

json Shell::PageSelection(const json& input) {
  browser::WebBrowser& b = BrowserOf(input);
  auto document = b.Document();
  if (!document) return {{"type", "None"}};
  dom::Selection& selection = document->selection();
  // Unless "none" is true, both "anchor" and "focus" are required; input.at throws a JSON
  // out_of_range error, not std::invalid_argument, when one is missing.
  if (Bool(input, "none")) {
    selection.empty();
  } else {
    auto position = [&](const char* key) {
      const json& p = input.at(key);
      return dom::Position{Int(p, "si", -1), static_cast<long>(Int(p, "offset"))};
    };
    // A selection that cannot be set answers its unchanged type, marked stale.
    if (!selection.SetText(position("anchor"), position("focus")))
      return {{"type", selection.type()}, {"stale", true}};
  }
  return {{"type", selection.type()}};
}

json Shell::PageContextMenu(const json& input) {
  browser::WebBrowser& b = BrowserOf(input);
  auto document = b.Document();
  dom::ElementPtr element = document ? document->ElementAt(Int(input, "si", -1)) : nullptr;
  if (!element) return {{"handled", false}};
  // As a browser does: the document's host is asked first and may show its own menu.
  if (browser::AskHostForContextMenu(*document, Int(input, "screenX"), Int(input, "screenY"))) {
    return {{"handled", true}};
  }
  bool handled =
      context_menu_ && context_menu_(b, element, Int(input, "screenX"), Int(input, "screenY"));
  return {{"handled", handled}};
}

json Shell::ControlInput(const json& input) {
  widgets::Control* control = widgets::FindControl(input.value("id", widgets::ControlId{0}));
  if (!control) return {{"handled", false}, {"stale", true}};
  auto it = input.find("input");
  if (it == input.end()) return {{"handled", false}};
  // A press on a control of a bar tells the bar's band, which takes the focus.
  if (explorer_bar_ && it->value("type", std::string()) != "resize")
    if (ShellWindow* window = WindowOfBarControl(*control)) explorer_bar_->ChildInput(*window);
  // The band may have closed the bar meanwhile.
  control = widgets::FindControl(input.value("id", widgets::ControlId{0}));
  if (!control) return {{"handled", false}, {"stale", true}};
  bool handled = control->HandleInput(*it);
  return {{"handled", handled}};
}

}  // namespace vt::shell
