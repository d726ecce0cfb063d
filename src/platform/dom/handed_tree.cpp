// Pages handed over whole: the JSON tree is checked first (shapes, names, sizes), so that a
// refused tree builds nothing, then built straight into nodes. Both walks keep their own stack:
// the depth of a tree never reaches the C++ stack.
#include "platform/dom/handed_tree.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/dom/internal.h"
#include "platform/html/tags.h"

namespace vt::dom {
namespace {

using nlohmann::json;

std::string WithThousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

[[noreturn]] void TooLarge(const std::string& amount, std::size_t most) {
  throw HandedTreeError("Page too large to dissect: " + amount + " (the most is " +
                        WithThousands(most) + ").");
}

// `element` is the element's number in tree order (its source index to be).
[[noreturn]] void Malformed(std::size_t element, std::string_view what) {
  throw HandedTreeError("The page could not be read: element " + WithThousands(element) + " " +
                        std::string(what) + ".");
}

bool IsAsciiAlpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name an element can have in a document: what the HTML tokenizer reads as a tag name, or a
// name scripts may give with createElement.
bool ValidElementName(std::string_view name) {
  if (name.empty()) return false;
  if (IsAsciiAlpha(static_cast<unsigned char>(name[0]))) {
    return std::none_of(name.begin() + 1, name.end(),
                        [](char c) { return IsHtmlSpace(c) || c == '\0' || c == '/' || c == '>'; });
  }
  auto loose = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
           c == '_' || c >= 0x80;
  };
  const auto first = static_cast<unsigned char>(name[0]);
  return (first == ':' || first == '_' || first >= 0x80) &&
         std::all_of(name.begin() + 1, name.end(), loose);
}

// Any name the HTML parser can give an attribute: a page's mistakes make names such as "=x" or
// "a\"b", which browsers keep.
bool ValidAttributeName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return IsHtmlSpace(c) || c == '\0' || c == '/' || c == '>';
  }) && name.find('=', 1) == std::string_view::npos;
}

// A computed display: one or two lower-case keywords, or none (an element the browser did not
// lay out).
bool ValidDisplay(std::string_view display) {
  return display.size() <= 64 && std::all_of(display.begin(), display.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || c == '-' || c == ' ';
         });
}

const std::string& Str(const json& value) {
  return value.get_ref<const std::string&>();
}

bool IsHtml(const json& element) {
  return !element.contains("ns");
}

// What the walk is told of a node: whether it is an element, and its children (null: none).
struct Step {
  bool element;
  const json* children;
};

// Visits the tree in document order: visit(node, depth) for every node (depth of an element: 1
// for the root), leave() after the children of each element.
template <class Visit, class Leave>
void WalkJson(const json& root, Visit&& visit, Leave&& leave) {
  struct Level {
    const json* children;
    std::size_t next;
  };
  std::vector<Level> open;
  open.push_back({visit(root, std::size_t{1}).children, 0});
  while (!open.empty()) {
    Level& top = open.back();
    if (!top.children || top.next >= top.children->size()) {
      open.pop_back();
      leave();
      continue;
    }
    const json& child = (*top.children)[top.next++];
    const Step step = visit(child, open.size() + 1);
    if (step.element) open.push_back({step.children, 0});
  }
}

struct Totals {
  std::size_t elements = 0;
  std::size_t deepest = 0;
  std::size_t text_bytes = 0;
};

void CheckAttributes(const json& list, std::size_t index, bool html, Totals& totals) {
  if (!list.is_array()) Malformed(index, "has attributes that are not a list");
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const json& pair : list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      Malformed(index, "has an attribute that is not a name and a value");
    }
    if (!ValidAttributeName(Str(pair[0]))) {
      Malformed(index, "has an attribute whose name is not valid");
    }
    totals.text_bytes += Str(pair[1]).size();
    names.push_back(html ? ToLowerAscii(Str(pair[0])) : Str(pair[0]));
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    Malformed(index, "has the same attribute twice");
  }
}

// Checks the shape of every node and counts what the limits bound; throws HandedTreeError.
Totals Check(const json& tree) {
  if (!tree.is_object() || !tree.contains("n") || tree["n"] != "html" || !IsHtml(tree)) {
    throw HandedTreeError("The page could not be read: it does not begin with an html element.");
  }
  Totals totals;
  std::vector<std::size_t> open;  // numbers of the elements being walked
  WalkJson(
      tree,
      [&](const json& node, std::size_t depth) -> Step {
        if (node.is_string()) {
          totals.text_bytes += Str(node).size();
          return {false, nullptr};
        }
        if (!node.is_object())
          Malformed(open.back(), "has a child that is neither text nor element");
        const std::size_t index = totals.elements++;
        totals.deepest = std::max(totals.deepest, depth);
        const json* children = nullptr;
        for (const auto& [key, value] : node.items()) {
          if (key == "n") {
            if (!value.is_string() || !ValidElementName(Str(value))) {
              Malformed(index, "has a name that is not a valid element name");
            }
          } else if (key == "ns") {
            if (value != "svg" && value != "math") Malformed(index, "has an unknown namespace");
          } else if (key == "a") {
            CheckAttributes(value, index, IsHtml(node), totals);
          } else if (key == "c") {
            if (!value.is_array()) Malformed(index, "has children that are not a list");
            children = &value;
          } else if (key == "d") {
            if (!value.is_string() || !ValidDisplay(Str(value))) {
              Malformed(index, "has a display that is not a CSS keyword");
            }
          } else if (key == "v") {
            if (!value.is_boolean() && !(value.is_number_integer() && (value == 0 || value == 1))) {
              Malformed(index, "has a visibility other than 0 or 1");
            }
          } else {
            Malformed(index, "has a field this program does not know");
          }
        }
        if (!node.contains("n")) Malformed(index, "has no name");
        open.push_back(index);
        return {true, children};
      },
      [&] { open.pop_back(); });
  return totals;
}

// Builds the checked tree.
NodePtr Build(const json& tree) {
  auto document = std::make_shared<DocumentNode>();
  // The sender leaves the doctype out; its pages are read in standards mode.
  TreeBuilder::InsertRaw(document.get(), TreeBuilder::MakeDoctype("html"), nullptr);
  std::vector<Node*> open{document.get()};
  std::vector<Element*> templates;
  WalkJson(
      tree,
      [&](const json& node, std::size_t) -> Step {
        if (node.is_string()) {
          TreeBuilder::InsertRaw(open.back(), Node::MakeText(Str(node)), nullptr);
          return {false, nullptr};
        }
        const bool html = IsHtml(node);
        const Namespace ns =
            html ? Namespace::kHtml : (node["ns"] == "svg" ? Namespace::kSvg : Namespace::kMathMl);
        std::string name = html ? ToLowerAscii(Str(node["n"])) : Str(node["n"]);
        const auto tag =
            static_cast<std::uint16_t>(html::LookupTag(html ? name : ToLowerAscii(name)));
        std::vector<Attribute> attrs;
        if (auto a = node.find("a"); a != node.end()) {
          attrs.reserve(a->size());
          for (const json& pair : *a) {
            attrs.push_back({html ? ToLowerAscii(Str(pair[0])) : Str(pair[0]), Str(pair[1])});
          }
        }
        const bool is_template = html && name == "template";
        ElementPtr e = TreeBuilder::NewElement(std::move(name), ns, tag, std::move(attrs));
        std::string_view display;
        if (auto d = node.find("d"); d != node.end()) display = Str(*d);
        bool hidden = false;
        if (auto v = node.find("v"); v != node.end())
          hidden = v->is_boolean() ? v->get<bool>() : *v == 1;
        TreeBuilder::SetHandedStyle(*e, HandedStyleCode(display, hidden));
        Element* raw = e.get();
        if (is_template) templates.push_back(raw);
        TreeBuilder::InsertRaw(open.back(), std::move(e), nullptr);
        open.push_back(raw);
        auto c = node.find("c");
        return {true, c == node.end() ? nullptr : &*c};
      },
      [&] { open.pop_back(); });
  // What a template holds is its content, not part of the document (a sender leaves it out).
  for (Element* t : templates) TreeBuilder::SetTemplateContent(*t, t);
  return document;
}

}  // namespace

ParsedPage ParsedPageFromTree(const nlohmann::json& tree, const HandedTreeLimits& limits) {
  const Totals totals = Check(tree);
  if (totals.elements > limits.max_elements) {
    TooLarge(WithThousands(totals.elements) + " elements", limits.max_elements);
  }
  if (totals.deepest > limits.max_depth) {
    TooLarge("elements nested " + WithThousands(totals.deepest) + " deep", limits.max_depth);
  }
  if (totals.text_bytes > limits.max_text_bytes) {
    TooLarge(WithThousands(totals.text_bytes) + " bytes of text", limits.max_text_bytes);
  }
  return TreeBuilder::MakePage(Build(tree), "utf-8", true);
}

}  // namespace vt::dom
