// Locating elements from descriptors and the marks on the page.
#include "page_fixture.h"
#include "platform/browser/windows.h"
#include "platform/dom/style.h"

namespace vt::testing {
namespace {

// Fixture page with known counts: two tables of three rows and two cells, two images and two
// links. Any descriptor one past those counts therefore lies past the end.
class Marks : public PageTest {
 protected:
  // Two tables (3 rows of 2 cells each), two images, two links.
  TmyDOM& ParsePage() {
    return Parse("m.html",
                 Page(Table(3, 2, "a") + Table(3, 2, "b") +
                      "<img src='i1.png'><img src='i2.png'>"
                      "<a href='one.html'>one</a><a href='two.html'><span>two</span></a>"));
  }
  // Returns the raw style attribute text rather than the parsed border, so tests compare the
  // page's own style string exactly.
  static std::string Border(const ElementRef& e) { return e->getAttribute("style"); }
  // Builds a descriptor as the tests below read it. Table counts from 1, Row 0 stands for the
  // table itself and Col 0 for the whole row. For example, Cell(2, 3, 2) names the second cell of
  // the third row of the second table.
  static Tnode Cell(int table, int row, int col) {
    Tnode d;
    d.Table = table;
    d.Row = row;
    d.Col = col;
    return d;
  }
};

// With FilterMode left off, MarkObject still returns the source index and sets CurrentElement, but
// leaves the element's style untouched.
TEST_F(Marks, OutsideFilterModeLocatesWithoutDrawing) {
  TmyDOM& s = ParsePage();
  Tnode d = Cell(1, 0, 0);
  const int index = s.MarkObject(s.Document, s.SelectedBorder, &d);
  dom::ElementPtr table = s.Document->tags("TABLE").item(0);
  EXPECT_EQ(index, table->sourceIndex());
  EXPECT_EQ(s.CurrentElement, table);
  EXPECT_EQ(Border(table), "");
}

// Cell(2, 3, 0) resolves to the third row of the second table. A row gets no border even in filter
// mode, while Cell(2, 3, 2) in that same row gets the selection border.
TEST_F(Marks, RowsAreLocatedButNeverBordered) {
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  Tnode row = Cell(2, 3, 0);
  dom::ElementPtr tr = s.Document->tags("TABLE").item(1)->rows().item(2);
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &row), tr->sourceIndex());
  EXPECT_EQ(Border(tr), "");
  Tnode cell = Cell(2, 3, 2);
  dom::ElementPtr td = tr->cells().item(1);
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &cell), td->sourceIndex());
  EXPECT_EQ(td->style().border(), "2px solid red");
}

// Each of the first four descriptors overruns one count of the page: table 3 of 2, row 4 of 3,
// column 3 of 2 and image 3 of 2. A negative Table, a null document and a null descriptor likewise
// give 0.
TEST_F(Marks, DescriptorsPastTheEndLocateNothing) {
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  Tnode none = Cell(3, 1, 1);
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &none), 0);
  none = Cell(1, 4, 0);
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &none), 0);
  none = Cell(1, 1, 3);
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &none), 0);
  Tnode image;
  image.Image = 3;
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &image), 0);
  Tnode group;
  group.Table = -1;
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, &group), 0);
  EXPECT_EQ(s.MarkObject(nullptr, s.SelectedBorder, &group), 0);
  EXPECT_EQ(s.MarkObject(s.Document, s.SelectedBorder, nullptr), 0);
}

// SelectElement takes a zero-based index into the one-based Entries, so index 4 selects
// Entries[5]. Each marked element must get back exactly the style it had before it was marked.
TEST_F(Marks, ReselectionAndClearingGiveEachMarkedElementItsOwnStyleBackExactly) {
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  ElementRef seventh = s.SelectElement(s.Document, 7);
  ASSERT_TRUE(seventh);
  EXPECT_EQ(s.SelectedSourceIndex, seventh->sourceIndex());
  EXPECT_EQ(seventh->style().border(), "2px solid red");
  ElementRef fourth = s.Document->ElementAt(s.Entries[5]->SourceIndex);
  ASSERT_TRUE(fourth);
  fourth->setAttribute("style", "border: 1px dotted green; color: blue");
  // Moving the selection to the fourth element restores the seventh, which had no style attribute
  // before, by removing the attribute altogether.
  ASSERT_EQ(s.SelectElement(s.Document, 4), fourth);
  EXPECT_FALSE(seventh->hasAttribute("style"));
  EXPECT_EQ(fourth->style().border(), "2px solid red");
  EXPECT_EQ(s.LastSelectedEntry, s.Entries[5].get());
  // The page's own HTML is taken without the mark, and the mark stays on the page.
  s.SelectedIndex = 4;
  EXPECT_NE(s.GetPageBodyHtml().find("border: 1px dotted green; color: blue"), std::string::npos);
  EXPECT_EQ(fourth->style().border(), "2px solid red");
  // ClearMarks puts back the full original string, including the colour that the mark never
  // touched.
  s.ClearMarks(s.Document);
  EXPECT_EQ(fourth->getAttribute("style"), "border: 1px dotted green; color: blue");
  // Outside filter mode the selection moves without any drawing.
  s.FilterMode = false;
  ElementRef other = s.SelectElement(s.Document, 2);
  EXPECT_EQ(Border(other), "");
  // A negative index selects nothing.
  EXPECT_EQ(s.SelectElement(s.Document, -1), nullptr);
}

// With both the selection mark and the mouse outline drawn, ClearMarks undoes both and resets
// SelectedIndex to -1.
TEST_F(Marks, ClearMarksRemovesSelectionAndGivesTheHoveredElementItsOwnStyleBack) {
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  s.MouseBorders = true;
  ElementRef selected = s.SelectElement(s.Document, 3);
  s.SelectedIndex = 3;
  ElementRef hovered = s.Document->images().item(1);
  hovered->setAttribute("style", "border: 4px double blue");
  // The synthetic mousemove goes through the page's own handler, which draws the outline over the
  // hovered image's style.
  s.Document->FireEvent(hovered, "mousemove");
  ASSERT_EQ(hovered->style().borderStyle(), "solid");  // the mouse outline
  s.ClearMarks(s.Document);
  EXPECT_FALSE(selected->hasAttribute("style"));
  EXPECT_EQ(Border(hovered), "border: 4px double blue");
  EXPECT_EQ(s.SelectedIndex, -1);
}

// Each cell starts in a different state: a has its own style, b has no style attribute and c has
// an empty one. Each must come back in that same state.
TEST_F(Marks, TheMouseOutlineGivesEveryCellItsOwnStyleBackWhenItLeaves) {
  TmyDOM& s = Parse("o.html", Page("<table><tr><td id=a style='border: 3px dotted green; "
                                   "color: red'>a</td><td id=b>b</td><td id=c style=''>c</td>"
                                   "</tr></table>"));
  s.FilterMode = true;
  s.MouseBorders = true;
  // Resets the remembered hover position so the first move counts as entering a new element.
  LastHoverSourceIndex() = 0;
  ElementRef a = s.Document->getElementById("a");
  ElementRef b = s.Document->getElementById("b");
  ElementRef c = s.Document->getElementById("c");
  auto move = [&](const ElementRef& e) { s.Document->FireEvent(e, "mousemove"); };
  move(a);
  EXPECT_EQ(a->style().borderColor(), "#606060");
  move(a);  // within the same cell nothing changes
  move(b);
  EXPECT_EQ(Border(a), "border: 3px dotted green; color: red");
  EXPECT_EQ(b->style().borderColor(), "#606060");
  move(c);
  EXPECT_FALSE(b->hasAttribute("style"));
  // c had an empty style attribute, so leaving it keeps the attribute present but empty instead of
  // removing it.
  move(a);
  EXPECT_TRUE(c->hasAttribute("style"));
  EXPECT_EQ(Border(c), "");
  // Switching the outline off gives the last cell its style back as well.
  s.MouseBorders = false;
  s.RestoreOwnStyles(false);
  EXPECT_EQ(Border(a), "border: 3px dotted green; color: red");
  // The selection mark stays where the mouse leaves it.
  s.MouseBorders = true;
  move(b);
  int index = -1;
  // Finds b's cell entry. Col > 0 keeps to cell entries, and p - 1 converts the one-based entry
  // position to the index SelectElement expects.
  for (int p = 1; p <= s.EntryCount; ++p) {
    if (s.Entries[p]->Col > 0 && s.Entries[p]->SourceIndex == b->sourceIndex()) index = p - 1;
  }
  ASSERT_EQ(s.SelectElement(s.Document, index), b);
  move(c);
  // The hover outline leaving b does not overwrite the selection border drawn on it.
  EXPECT_EQ(b->style().border(), "2px solid red");
}

// Clicking a page element selects the entry whose source index matches, focuses its tree node and
// borders the element. Clicks reported from another frame, or made outside filter mode, select
// nothing.
TEST_F(Marks, ClickOnThePageSelectsEntryAndNode) {
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  dom::ElementPtr td = s.Document->tags("TABLE").item(0)->rows().item(1)->cells().item(0);
  s.SelectElementFromPage(s.Document, &tree_, td);
  // Tables group 1, table 2, row 3, cells 4-5, row 6, cell 7.
  EXPECT_EQ(s.SelectedIndex, 6);
  // SelectedIndex 6 is zero-based, so the focused node is that of Entries[7].
  EXPECT_EQ(tree_.FocusedNode(), s.Entries[7]->Node);
  EXPECT_EQ(td->style().border(), "2px solid red");
  // The same element in another frame is not an entry.
  s.EventFrame = 1;
  s.SelectElementFromPage(s.Document, &tree_, td);
  EXPECT_EQ(s.SelectedIndex, -1);
  s.EventFrame = 0;
  s.FilterMode = false;
  s.SelectElementFromPage(s.Document, &tree_, td);
  EXPECT_EQ(s.SelectedIndex, -1);
}

TEST_F(Marks, AClickOutsideEveryElementSelectsNothing) {
  // The groups and the empty positions carry source index 0, as does the page's HTML element.
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  tree_.SetFocusedNode({});
  // The HTML element's source index 0 must match none of the entries that also carry 0. As a
  // result nothing is focused and no element is remembered.
  s.SelectElementFromPage(s.Document, &tree_, s.Document->documentElement());
  EXPECT_EQ(s.SelectedIndex, -1);
  EXPECT_FALSE(tree_.FocusedNode().Valid());
  EXPECT_EQ(s.LastSelectedElement, nullptr);
}

// GetPageBodyHtml takes the selection border off before reading the mark-up and draws it again
// afterwards, when SelectedIndex names the selected entry.
TEST_F(Marks, PageBodyWithoutTheSelectionMark) {
  TmyDOM& s = ParsePage();
  s.FilterMode = true;
  dom::ElementPtr cell = s.Document->tags("TABLE").item(0)->rows().item(0)->cells().item(0);
  s.SelectElement(s.Document, 3);  // entry 4: the first cell
  s.SelectedIndex = 3;
  ASSERT_EQ(cell->style().border(), "2px solid red");
  // "red" appears nowhere else on this page, so its absence shows the border was left out of the
  // mark-up.
  EXPECT_EQ(s.GetPageBodyHtml().find("red"), std::string::npos);
  EXPECT_EQ(cell->style().border(), "2px solid red");  // drawn again afterwards
  // Element index 0 is not cleared first: the mark stays in the mark-up.
  s.SelectedIndex = 0;
  EXPECT_NE(s.GetPageBodyHtml().find("red"), std::string::npos);
}

// GetLinkHref climbs from the element through at most five ancestors looking for a link. Span five
// sits five levels below the anchor and finds it; span six sits six below and does not. The href
// comes back as a file URL resolved against the page's folder.
TEST_F(Marks, LinkHrefLooksAtMostFiveAncestorsUp) {
  TmyDOM& s = Parse("l.html", Page("<a href='target.html'><b><i><u><s><span id='five'>x"
                                   "<span id='six'>y</span></span></s></u></i></b></a>"));
  const std::string want = browser::FileUrlFromPath((dir_ / "target.html").string());
  EXPECT_EQ(TmyDOM::GetLinkHref(s.Document->getElementById("five")), want);
  EXPECT_EQ(TmyDOM::GetLinkHref(s.Document->getElementById("six")), "");
  EXPECT_EQ(TmyDOM::GetLinkHref(s.Document->links().item(0)), want);
  EXPECT_EQ(TmyDOM::GetLinkHref(nullptr), "");
}

// RestoreSelectedNode stores the saved index even when it lies past the three entries, but focuses
// only a tree node that exists. Index 2 focuses Entries[3] and selects it.
TEST_F(Marks, SavedPositionBeyondTheParseSelectsNothing) {
  TmyDOM& s = Parse("s.html", Page("<a href='1'>one</a><a href='2'>two</a>"));
  ASSERT_EQ(s.EntryCount, 3);
  s.RestoreSelectedNode(5);
  EXPECT_EQ(s.SelectedIndex, 5);
  EXPECT_FALSE(tree_.FocusedNode());
  s.RestoreSelectedNode(2);
  EXPECT_EQ(tree_.FocusedNode(), s.Entries[3]->Node);
  EXPECT_TRUE(s.Entries[3]->Node.Selected());
}

// Parse asks the installed lookup for a saved position, keyed by the page's file URL, and restores
// the returned index as RestoreSelectedNode does.
TEST_F(Marks, ParseRestoresThePositionSavedForTheAddress) {
  // Static so the capture-less lambda can record the address it was asked for.
  static std::string asked;
  SetSavedSelectionLookup([](TmyDOM&, const std::string& address) -> std::int32_t {
    asked = address;
    return 1;
  });
  TmyDOM& s = Parse("r.html", Page("<a href='1'>one</a><a href='2'>two</a>"));
  // Uninstalled straight after Parse so no other test sees this lookup.
  SetSavedSelectionLookup(nullptr);
  EXPECT_EQ(asked, browser::FileUrlFromPath((dir_ / "r.html").string()));
  EXPECT_EQ(s.SelectedIndex, 1);
  EXPECT_EQ(tree_.FocusedNode(), s.Entries[2]->Node);
}

// For command 2, ViewSource opens a new browser window showing the page source as text. That
// window is quit before the second call, so the final count shows command 7 opened none.
TEST_F(Marks, ViewSourceOpensTheSourceAsText) {
  TmyDOM& s = Parse("v.html", Page("<p>shown</p>"));
  const std::size_t before = browser::BrowserWindows().size();
  s.ViewSource(s.Document, 2);
  auto windows = browser::BrowserWindows();
  ASSERT_EQ(windows.size(), before + 1);
  auto doc = windows.back()->Document();
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->body()->innerText().find("<p>shown</p>"), std::string::npos);
  windows.back()->Quit();
  s.ViewSource(s.Document, 7);  // other commands do nothing
  EXPECT_EQ(browser::BrowserWindows().size(), before);
}

}  // namespace
}  // namespace vt::testing
