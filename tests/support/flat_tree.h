#pragma once
// Handed-over trees for tests, written nested so that they can be read:
//   {"n": name, "ns": "svg" or "math", "a": [[name, value], ...], "d": display, "v": 1,
//    "c": [child, ...]}   (a child: such an element, or a text as a JSON string)
// and turned into the flat list a browser extension sends (extension/PROTOCOL.md, "The tree").
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vt::test_support {

inline nlohmann::json FlatTree(const nlohmann::json& root) {
  using nlohmann::json;
  json out = json::array();
  struct Level {
    const json* children;
    std::size_t next;
  };
  std::vector<Level> open;
  auto enter = [&](const json& e) {
    const std::string ns = e.value("ns", "");
    int kind = ns == "svg" ? 2 : ns == "math" ? 3 : 1;
    if (const json v = e.value("v", json(0)); v == 1 || v == true) kind += 4;
    out.push_back(kind);
    out.push_back(e.at("n"));
    out.push_back(e.value("d", ""));
    const json attrs = e.value("a", json::array());
    out.push_back(attrs.size());
    for (const json& pair : attrs) {
      out.push_back(pair.at(0));
      out.push_back(pair.at(1));
    }
    const auto c = e.find("c");
    open.push_back({c == e.end() ? nullptr : &*c, 0});
  };
  enter(root);
  while (!open.empty()) {
    Level& top = open.back();
    if (!top.children || top.next >= top.children->size()) {
      out.push_back(0);
      open.pop_back();
      continue;
    }
    const json& child = (*top.children)[top.next++];
    if (child.is_string()) {
      out.push_back(child);
    } else {
      enter(child);
    }
  }
  return out;
}

inline nlohmann::json FlatTreeFromText(std::string_view nested) {
  return FlatTree(nlohmann::json::parse(nested));
}

}  // namespace vt::test_support
