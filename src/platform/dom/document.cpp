/*
 * Implements the document: it owns one tree, its window and its selection, and swaps the tree only
 * through ReplaceTree, whether from the empty skeleton, a ParsedPage or source text. Edits report
 * through NoteStructureChange and NoteAttributeChange, which raise version counters, mark the
 * document dirty and notify observers. The element list, base address and style cascade are caches
 * rebuilt lazily when their counter has moved on. FireEvent dispatches to COM sinks registered by
 * lower-cased event name, with window.event set for the duration.
 */
#include "platform/dom/document.h"

#include "platform/dom/charset.h"
#include "platform/dom/internal.h"
#include "platform/dom/url.h"

namespace vt::dom {

namespace {

// Only direct children are searched; a null parent yields null so lookups can be chained, as
// head() does.
const Element* FirstChildElement(const Node* parent, std::string_view name) {
  if (!parent) return nullptr;
  for (const auto& c : parent->children()) {
    const Element* e = AsElement(c.get());
    if (e && e->Is(name)) return e;
  }
  return nullptr;
}

// Recovers the owning pointer through shared_from_this, so `e` must already be held by a
// shared_ptr; the const_cast lets the cast produce a non-const ElementPtr.
ElementPtr Share(const Element* e) {
  if (!e) return nullptr;
  return std::static_pointer_cast<Element>(const_cast<Element*>(e)->shared_from_this());
}

// Strips a UTF-8 byte-order mark; decodes UTF-16 text that starts with its byte-order mark.
std::string SourceText(std::string_view bytes) {
  // A UTF-16 byte-order mark (FF FE or FE FF) hands the bytes to DecodePage; a UTF-8 mark is
  // removed so it never reaches the parser as text.
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    return DecodePage(bytes).text;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return DecodeToUtf8(bytes, "utf-8");
}

}  // namespace

// The constructor is private, so every document is owned by a shared_ptr, which shared_from_this
// and weak_from_this elsewhere rely on; the window gets a raw back-pointer that the destructor
// clears.
std::shared_ptr<Document> Document::Create(std::string url) {
  std::shared_ptr<Document> doc(new Document(std::move(url)));
  doc->window_ = std::make_shared<Window>(doc.get());
  return doc;
}

// Parsing the empty string gives the HTML/HEAD/BODY skeleton; selection_ already exists, so
// ReplaceTree can empty it.
Document::Document(std::string url)
    : url_(std::move(url)), selection_(std::make_unique<Selection>(this)) {
  ReplaceTree(TreeBuilder::ParseDocument(""));
}

// Clears both back-pointers so a root or window outliving the document sees null, not a dangling
// pointer.
Document::~Document() {
  if (auto* root = static_cast<DocumentNode*>(root_.get())) root->owner = nullptr;
  if (window_) window_->document_ = nullptr;
}

// `root` must be a DocumentNode (static_cast). The old root loses its owner, detaching its
// elements; every version moves so every cache rebuilds, all_ drops its references to old
// elements, and the selection is emptied because its boundaries lie in the old tree.
void Document::ReplaceTree(NodePtr root) {
  if (root_) static_cast<DocumentNode*>(root_.get())->owner = nullptr;
  root_ = std::move(root);
  static_cast<DocumentNode*>(root_.get())->owner = this;
  ++structure_version_;
  ++collection_version_;
  ++membership_version_;
  ++base_source_version_;
  all_.clear();
  numbered_version_ = 0;
  if (selection_) selection_->empty();
}

// Only builds the tree; no owner is set, so nothing of any document is touched.
ParsedPage ParsedPage::Parse(std::string_view bytes, std::string_view content_type) {
  DecodedText decoded = DecodePage(bytes, content_type);
  ParsedPage page;
  page.root_ = TreeBuilder::ParseDocument(decoded.text);
  page.charset_ = std::move(decoded.charset);
  return page;
}

ParsedPage::~ParsedPage() = default;

void Document::Load(std::string_view bytes, std::string url, std::string_view content_type) {
  Load(ParsedPage::Parse(bytes, content_type), std::move(url));
}

// A null root means this page was already loaded. The dirty flag is cleared after the tree swap,
// and observers see a single kReplaced.
void Document::Load(ParsedPage&& page, std::string url) {
  if (!page.root_) throw DomError("The page was already handed to a document.");
  url_ = std::move(url);
  charset_ = std::move(page.charset_);
  handed_style_ = page.handed_style_;
  ReplaceTree(std::move(page.root_));
  page.root_ = nullptr;
  dirty_ = false;
  Notify({Change::Kind::kReplaced, nullptr, {}});
}

// Unlike Load, the charset is fixed to utf-8, the URL is kept, and handed styles are dropped so
// the cascade comes from STYLE elements again.
void Document::LoadSource(std::string_view html) {
  ReplaceTree(TreeBuilder::ParseDocument(SourceText(html)));
  charset_ = "utf-8";
  handed_style_ = false;
  dirty_ = false;
  Notify({Change::Kind::kReplaced, nullptr, {}});
}

std::string Document::Save(bool clear_dirty) {
  std::string out = Serialize();
  if (clear_dirty) dirty_ = false;
  return out;
}

// Serialises the root's children, not the document node itself; the reserve is only a starting
// capacity.
std::string Document::Serialize(const SerializeOptions& options) const {
  std::string out;
  out.reserve(4096);
  SerializeChildren(*root_, out, SerializeFlags{options.annotate_source_index});
  return out;
}

// base_source_version_ starts at 1 and only grows, so 0 never matches and the next BaseURL
// recomputes.
void Document::SetURL(std::string url) {
  url_ = std::move(url);
  base_version_ = 0;
}

// The cache is used only when non-empty, so an empty base is recomputed each call. The first BASE
// with an href in document order wins, resolved against the document URL.
std::string Document::BaseURL() const {
  if (base_version_ == base_source_version_ && !base_.empty()) return base_;
  std::string base = url_;
  for (const auto& e : AllElements()) {
    if (e->Is("base") && e->hasAttribute("href")) {
      base = ResolveUrl(url_, e->getAttribute("href"));
      break;
    }
  }
  base_ = base;
  base_version_ = base_source_version_;
  return base;
}

std::string Document::ResolveURL(std::string_view reference) const {
  return ResolveUrl(BaseURL(), reference);
}

ElementPtr Document::documentElement() const {
  return Share(FirstChildElement(root_.get(), "html"));
}

ElementPtr Document::head() const {
  return Share(FirstChildElement(FirstChildElement(root_.get(), "html"), "head"));
}

// The first HTML child that is BODY or FRAMESET, whichever comes first.
ElementPtr Document::body() const {
  const Element* html = FirstChildElement(root_.get(), "html");
  if (!html) return nullptr;
  for (const auto& c : html->children()) {
    const Element* e = AsElement(c.get());
    if (e && (e->Is("body") || e->Is("frameset"))) return Share(e);
  }
  return nullptr;
}

// Linear scan in source order, so among duplicate ids the first wins.
ElementPtr Document::getElementById(std::string_view id) const {
  for (const auto& e : AllElements()) {
    if (e->getAttribute("id") == id) return e;
  }
  return nullptr;
}

ElementPtr Document::ElementAt(int source_index) const {
  const auto& all = AllElements();
  // Negative or past-the-end indices give null rather than failing.
  if (source_index < 0 || static_cast<std::size_t>(source_index) >= all.size()) return nullptr;
  return all[static_cast<std::size_t>(source_index)];
}

int Document::ElementCount() const {
  return static_cast<int>(AllElements().size());
}

// Only the first TITLE in document order counts, wherever it sits.
std::string Document::title() const {
  for (const auto& e : AllElements()) {
    if (!e->Is("title")) continue;
    // Leading and trailing white space stripped, inner runs collapsed to one space.
    std::string out;
    bool space = false;
    for (char c : e->TextContent()) {
      if (IsHtmlSpace(c)) {
        // `space` is set only once text exists, so leading white space is dropped and trailing
        // white space never gets emitted. Example: "  Hello \n World " becomes "Hello World".
        space = !out.empty();
      } else {
        if (space) out += ' ';
        space = false;
        out += c;
      }
    }
    return out;
  }
  return {};
}

void Document::setTitle(std::string_view title) {
  ElementPtr element;
  for (const auto& e : AllElements()) {
    if (e->Is("title")) {
      element = e;
      break;
    }
  }
  // With no TITLE and no HEAD the call does nothing and notifies no one.
  if (!element) {
    ElementPtr where = head();
    if (!where) return;
    element = Element::Create("title");
    where->AppendChild(element);
  }
  element->RemoveAllChildren();
  // An empty title leaves the element with no children rather than an empty text node.
  if (!title.empty()) element->AppendChild(Node::MakeText(std::string(title)));
  Notify({Change::Kind::kTitle, element.get(), {}});
}

// Collections hold a weak reference, so they do not keep the document alive.
ElementCollection Document::all() const {
  return ElementCollection(weak_from_this(), ElementCollection::Kind::kAll);
}
ElementCollection Document::images() const {
  return ElementCollection(weak_from_this(), ElementCollection::Kind::kImages);
}
ElementCollection Document::links() const {
  return ElementCollection(weak_from_this(), ElementCollection::Kind::kLinks);
}
ElementCollection Document::forms() const {
  return ElementCollection(weak_from_this(), ElementCollection::Kind::kForms);
}
ElementCollection Document::tags(std::string_view name) const {
  return ElementCollection(weak_from_this(), ElementCollection::Kind::kTag, std::string(name));
}

std::shared_ptr<TextRange> Document::CreateBodyRange() {
  ElementPtr b = body();
  // Without a body, the range is collapsed at the start of the document node.
  if (!b) return std::make_shared<TextRange>(Boundary{root_, 0}, Boundary{root_, 0});
  auto range = std::make_shared<TextRange>(Boundary{b, 0}, Boundary{b, 0});
  range->moveToElementText(b);
  return range;
}

bool Document::queryCommandEnabled(std::string_view command) {
  // Case-insensitive; "copy" is enabled whenever the selection type is not "None".
  if (EqualsIgnoreCase(command, "copy")) return selection_->type() != "None";
  return false;
}

// window_ is set by Create before any caller can reach the document.
const std::vector<std::shared_ptr<Window>>& Document::frames() const {
  return window_->frames();
}

bool Document::attachEvent(std::string_view event, com::IDispatch* sink) {
  if (!sink) return false;
  std::string name = ToLowerAscii(event);
  // Matching is by lower-cased name and pointer identity; a repeat answers true without taking a
  // second reference.
  for (const auto& s : sinks_) {
    if (s.event == name && s.sink.get() == sink) return true;
  }
  sinks_.push_back({std::move(name), com::ComPtr<com::IDispatch>(sink)});
  return true;
}

void Document::detachEvent(std::string_view event, com::IDispatch* sink) {
  const std::string name = ToLowerAscii(event);
  // Only the first match is removed; an unknown pair is ignored.
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->event == name && it->sink.get() == sink) {
      sinks_.erase(it);
      return;
    }
  }
}

int Document::SinkCount(std::string_view event) const {
  const std::string name = ToLowerAscii(event);
  int count = 0;
  for (const auto& s : sinks_) count += s.event == name ? 1 : 0;
  return count;
}

int Document::FireEvent(const ElementPtr& target, EventObject event, bool* return_value) {
  // Stored names include the "on" prefix, so "Click" matches sinks attached as "onclick".
  const std::string name = "on" + ToLowerAscii(event.type);
  // The sinks are taken first: a sink may attach or detach sinks while it runs.
  std::vector<com::ComPtr<com::IDispatch>> targets;
  for (const auto& s : sinks_) {
    if (s.event == name) targets.push_back(s.sink);
  }
  auto object = std::make_shared<EventObject>(std::move(event));
  object->srcElement = target;
  std::shared_ptr<Window> window = window_;  // the document may be replaced by a sink
  // The destructor restores the previous event even when a sink throws, so a nested FireEvent
  // hands the outer event back.
  struct Restore {
    std::shared_ptr<Window> window;
    std::shared_ptr<EventObject> previous;
    ~Restore() { window->event_ = std::move(previous); }
  } restore{window, window->event_};
  window->event_ = object;
  for (const auto& sink : targets) {
    com::DISPPARAMS params;
    sink->Invoke(com::DISPID_VALUE, com::IID_NULL, com::LOCALE_USER_DEFAULT, com::DISPATCH_METHOD,
                 &params, nullptr, nullptr, nullptr);
  }
  // Sinks change returnValue through window.event, which shares this object.
  if (return_value) *return_value = object->returnValue;
  // The count is of sinks gathered before dispatch; Invoke results are not examined.
  return static_cast<int>(targets.size());
}

int Document::FireEvent(const ElementPtr& target, std::string_view type, bool* return_value) {
  EventObject event;
  event.type = std::string(type);
  return FireEvent(target, std::move(event), return_value);
}

void Document::SetContainerObjects(std::vector<com::ComPtr<com::IUnknown>> objects) {
  container_ = std::move(objects);
}

int Document::AddObserver(Observer observer) {
  // Ids start at 1 and only increase, so none is reused.
  observers_.emplace_back(next_observer_, std::move(observer));
  return next_observer_++;
}

void Document::RemoveObserver(int id) {
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if (it->first == id) {
      observers_.erase(it);
      return;
    }
  }
}

void Document::Notify(const Change& change) {
  if (observers_.empty()) return;
  auto copy = observers_;  // an observer may remove itself
  // The copy means an observer removed during dispatch still receives this change.
  for (const auto& [id, observer] : copy) observer(change);
}

void Document::NoteStructureChange(Element* where) {
  ++structure_version_;
  ++collection_version_;
  ++membership_version_;
  ++base_source_version_;
  dirty_ = true;
  Notify({Change::Kind::kChildren, where, {}});
}

// A "style" change moves no collection or membership version, so the cascade and collections
// survive it. Rewriting an href moves collection_version_ only; adding or removing a non-style
// attribute also moves membership_version_. Any attribute of a BASE element, style included,
// invalidates the base address.
void Document::NoteAttributeChange(Element* where, std::string_view name, bool added_or_removed) {
  if (name != "style") ++collection_version_;
  // No collection is chosen by its members' style, and marking an element sets one.
  if (added_or_removed && name != "style") ++membership_version_;
  if (where && where->Is("base")) ++base_source_version_;
  dirty_ = true;
  Notify({Change::Kind::kAttribute, where, std::string(name)});
}

// Pre-order walk: only elements and the document node are descended into, so doctype and comments
// are skipped. Example: html, head, body, p are numbered 0, 1, 2, 3. numbered_at_ records the
// version each index belongs to.
void Document::EnsureNumbered() const {
  if (numbered_version_ == structure_version_) return;
  all_.clear();
  const std::uint64_t version = structure_version_;
  int index = 0;
  WalkTree(
      *root_,
      [&](const Node& n) {
        if (n.IsElement()) {
          const auto& e = static_cast<const Element&>(n);
          e.source_index_ = index++;
          e.numbered_at_ = version;
          all_.push_back(Share(&e));
          return true;
        }
        return n.type() == NodeType::kDocument;
      },
      [](const Node&) {});
  numbered_version_ = version;
}

const SheetCascade& Document::Cascade() const {
  // Handed styles bypass the cache entirely; otherwise the cascade is rebuilt only when
  // collection_version_ has moved.
  if (handed_style_) return HandedCascade();
  if (!cascade_ || cascade_version_ != collection_version_) {
    cascade_ = BuildCascade(*this);
    cascade_version_ = collection_version_;
  }
  return *cascade_;
}

const std::vector<ElementPtr>& Document::AllElements() const {
  EnsureNumbered();
  return all_;
}

std::shared_ptr<Document> Node::ownerDocument() const {
  Document* doc = document();
  // A node that document() cannot place in a document yields null.
  return doc ? doc->shared_from_this() : nullptr;
}

// ---------------------------------------------------------------------------------------------

Window::~Window() = default;

std::shared_ptr<Document> Window::document() const {
  // Null once the owning document's destructor has run.
  if (!document_) return nullptr;
  return document_->shared_from_this();
}

std::shared_ptr<Window> Window::frame(long index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= frames_.size()) return nullptr;
  return frames_[static_cast<std::size_t>(index)];
}

void Window::SetServiceProvider(com::IServiceProvider* provider) {
  services_ = provider;
}

com::HRESULT Window::QueryService(const com::GUID& service, const com::GUID& iid,
                                  void** out) const {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!services_) return com::E_NOINTERFACE;
  return services_->QueryService(service, iid, out);
}

}  // namespace vt::dom
