// Pages handed over whole: the flat JSON list is checked first (shapes, names, sizes), so that a
// refused tree builds nothing, then built straight into nodes. Both passes read the list in
// order with a stack of their own: the depth of a tree never reaches the C++ stack.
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

// Element kinds of the list; kHidden is added for an element whose visibility is hidden.
constexpr std::int64_t kHtml = 1, kSvg = 2, kMath = 3, kHidden = 4;

// The opening of an element at list[at]: kind, name, display, count and the attributes' pairs.
struct Opening {
  std::int64_t kind;
  const json* name;
  const json* display;
  std::size_t attributes;  // list index of the first attribute's name
  std::size_t count;       // attributes
  std::size_t next;        // list index after the opening
  Namespace ns() const {
    const std::int64_t k = kind & 3;
    return k == kSvg ? Namespace::kSvg : k == kMath ? Namespace::kMathMl : Namespace::kHtml;
  }
  bool html() const { return (kind & 3) == kHtml; }
};

// Reads the opening at list[at], whose kind has been checked; `check`: refuse what is malformed
// as element `index`.
Opening Open(const json& list, std::size_t at, std::size_t index, bool check) {
  const std::size_t size = list.size();
  Opening o{list[at].get<std::int64_t>(), nullptr, nullptr, at + 4, 0, at + 4};
  if (check) {
    if (at + 3 >= size) Malformed(index, "is cut short");
    if (!list[at + 1].is_string() || !ValidElementName(Str(list[at + 1]))) {
      Malformed(index, "has a name that is not a valid element name");
    }
    if (!list[at + 2].is_string() || !ValidDisplay(Str(list[at + 2]))) {
      Malformed(index, "has a display that is not a CSS keyword");
    }
    const json& n = list[at + 3];
    if (!n.is_number_integer() || n.get<std::int64_t>() < 0 ||
        n.get<std::uint64_t>() > (size - at - 4) / 2) {
      Malformed(index, "has an attribute count that does not match its attributes");
    }
  }
  o.name = &list[at + 1];
  o.display = &list[at + 2];
  o.count = list[at + 3].get<std::size_t>();
  o.next = at + 4 + 2 * o.count;
  return o;
}

struct Totals {
  std::size_t elements = 0;
  std::size_t deepest = 0;
  std::size_t text_bytes = 0;
};

void CheckAttributes(const json& list, const Opening& o, std::size_t index, Totals& totals) {
  std::vector<std::string> names;
  names.reserve(o.count);
  for (std::size_t i = o.attributes; i < o.next; i += 2) {
    if (!list[i].is_string() || !list[i + 1].is_string()) {
      Malformed(index, "has an attribute that is not a name and a value");
    }
    if (!ValidAttributeName(Str(list[i]))) {
      Malformed(index, "has an attribute whose name is not valid");
    }
    totals.text_bytes += Str(list[i + 1]).size();
    names.push_back(o.html() ? ToLowerAscii(Str(list[i])) : Str(list[i]));
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    Malformed(index, "has the same attribute twice");
  }
}

// Checks the shape of the whole list and counts what the limits bound; throws HandedTreeError.
Totals Check(const json& list) {
  auto starts_html = [&] {
    if (!list.is_array() || list.size() < 5 || !list[0].is_number_integer()) return false;
    const auto kind = list[0].get<std::int64_t>();
    return (kind == kHtml || kind == kHtml + kHidden) && list[1] == "html";
  };
  if (!starts_html()) {
    throw HandedTreeError("The page could not be read: it does not begin with an html element.");
  }
  Totals totals;
  std::vector<std::size_t> open;  // numbers of the elements being walked
  for (std::size_t at = 0; at < list.size();) {
    const json& item = list[at];
    if (open.empty() && at > 0) {
      throw HandedTreeError("The page could not be read: it goes on after its html element.");
    }
    if (item.is_string()) {
      totals.text_bytes += Str(item).size();
      ++at;
      continue;
    }
    if (!item.is_number_integer()) {
      Malformed(open.back(), "has a child that is neither text nor element");
    }
    const auto kind = item.get<std::int64_t>();
    if (kind == 0) {
      open.pop_back();
      ++at;
      continue;
    }
    const std::size_t index = totals.elements;
    if (kind < 0 || kind > kMath + kHidden || (kind & 3) == 0) {
      Malformed(index, "has an unknown kind");
    }
    ++totals.elements;
    const Opening o = Open(list, at, index, true);
    CheckAttributes(list, o, index, totals);
    open.push_back(index);
    totals.deepest = std::max(totals.deepest, open.size());
    at = o.next;
  }
  if (!open.empty()) Malformed(open.back(), "is not closed");
  return totals;
}

// Builds the checked list.
NodePtr Build(const json& list) {
  auto document = std::make_shared<DocumentNode>();
  // The sender leaves the doctype out; its pages are read in standards mode.
  TreeBuilder::InsertRaw(document.get(), TreeBuilder::MakeDoctype("html"), nullptr);
  std::vector<Node*> open{document.get()};
  std::vector<Element*> templates;
  for (std::size_t at = 0; at < list.size();) {
    const json& item = list[at];
    if (item.is_string()) {
      TreeBuilder::InsertRaw(open.back(), Node::MakeText(Str(item)), nullptr);
      ++at;
      continue;
    }
    if (item == 0) {
      open.pop_back();
      ++at;
      continue;
    }
    const Opening o = Open(list, at, 0, false);
    const bool html = o.html();
    std::string name = html ? ToLowerAscii(Str(*o.name)) : Str(*o.name);
    const auto tag = static_cast<std::uint16_t>(html::LookupTag(html ? name : ToLowerAscii(name)));
    std::vector<Attribute> attrs;
    attrs.reserve(o.count);
    for (std::size_t i = o.attributes; i < o.next; i += 2) {
      attrs.push_back({html ? ToLowerAscii(Str(list[i])) : Str(list[i]), Str(list[i + 1])});
    }
    const bool is_template = html && name == "template";
    ElementPtr e = TreeBuilder::NewElement(std::move(name), o.ns(), tag, std::move(attrs));
    TreeBuilder::SetHandedStyle(*e, HandedStyleCode(Str(*o.display), (o.kind & kHidden) != 0));
    Element* raw = e.get();
    if (is_template) templates.push_back(raw);
    TreeBuilder::InsertRaw(open.back(), std::move(e), nullptr);
    open.push_back(raw);
    at = o.next;
  }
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
