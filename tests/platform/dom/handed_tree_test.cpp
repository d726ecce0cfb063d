// Pages handed over whole as a tree: built as sent, with the sender's display values deciding
// the rendered text, and refused with a sentence when malformed or too large.
#include "platform/dom/handed_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/flat_tree.h"

namespace vt::dom {
namespace {

using nlohmann::json;
using test_support::FlatTree;
using test_support::FlatTreeFromText;

// The nested form of a page whose body holds `body` (JSON of a list of nodes), and whose head
// holds `head`.
json Nested(std::string_view body, std::string_view head = "[]") {
  json page = json::parse(R"({"n":"html","c":[{"n":"head"},{"n":"body"}]})");
  page["c"][0]["c"] = json::parse(head);
  page["c"][1]["c"] = json::parse(body);
  return page;
}

// That page as sent.
json Page(std::string_view body, std::string_view head = "[]") {
  return FlatTree(Nested(body, head));
}

std::shared_ptr<Document> Load(const json& tree, const HandedTreeLimits& limits = {}) {
  auto doc = Document::Create();
  doc->Load(ParsedPageFromTree(tree, limits), "https://example.com/page");
  return doc;
}

std::string Refusal(const json& tree, const HandedTreeLimits& limits = {}) {
  try {
    ParsedPageFromTree(tree, limits);
  } catch (const HandedTreeError& e) {
    return e.what();
  }
  return "(built)";
}

std::string Names(const Document& doc) {
  std::string out;
  for (const auto& e : doc.AllElements()) {
    out += (out.empty() ? "" : " ") + e->localName() + "@" + std::to_string(e->sourceIndex());
  }
  return out;
}

TEST(HandedTree, ShapesNoParserMakesKeepTheSendersOrderAndNumbering) {
  // A DIV directly in a TR, a TABLE inside a P, text directly in a TABLE.
  auto doc = Load(Page(R"([
    {"n":"table","c":["loose",{"n":"TR","a":[["ID","row"]],"c":[
      {"n":"div","c":["a"]},{"n":"td","c":["b"]}]}]},
    {"n":"p","c":["before",{"n":"table","c":[{"n":"tr"}]},"after"]}])"));
  EXPECT_EQ(Names(*doc), "html@0 head@1 body@2 table@3 tr@4 div@5 td@6 p@7 table@8 tr@9");
  auto row = doc->getElementById("row");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->children().size(), 2u);
  EXPECT_EQ(doc->ElementAt(5)->parentElement(), row);
  EXPECT_EQ(doc->ElementAt(8)->parentElement(), doc->ElementAt(7));
  EXPECT_EQ(doc->ElementAt(7)->innerHTML(), "before<table><tr></tr></table>after");
  EXPECT_EQ(doc->charset(), "utf-8");
  EXPECT_EQ(doc->Save().substr(0, 15), "<!DOCTYPE html>");
}

TEST(HandedTree, WhatBrowsersMakeOfAPagesMistakesIsBuiltAsSent) {
  // `<div =x a"b=1>` gives the attributes "=x" and "a\"b"; an element the browser did not lay
  // out has no computed display.
  auto doc = Load(Page(R"([{"n":"div","a":[["=x",""],["a\"b","1"]],"d":"","c":["t"]}])"));
  ASSERT_TRUE(doc->ElementAt(3));
  EXPECT_EQ(doc->ElementAt(3)->getAttribute("=x"), "");
  EXPECT_TRUE(doc->ElementAt(3)->hasAttribute("=x"));
  EXPECT_EQ(doc->ElementAt(3)->getAttribute("a\"b"), "1");
  EXPECT_EQ(doc->body()->innerText(), "t");
  EXPECT_EQ(Refusal(Page(R"([{"n":"div","a":[["x=y",""]]}])")),
            "The page could not be read: element 3 has an attribute whose name is not valid.");
}

TEST(HandedTree, TemplateChildrenBecomeItsContentAndAreNotNumbered) {
  auto doc = Load(Page(R"([{"n":"template","c":[{"n":"p"}]},{"n":"i"}])"));
  EXPECT_EQ(Names(*doc), "html@0 head@1 body@2 template@3 i@4");
  ASSERT_TRUE(doc->ElementAt(3)->templateContent());
  EXPECT_EQ(doc->ElementAt(3)->templateContent()->size(), 1u);
}

TEST(HandedTree, ForeignElementsKeepTheirNamespaceAndCase) {
  auto doc = Load(Page(R"([
    {"n":"svg","ns":"svg","a":[["viewBox","0 0 10 10"]],"c":[
      {"n":"foreignObject","ns":"svg","c":[{"n":"div"}]},
      {"n":"text","ns":"svg","d":"inline","c":["label"]}]},
    {"n":"math","ns":"math","c":[{"n":"mi","ns":"math"}]}])"));
  auto svg = doc->ElementAt(3);
  EXPECT_EQ(svg->ns(), Namespace::kSvg);
  EXPECT_EQ(svg->getAttribute("viewBox"), "0 0 10 10");
  EXPECT_EQ(svg->attributes().at(0).name, "viewBox");
  auto fo = doc->ElementAt(4);
  EXPECT_EQ(fo->tagName(), "foreignObject");
  EXPECT_EQ(fo->ns(), Namespace::kSvg);
  EXPECT_EQ(doc->ElementAt(5)->ns(), Namespace::kHtml);
  EXPECT_EQ(doc->ElementAt(7)->ns(), Namespace::kMathMl);
  EXPECT_EQ(doc->ElementAt(8)->localName(), "mi");
  EXPECT_EQ(doc->body()->innerText(), "label");
  // The same name in two cases is two attributes of a foreign element.
  EXPECT_EQ(Refusal(Page(R"([{"n":"svg","ns":"svg","a":[["viewBox","1"],["viewbox","2"]]}])")),
            "(built)");
}

// The page's own rules say the opposite of what its browser computed; the computed values win.
TEST(HandedTree, InnerTextFollowsTheHandedDisplayAndVisibility) {
  auto doc = Load(Page(R"([
    {"n":"div","a":[["class","gone"]],"d":"block","c":["kept"]},
    {"n":"span","d":"inline","c":["one "]},
    {"n":"span","d":"inline","c":["line"]},
    {"n":"div","d":"none","c":["dropped"]},
    {"n":"div","a":[["hidden",""]],"d":"block flow","c":["unhidden"]},
    {"n":"div","d":"block","v":1,"c":["secret",{"n":"b","d":"inline","c":["seen"]}]},
    {"n":"div","a":[["class","shown"]],"d":"block","v":true,"c":["masked"]},
    {"n":"table","d":"table","c":[{"n":"tr","d":"table-row","c":[
      {"n":"div","d":"table-cell","c":["c1"]},{"n":"td","d":"table-cell","c":["c2"]}]}]}])",
                       R"([{"n":"style","c":[
    ".gone{display:none} span{display:block} .shown{visibility:visible}"]}])"));
  EXPECT_EQ(doc->body()->innerText(), "kept\r\none line\r\nunhidden\r\nseen\r\nc1\tc2");

  // What the system adds later has no handed values: its element's own defaults apply.
  doc->body()->setInnerHTML("<div>added</div><span style='display:block'>x</span>y");
  EXPECT_EQ(doc->body()->innerText(), "added\r\nx\r\ny");

  // A load of mark-up reads the page's own rules again.
  doc->LoadSource("<style>.gone{display:none}</style><div class=gone>a</div><p>b</p>");
  EXPECT_EQ(doc->body()->innerText(), "b");
}

TEST(HandedTree, LimitsRefuseWithTheirSizesWritten) {
  std::string many = "[";
  for (int i = 0; i < 1200; ++i) many += i ? ",{\"n\":\"b\"}" : "{\"n\":\"b\"}";
  EXPECT_EQ(Refusal(Page(many + "]"), {.max_elements = 1000}),
            "Page too large to dissect: 1,203 elements (the most is 1,000).");
  EXPECT_EQ(Refusal(Page(R"(["12345",{"n":"a","a":[["href","123456"]]}])"), {.max_text_bytes = 10}),
            "Page too large to dissect: 11 bytes of text (the most is 10).");
}

// A chain of `levels` elements under the body.
json Deep(std::size_t levels) {
  json list = Page("[]");
  list.erase(list.end() - 2, list.end());  // the closes of the body and the root
  for (std::size_t i = 0; i < levels; ++i) {
    for (const json& item : {json(1), json("div"), json(""), json(0)}) list.push_back(item);
  }
  list.push_back("bottom");
  for (std::size_t i = 0; i < levels + 2; ++i) list.push_back(0);
  return list;
}

TEST(HandedTree, DeepTreesAreRefusedOrBuiltWithoutExhaustingTheStack) {
  EXPECT_EQ(Refusal(Deep(998)),
            "Page too large to dissect: elements nested 1,000 deep (the most is 512).");
  auto doc = Load(Deep(200000), {.max_depth = 300000});
  EXPECT_EQ(doc->ElementCount(), 200003);
  EXPECT_EQ(doc->body()->innerText(), "bottom");
}

TEST(HandedTree, MalformedListsAreRefusedWithWhatIsWrong) {
  const std::string root = "The page could not be read: it does not begin with an html element.";
  EXPECT_EQ(Refusal(json::array()), root);
  EXPECT_EQ(Refusal(json::parse(R"({"n":"html"})")), root);
  EXPECT_EQ(Refusal(FlatTreeFromText(R"({"n":"body"})")), root);
  EXPECT_EQ(Refusal(FlatTreeFromText(R"({"n":"html","ns":"svg"})")), root);
  json after = Page("[]");
  after.push_back("trailing");
  EXPECT_EQ(Refusal(after), "The page could not be read: it goes on after its html element.");
  json unclosed = Page("[]");
  unclosed.erase(unclosed.end() - 1);
  EXPECT_EQ(Refusal(unclosed), "The page could not be read: element 0 is not closed.");

  // Element 3, in the body: its opening as sent, then a 0 that closes it.
  const std::pair<const char*, const char*> cases[] = {
      {R"([8,"a","",0])", "has an unknown kind."},
      {R"([-1,"a","",0])", "has an unknown kind."},
      {R"([4,"a","",0])", "has an unknown kind."},
      {R"([1,7,"",0])", "has a name that is not a valid element name."},
      {R"([1,"di v","",0])", "has a name that is not a valid element name."},
      {R"([1,"1st","",0])", "has a name that is not a valid element name."},
      {R"([1,"a>","",0])", "has a name that is not a valid element name."},
      {R"([1,"a",3,0])", "has a display that is not a CSS keyword."},
      {R"([1,"a","block;color:red",0])", "has a display that is not a CSS keyword."},
      {R"([1,"a","",-1])", "has an attribute count that does not match its attributes."},
      {R"([1,"a","","2"])", "has an attribute count that does not match its attributes."},
      {R"([1,"a","",9,"href","x"])", "has an attribute count that does not match its attributes."},
      {R"([1,"a","",1,"href",1])", "has an attribute that is not a name and a value."},
      {R"([1,"a","",2,"href","x","HREF","y"])", "has the same attribute twice."},
      {R"([1,"a","",1,"on click","x"])", "has an attribute whose name is not valid."},
      {R"([1,"a","",0,null])", "has a child that is neither text nor element."},
      {R"([1,"a","",0,1.5])", "has a child that is neither text nor element."},
  };
  for (const auto& [element, message] : cases) {
    json list = Page("[]");
    list.erase(list.end() - 2, list.end());
    for (const json& item : json::parse(element)) list.push_back(item);
    for (int i = 0; i < 3; ++i) list.push_back(0);
    EXPECT_EQ(Refusal(list), std::string("The page could not be read: element 3 ") + message)
        << element;
  }
  // An opening the list ends in.
  json cut = Page("[]");
  cut.erase(cut.end() - 2, cut.end());
  cut.push_back(1);
  cut.push_back("a");
  EXPECT_EQ(Refusal(cut), "The page could not be read: element 3 is cut short.");
}

}  // namespace
}  // namespace vt::dom
