// Tree edits without checks for parsers that build a tree nobody else sees yet.
#include <algorithm>

#include "platform/dom/document.h"
#include "platform/dom/internal.h"

namespace vt::dom {

// Only HTML template elements get a content vector, empty at first; SetTemplateContent relies on
// it and does nothing for elements without one.
ElementPtr TreeBuilder::NewElement(std::string name, Namespace ns, std::uint16_t tag,
                                   std::vector<Attribute> attrs) {
  auto e = std::make_shared<Element>(Element::Key{}, std::move(name), ns);
  e->tag_ = tag;
  e->attrs_ = std::move(attrs);
  if (ns == Namespace::kHtml && e->name_ == "template") {
    e->template_content_ = std::make_unique<std::vector<NodePtr>>();
  }
  return e;
}

// The match nearest the end is used, and when `before` is not among the children the child is
// appended; std::prev(it.base()) turns the reverse iterator into the forward position of the
// match, so the child lands just before it.
void TreeBuilder::InsertRaw(Node* parent, NodePtr child, const Node* before) {
  child->parent_ = parent;
  auto& kids = parent->children_;
  if (!before) {
    kids.push_back(std::move(child));
    return;
  }
  auto it = std::find_if(kids.rbegin(), kids.rend(),
                         [before](const NodePtr& p) { return p.get() == before; });
  kids.insert(it == kids.rend() ? kids.end() : std::prev(it.base()), std::move(child));
}

// A parentless node is answered through shared_from_this; otherwise `child` must be among its
// parent's children, as the found iterator is used unchecked.
NodePtr TreeBuilder::DetachRaw(Node* child) {
  Node* parent = child->parent_;
  if (!parent) return child->shared_from_this();
  auto& kids = parent->children_;
  auto it = std::find_if(kids.rbegin(), kids.rend(),
                         [child](const NodePtr& p) { return p.get() == child; });
  NodePtr result = std::move(*it);
  kids.erase(std::prev(it.base()));
  child->parent_ = nullptr;
  return result;
}

void TreeBuilder::MoveChildrenRaw(Node* from, Node* to) {
  for (auto& c : from->children_) {
    c->parent_ = to;
    to->children_.push_back(std::move(c));
  }
  // The loop leaves null pointers behind in `from`; clearing removes them.
  from->children_.clear();
}

void TreeBuilder::SetTemplateContent(Element& element, Node* holder) {
  if (!element.template_content_) return;
  for (auto& c : holder->children_) c->parent_ = nullptr;
  *element.template_content_ = std::move(holder->children_);
  holder->children_.clear();
}

ParsedPage TreeBuilder::MakePage(NodePtr root, std::string charset, bool handed_style) {
  ParsedPage page;
  page.root_ = std::move(root);
  page.charset_ = std::move(charset);
  page.handed_style_ = handed_style;
  return page;
}

}  // namespace vt::dom
