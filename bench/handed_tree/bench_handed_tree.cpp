// Builds documents from trees handed over whole (a 2,000-element and a 250,000-element page of
// tables, links and text, with display values) and, on the same pages in the same run, from their
// mark-up with our HTML parser. Prints processor times: reading the message's JSON text, building
// the document from the tree, and parsing the mark-up.
//
//   bench_handed_tree [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/dom/document.h"
#include "platform/dom/handed_tree.h"

namespace {

using nlohmann::json;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double Best(int rounds, const std::function<void()>& one) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = CpuSeconds();
    one();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

json Element(const char* name, const char* display, json children = json::array()) {
  json e = {{"n", name}, {"d", display}};
  if (!children.empty()) e["c"] = std::move(children);
  return e;
}

// A page of `elements` elements or a few more: tables of rows of a text cell and a linked cell.
json MakePage(std::size_t elements) {
  json body = json::array();
  std::size_t count = 3;  // html, head, body
  int row = 0;
  while (count < elements) {
    json rows = json::array();
    for (int r = 0; r < 50 && count < elements; ++r, ++row) {
      json link = Element("a", "inline", json::array({"entry " + std::to_string(row)}));
      link["a"] = json::array({json::array({"href", "/item/" + std::to_string(row)})});
      json cells = json::array({Element("td", "table-cell", json::array({"Some words of row"})),
                                Element("td", "table-cell", json::array({std::move(link)}))});
      rows.push_back(Element("tr", "table-row", std::move(cells)));
      count += 4;
    }
    json tbody = Element("tbody", "table-row-group", std::move(rows));
    body.push_back(Element("table", "table", json::array({std::move(tbody)})));
    count += 2;
  }
  json head = Element("head", "none", json::array({Element("title", "none", {"A page"})}));
  return Element("html", "block", json::array({std::move(head), Element("body", "block", body)}));
}

void Run(std::size_t elements, int rounds) {
  const json tree = MakePage(elements);
  const std::string text = tree.dump();
  vt::dom::HandedTreeLimits limits;
  limits.max_elements = 1000000;
  auto doc = vt::dom::Document::Create();
  doc->Load(vt::dom::ParsedPageFromTree(tree, limits), "https://example.com/");
  const std::string markup = doc->Save();
  const int count = doc->ElementCount();

  const double read = Best(rounds, [&] { json parsed = json::parse(text); });
  const double build = Best(rounds, [&] {
    auto d = vt::dom::Document::Create();
    d->Load(vt::dom::ParsedPageFromTree(tree, limits), "https://example.com/");
    d->ElementCount();
  });
  const double parse = Best(rounds, [&] {
    auto d = vt::dom::Document::Create();
    d->Load(markup, "https://example.com/");
    d->ElementCount();
  });
  std::printf(
      "%7d elements, %6.2f MB tree, %6.2f MB mark-up: read JSON %7.2f ms, "
      "build from tree %7.2f ms; parse mark-up %7.2f ms\n",
      count, static_cast<double>(text.size()) / 1e6, static_cast<double>(markup.size()) / 1e6,
      read * 1e3, build * 1e3, parse * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Run(2000, rounds * 10);
  Run(250000, rounds);
  return 0;
}
