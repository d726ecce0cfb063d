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

// The flat list the extension sends: an element's opening, its children, 0.
void Open(json& list, const char* name, const char* display) {
  for (json item : {json(1), json(name), json(display), json(0)}) list.push_back(std::move(item));
}

// A page of `elements` elements or a few more: tables of rows of a text cell and a linked cell.
json MakePage(std::size_t elements) {
  json list = json::array();
  Open(list, "html", "block");
  Open(list, "head", "none");
  Open(list, "title", "none");
  list.push_back("A page");
  list.push_back(0);
  list.push_back(0);
  Open(list, "body", "block");
  std::size_t count = 4;  // html, head, title, body
  int row = 0;
  while (count < elements) {
    Open(list, "table", "table");
    Open(list, "tbody", "table-row-group");
    count += 2;
    for (int r = 0; r < 50 && count < elements; ++r, ++row) {
      Open(list, "tr", "table-row");
      Open(list, "td", "table-cell");
      list.push_back("Some words of row");
      list.push_back(0);
      Open(list, "td", "table-cell");
      for (json item :
           {json(1), json("a"), json("inline"), json(1), json("href"),
            json("/item/" + std::to_string(row)), json("entry " + std::to_string(row)), json(0)}) {
        list.push_back(std::move(item));
      }
      list.push_back(0);  // td
      list.push_back(0);  // tr
      count += 4;
    }
    list.push_back(0);  // tbody
    list.push_back(0);  // table
  }
  list.push_back(0);  // body
  list.push_back(0);  // html
  return list;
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
