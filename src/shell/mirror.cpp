#include "shell/mirror.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/browser/session.h"
#include "platform/text/escape.h"
#include "shell/mirror_urls.h"
#include "shell/served_files.h"

namespace vt::shell {
namespace {

constexpr std::array<std::string_view, 18> kVoid = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Elements whose content the display's browser reads as raw text up to their end tag.
constexpr std::array<std::string_view, 6> kRawText = {"style",  "script",  "xmp",
                                                      "iframe", "noembed", "noframes"};
// Elements that change how the browser reads what follows their start tag, so nothing inside
// them may be written raw: the raw-text ones, RCDATA (title, textarea), plaintext, noscript
// (raw text where the browser runs scripts), and those inside which the browser ignores or
// moves a <style> start tag (select, frameset, template).
constexpr std::array<std::string_view, 13> kOpaque = {
    "style",    "script",    "xmp",      "iframe",   "noembed", "noframes", "title",
    "textarea", "plaintext", "noscript", "template", "select",  "frameset"};
// Attributes whose value is one address.
constexpr std::array<std::string_view, 14> kUrlAttributes = {
    "src",    "href",   "background", "poster",   "action",   "formaction", "data",
    "lowsrc", "dynsrc", "cite",       "longdesc", "codebase", "manifest",   "icon"};
// Attributes left out whatever their value: handlers are caught by their "on" prefix; these
// would run mark-up, send requests the user did not make or choose the referrer.
constexpr std::array<std::string_view, 5> kDropped = {"srcdoc", "ping", "referrerpolicy", "nonce",
                                                      "attributionsrc"};

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool StartsWithScheme(std::string_view value, std::string_view scheme) {
  // Browsers ignore leading white space and control characters, and tabs or newlines inside.
  std::string compact;
  for (unsigned char c : value) {
    if (c <= ' ') continue;
    compact += static_cast<char>(std::tolower(c));
    if (compact.size() >= scheme.size()) break;
  }
  return compact == scheme;
}

// The media type of a data: address in lower case ("text/plain" when it names none); "" for other
// addresses. White space and control characters are ignored, as browsers do.
std::string DataMediaType(std::string_view url) {
  if (!StartsWithScheme(url, "data:")) return {};
  std::string compact;
  for (unsigned char c : url) {
    if (c > ' ') compact += static_cast<char>(std::tolower(c));
  }
  std::string_view rest = std::string_view(compact).substr(5);
  std::string type(rest.substr(0, rest.find_first_of(";,")));
  return type.empty() ? "text/plain" : type;
}

// A document type whose scripts a browser runs: HTML or XML (SVG is XML too).
bool IsScriptableDocumentType(std::string_view type) {
  auto ends_with = [&](std::string_view tail) {
    return type.size() >= tail.size() && type.substr(type.size() - tail.size()) == tail;
  };
  return type == "text/html" || type == "text/xml" || type == "application/xml" ||
         type == "text/xsl" || ends_with("+xml");
}

// Whether the browser shows what `name` of `element` names as a document of its own (and runs
// its scripts) rather than as a picture or a style sheet.
bool ShowsAsDocument(const dom::Element& element, std::string_view name) {
  const std::string& tag = element.localName();
  if (name == "action" || name == "formaction") return true;
  if (name == "src") return tag == "embed" || tag == "iframe" || tag == "frame";
  if (name == "data") return tag == "object";
  if (name == "href" || name == "xlink:href") return tag == "a" || tag == "area";
  return false;
}

// A data: address that would run as a document: HTML and XHTML anywhere, SVG and other XML
// where the element shows it as a document (an SVG picture in an IMG runs nothing).
bool IsScriptableData(const dom::Element& element, std::string_view name, std::string_view url) {
  const std::string type = DataMediaType(url);
  if (type.empty() || !IsScriptableDocumentType(type)) return false;
  return type != "image/svg+xml" || ShowsAsDocument(element, name);
}

std::vector<std::string> Tokens(std::string_view list) {
  std::vector<std::string> out;
  std::string token;
  for (char c : list) {
    if (static_cast<unsigned char>(c) <= ' ') {
      if (!token.empty()) out.push_back(std::move(token));
      token.clear();
    } else {
      token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!token.empty()) out.push_back(std::move(token));
  return out;
}

// A LINK that fetches a script (or a document) for the page to run later.
bool FetchesScript(const dom::Element& link) {
  static constexpr std::array<std::string_view, 10> kRunnable = {
      "script",       "worker",   "sharedworker", "serviceworker", "audioworklet",
      "paintworklet", "document", "embed",        "object",        "iframe"};
  for (const std::string& rel : Tokens(link.getAttribute("rel"))) {
    if (rel == "modulepreload" || rel == "import") return true;
    if (rel == "preload" && OneOf(kRunnable, Lower(Trim(link.getAttribute("as"))))) return true;
  }
  return false;
}

// An SVG animation whose values are addresses: it animates an href.
bool AnimatesAddress(const dom::Element& element) {
  if (element.ns() != dom::Namespace::kSvg) return false;
  const std::string& tag = element.localName();
  if (tag != "animate" && tag != "set") return false;
  const std::string target = Lower(Trim(element.getAttribute("attributeName")));
  return target == "href" || target == "xlink:href";
}

bool ContainsUrlFunction(std::string_view value) {
  return Lower(value).find("url(") != std::string::npos;
}

bool IsWebBase(std::string_view url) {
  return StartsWithScheme(url, "http:") || StartsWithScheme(url, "https:");
}

// A name the browser's tokenizer reads back as one name: no white space, quote, '<', '>', '/',
// '=' or control character. Names from the process's parser always are; this guards the rest.
bool WritableName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '/' ||
        c == '=')
      return false;
  }
  return true;
}

// Raw text of element `name` made unable to end the element early: "</name" (any case) becomes
// "<\/name", which style sheets read as the same characters inside strings and comments. In a
// script, "<!--" would let a later "<script" swallow the end tag, so it becomes "<\!--".
std::string NeutralizeRawText(std::string_view text, std::string_view name, bool script) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '<' || i + 1 >= text.size()) continue;
    if (text[i + 1] == '/' && Lower(text.substr(i + 2, name.size())) == name) {
      out += '\\';
    } else if (script && text.substr(i + 1, 3) == "!--") {
      out += '\\';
    }
  }
  return out;
}

// Comment text the browser reads back as one comment: it must not open with ">" or "->", nor
// hold "-->" or "--!>" (either ends a comment), nor end in "-" or "--!" before our "-->".
std::string SafeComment(std::string_view data) {
  std::string out;
  if (!data.empty() && (data.front() == '>' || data.substr(0, 2) == "->")) out += ' ';
  for (size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    if (data[i] == '-' && data.substr(i, 3) == "-->") {
      out += ' ';
    } else if (data[i] == '-' && data.substr(i, 4) == "--!>") {
      out += "-! ";
      i += 2;
    }
  }
  if (!out.empty() && (out.back() == '-' || out.back() == '!')) out += ' ';
  return out;
}

std::string DoctypeName(std::string_view name) {
  std::string out;
  for (unsigned char c : name)
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':')
      out += static_cast<char>(c);
  return out.empty() ? "html" : out;
}

std::function<std::string(std::string_view)>& LocalFileRoute() {
  static std::function<std::string(std::string_view)> route;
  return route;
}

std::string LocalFileAddress(std::string_view file_url, const MirrorOptions& options) {
  if (options.local_file) return options.local_file(file_url);
  if (LocalFileRoute()) return LocalFileRoute()(file_url);
  return FileRoute(file_url);
}

std::optional<std::string> MapUrl(const dom::Document& document, std::string_view value,
                                  const MirrorOptions& options) {
  std::string_view url = Trim(value);
  if (StartsWithScheme(url, "javascript:") || StartsWithScheme(url, "vbscript:") ||
      StartsWithScheme(url, "data:text/html"))
    return std::nullopt;
  // A reference within the document itself loads nothing and must stay local (SVG uses it).
  if (!url.empty() && url.front() == '#') return std::string(url);
  std::string absolute = url.empty() ? document.BaseURL() : document.ResolveURL(url);
  if (StartsWithScheme(absolute, "file:")) {
    // Only pages that may load local files get them through the display: a web page's are left
    // out, whatever it names.
    if (!browser::InternetSession::Process().MayLoad(document.URL(), absolute)) {
      return std::nullopt;
    }
    std::string routed = LocalFileAddress(absolute, options);
    if (routed.empty()) return std::nullopt;
    return routed;
  }
  // Whatever did not resolve to an address with a scheme would resolve against the display.
  auto colon = absolute.find(':');
  auto slash = absolute.find_first_of("/?#");
  if (colon == std::string::npos || colon == 0 || (slash != std::string::npos && slash < colon))
    return std::nullopt;
  return absolute;
}

class Writer {
 public:
  // `editing`: the page for the editor (see SerializeForEditing) rather than the mirror.
  Writer(const dom::Document& document, const MirrorOptions& options, bool editing)
      : document_(document), options_(options), editing_(editing) {
    map_ = [this](std::string_view url) { return MapUrl(document_, url, options_); };
  }

  std::string Run() {
    for (const auto& child : document_.root()->children()) Node(*child, nullptr, 0);
    return std::move(out_);
  }

 private:
  // `parent`: the element that holds `node` (null at the top); `opaque`: how many of its
  // ancestors change how the browser reads their content (see kOpaque) or are foreign.
  void Node(const dom::Node& node, const dom::Element* parent, int opaque) {
    switch (node.type()) {
      case dom::NodeType::kDoctype:
        out_ += "<!DOCTYPE " + DoctypeName(node.data()) + ">";
        break;
      case dom::NodeType::kText:
        Text(node.data(), parent, opaque);
        break;
      case dom::NodeType::kComment:
        out_ += "<!--";
        out_ += SafeComment(node.data());
        out_ += "-->";
        break;
      case dom::NodeType::kElement:
        Element(static_cast<const dom::Element&>(node), opaque);
        break;
      case dom::NodeType::kDocument:
        for (const auto& child : node.children()) Node(*child, nullptr, 0);
        break;
    }
  }

  void Text(const std::string& text, const dom::Element* parent, int opaque) {
    // Raw text is written raw only where the browser certainly reads it as raw text of that
    // element: an HTML raw-text element with no foreign or opaque element above it. Everywhere
    // else the text is escaped; should the browser still read it raw, it shows the references
    // as they are, and no text of the page becomes mark-up.
    if (parent && parent->ns() == dom::Namespace::kHtml && opaque == 1) {
      const std::string& name = parent->localName();
      if (OneOf(kRawText, name)) {
        out_ += NeutralizeRawText(name == "style" ? RewriteCssUrls(text, map_) : text, name,
                                  name == "script");
        return;
      }
      if (name == "plaintext") {
        out_ += text;  // everything after <plaintext> is text to the browser anyway
        return;
      }
    }
    if (parent && IsStyleSheet(*parent)) {
      text::AppendEscapedHtml(out_, RewriteCssUrls(text, map_));
      return;
    }
    text::AppendEscapedHtml(out_, text);
  }

  static bool IsStyleSheet(const dom::Element& e) {
    return e.localName() == "style" && e.ns() != dom::Namespace::kMathMl;
  }

  // Elements whose text the writer may change (raw text, style sheets).
  static bool MayChangeText(const dom::Element& e) {
    return IsStyleSheet(e) || (e.ns() == dom::Namespace::kHtml && OneOf(kRawText, e.localName()));
  }

  void WriteAttribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    text::AppendEscapedHtml(out_, value, text::HtmlQuotes::kDouble);
    out_ += '"';
  }

  // For the editor: the attribute as the mirror would show it, and the page's own value parked
  // beside it when the two differ. `shown` is false for attributes that are parked only.
  void WriteEditableAttribute(const dom::Element& e, const dom::Attribute& attr, bool shown) {
    std::optional<std::string> value;
    if (shown && attr.name.rfind("data-vt-", 0) != 0)
      value = MirrorAttributeValue(document_, e, attr.name, attr.value, options_);
    if (value) WriteAttribute(attr.name, *value);
    if (!value || *value != attr.value)
      WriteAttribute(std::string(kParkedPrefix) + attr.name, attr.value);
  }

  bool LeftOut(const dom::Element& e) const {
    if (e.ns() != dom::Namespace::kHtml) return e.localName() == "script";
    if (e.Is("meta")) {
      std::string equiv = Lower(Trim(e.getAttribute("http-equiv")));
      if (equiv == "refresh" || equiv == "set-cookie") return true;
      return Lower(Trim(e.getAttribute("name"))) == "referrer";
    }
    // The mirror writes its own base (see WriteBase); the page's would be taken relative to the
    // display server.
    return e.Is("base");
  }

  void Element(const dom::Element& e, int opaque) {
    // The editor keeps such elements, with every attribute parked (inert).
    const bool left_out = LeftOut(e);
    if (left_out && !editing_) return;
    const std::string& name = e.localName();
    const bool html = e.ns() == dom::Namespace::kHtml;
    const int inner_opaque =
        opaque + ((!html || OneOf(kOpaque, name) || name == "svg" || name == "math") ? 1 : 0);
    if (!WritableName(name)) {
      // Not an element the browser could be given by mark-up: its content stands in its place.
      for (const auto& child : e.children()) Node(*child, &e, inner_opaque);
      return;
    }
    out_ += '<';
    out_ += name;
    const bool frame = html && (e.Is("iframe") || e.Is("frame"));
    // A script stays as a data block that no browser runs, so the text of the page and the
    // places of its elements keep their shape for selections.
    // (The editor's document runs no script at all; its scripts keep their attributes.)
    const bool script = html && e.Is("script") && !editing_;
    if (script) out_ += " type=\"text/x-vellumtrace-inert\"";
    for (const auto& attr : e.attributes()) {
      if (!WritableName(attr.name)) continue;
      if (editing_) {
        WriteEditableAttribute(e, attr, !left_out && !(frame && attr.name == "src"));
        continue;
      }
      if (attr.name == "data-vt-si") continue;
      if (script && (attr.name == "type" || attr.name == "src")) continue;
      if (frame && attr.name == "src") continue;
      auto value = MirrorAttributeValue(document_, e, attr.name, attr.value, options_);
      if (value) WriteAttribute(attr.name, *value);
    }
    if (frame) {
      std::string source = options_.frame_source ? options_.frame_source(e) : std::string();
      WriteAttribute("src", source.empty() ? "about:blank" : source);
    }
    if (editing_) {
      if (MayChangeText(e)) {
        std::string text;
        for (const auto& child : e.children())
          if (child->type() == dom::NodeType::kText) text += child->data();
        if (!text.empty()) WriteAttribute(kParkedText, text);
      }
      out_ += '>';
    } else {
      out_ += " data-vt-si=\"" + std::to_string(e.sourceIndex()) + "\">";
    }
    if (html && e.Is("head") && !editing_) WriteBase();
    if (html && OneOf(kVoid, name)) return;
    if (const auto* content = e.templateContent()) {
      for (const auto& child : *content) Node(*child, &e, inner_opaque);
    }
    for (const auto& child : e.children()) Node(*child, &e, inner_opaque);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  // The base of every address left relative: the page's own base when it is on the web; else
  // its file: base or about:blank, against which the display's browser loads nothing.
  void WriteBase() {
    if (base_written_) return;
    base_written_ = true;
    std::string base = document_.BaseURL();
    const bool local = StartsWithScheme(base, "file:") &&
                       browser::InternetSession::Process().MayLoad(document_.URL(), base);
    if (!IsWebBase(base) && !local) base = "about:blank";
    out_ += "<base href=\"";
    text::AppendEscapedHtml(out_, base, text::HtmlQuotes::kDouble);
    out_ += "\">";
  }

  const dom::Document& document_;
  const MirrorOptions& options_;
  const bool editing_;
  UrlMapper map_;
  std::string out_;
  bool base_written_ = false;
};

}  // namespace

std::string FileRoute(std::string_view url) {
  auto path = FileUrlToPath(url);
  if (!path) return {};
  return "/file?path=" + PercentEncode(path->string());
}

void SetLocalFileRoute(std::function<std::string(std::string_view file_url)> route) {
  LocalFileRoute() = std::move(route);
}

std::optional<std::string> MirrorAttributeValue(const dom::Document& document,
                                                const dom::Element& element, std::string_view name,
                                                std::string_view value,
                                                const MirrorOptions& options) {
  std::string lower = Lower(name);
  if (lower.size() > 2 && lower.compare(0, 2, "on") == 0) return std::nullopt;
  if (OneOf(kDropped, lower)) return std::nullopt;
  auto map = [&](std::string_view url) { return MapUrl(document, url, options); };
  const bool html = element.ns() == dom::Namespace::kHtml;
  if (html && element.Is("link") && (lower == "href" || lower == "imagesrcset") &&
      FetchesScript(element))
    return std::nullopt;
  if (lower == "style") return RewriteCssUrls(value, map);
  if (lower == "srcset" || lower == "imagesrcset") return RewriteSrcset(value, map);
  // A usemap names a map of this document by its fragment.
  if (lower == "usemap" && html) return std::string(value);
  if ((lower == "values" || lower == "from" || lower == "to" || lower == "by") &&
      AnimatesAddress(element)) {
    // A list of addresses separated by ";"; one that is left out leaves the whole list out.
    std::string out;
    for (size_t start = 0; start <= value.size();) {
      size_t end = std::min(value.find(';', start), value.size());
      std::string_view item = Trim(value.substr(start, end - start));
      start = end + 1;
      if (item.empty()) continue;
      auto mapped = IsScriptableDocumentType(DataMediaType(item)) ? std::nullopt : map(item);
      if (!mapped) return std::nullopt;
      if (!out.empty()) out += ';';
      out += *mapped;
    }
    return out;
  }
  if (!OneOf(kUrlAttributes, lower) && lower != "xlink:href") {
    // SVG presentation attributes (fill, filter, mask, clip-path ...) take url() references.
    if (!html && ContainsUrlFunction(value)) return RewriteCssUrls(value, map);
    return std::string(value);
  }
  if (IsScriptableData(element, lower, value)) return std::nullopt;
  return map(value);
}

std::string SerializeMirror(const dom::Document& document, const MirrorOptions& options) {
  document.EnsureNumbered();
  return Writer(document, options, false).Run();
}

std::string SerializeForEditing(const dom::Document& document, const MirrorOptions& options) {
  return Writer(document, options, true).Run();
}

}  // namespace vt::shell
