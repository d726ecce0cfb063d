#include "publishing/TableExport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "csv_reader.h"
#include "platform/dom/document.h"

namespace vt {
namespace {

using testing::ReadDelimited;
using testing::Rows;

class TableExportTest : public ::testing::Test {
 protected:
  dom::ElementPtr Table(const std::string& body, int which = 0) {
    document_ = dom::Document::Create("http://example.com/dir/page.html");
    document_->LoadSource("<!DOCTYPE html><html><body>" + body + "</body></html>");
    return document_->tags("TABLE").item(which);
  }
  static std::string Csv(const dom::Element& table, TableExportOptions options = {}) {
    std::ostringstream out;
    WriteTable(table, out, options);
    return out.str();
  }
  std::shared_ptr<dom::Document> document_;
};

// Cell text follows what is rendered. Edges are trimmed, br becomes a newline and paragraphs a
// blank line. Hidden spans and scripts are dropped, and whitespace runs collapse to one space. A
// nested table's cells are joined by a tab. Short rows are not padded, and an empty tr gives an
// empty record.
TEST_F(TableExportTest, HostileCellsReadBackAsTheBrowserShowsThem) {
  auto table = Table(
      "<table><thead><tr><th>Name</th><th>Note, with comma</th></tr></thead>"
      "<tbody><tr><td>  say \"hi\"  </td><td>line one<br>line two</td></tr>"
      "<tr><td><p>para</p><p>next</p></td><td></td></tr>"
      "<tr><td>only one cell</td></tr><tr><td> </td></tr><tr></tr>"
      "<tr><td>a</td><td>b</td><td>c, \"d\"</td></tr>"
      "<tr><td>x<table><tr><td>inner</td><td>cell</td></tr></table></"
      "td><td>&nbsp;&eacute;\xe2\x82\xac</td></tr>"
      "<tr><td><span style=\"display:none\">hidden</span>shown<script>var x=1;</script></td>"
      "<td>tab\tinside   spaces</td></tr></tbody></table>");
  ASSERT_TRUE(table);
  const std::string csv = Csv(*table);
  // The raw start shows the quoting: a field with a comma is quoted, inner quotes are doubled, and
  // records end in CRLF.
  EXPECT_EQ(csv.substr(0, 38), "Name,\"Note, with comma\"\r\n\"say \"\"hi\"\"\",");
  const Rows expected = {
      {"Name", "Note, with comma"},
      {"say \"hi\"", "line one\nline two"},
      {"para\n\nnext", ""},
      {"only one cell"},
      {""},
      {},
      {"a", "b", "c, \"d\""},
      {"x\ninner\tcell", "\xc2\xa0\xc3\xa9\xe2\x82\xac"},
      {"shown", "tab inside spaces"},
  };
  EXPECT_EQ(ReadDelimited(csv), expected);
}

// rowspan=0 runs to the last row, so Z covers column 2 of rows 2 and 3. By default covered slots
// are empty; with kRepeat, R, C and Z are copied into them.
TEST_F(TableExportTest, SpanningCellsAreRepeatedOrLeftEmpty) {
  auto table = Table(
      "<table><tr><td rowspan=2>R</td><td colspan=2>C</td><td>d</td></tr>"
      "<tr><td>e</td><td rowspan=0>Z</td><td>f</td></tr>"
      "<tr><td>g</td></tr></table>");
  ASSERT_TRUE(table);
  EXPECT_EQ(ReadDelimited(Csv(*table)),
            (Rows{{"R", "C", "", "d"}, {"", "e", "Z", "f"}, {"g", "", ""}}));
  TableExportOptions repeat;
  repeat.span = SpanFill::kRepeat;
  EXPECT_EQ(ReadDelimited(Csv(*table, repeat)),
            (Rows{{"R", "C", "C", "d"}, {"R", "e", "Z", "f"}, {"g", "", "Z"}}));
}

// colspan 99999 is clamped to kMaxColSpan. The negative colspan and the non-numeric rowspan count
// as 1, so the row has kMaxColSpan + 1 cells. An empty table, or an element that is not a table,
// writes nothing.
TEST_F(TableExportTest, AbsurdSpansAreClampedAndEmptyTablesWriteNothing) {
  auto table =
      Table("<table><tr><td colspan=99999>w</td><td colspan=-3 rowspan=x>v</td></tr></table>");
  ASSERT_TRUE(table);
  const Rows rows = ReadDelimited(Csv(*table));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), static_cast<size_t>(kMaxColSpan) + 1);
  EXPECT_EQ(rows[0].front(), "w");
  EXPECT_EQ(rows[0].back(), "v");
  EXPECT_EQ(Csv(*Table("<table></table>")), "");
  EXPECT_EQ(Csv(*Table("<div><table><tr><td>x</td></tr></table></div>")->parentElement()), "");
}

// With a tab separator a comma needs no quotes, but tabs, newlines and quotes do.
TEST_F(TableExportTest, TabSeparatedTextQuotesCellsThatWouldBreakThePaste) {
  auto table = Table(
      "<table><tr><th>a,b</th><th>q\"</th></tr><tr><td><pre>x\ty</pre></td>"
      "<td>two<br>lines</td></tr></table>");
  TableExportOptions tsv;
  tsv.separator = '\t';
  const std::string text = TableAsText(*table, tsv);
  EXPECT_EQ(text, "a,b\t\"q\"\"\"\r\n\"x\ty\"\t\"two\nlines\"\r\n");
  EXPECT_EQ(ReadDelimited(text, '\t'), (Rows{{"a,b", "q\""}, {"x\ty", "two\nlines"}}));
}

// The anchor without href is skipped while the area is kept, so 3 links are written. Relative
// addresses are resolved against the page, and link text is trimmed and collapsed.
TEST_F(TableExportTest, LinksAreWrittenWithTheirTextAndAbsoluteAddress) {
  Table(
      "<table></table><a href='../a.html'> First\n  link </a><a name=x>no address</a>"
      "<a href='https://other.org/?q=1,2'>Say \"x\"</a><map><area href='#top'></map>");
  const std::vector<dom::ElementPtr> links = document_->links().ToVector();
  std::ostringstream csv, list;
  EXPECT_EQ(WriteLinksCsv(links, csv), 3u);
  EXPECT_EQ(ReadDelimited(csv.str()), (Rows{{"Text", "Address"},
                                            {"First link", "http://example.com/a.html"},
                                            {"Say \"x\"", "https://other.org/?q=1,2"},
                                            {"", "http://example.com/dir/page.html#top"}}));
  EXPECT_EQ(WriteLinksList(links, list), 3u);
  EXPECT_EQ(list.str(),
            "http://example.com/a.html\nhttps://other.org/?q=1,2\n"
            "http://example.com/dir/page.html#top\n");
}

}  // namespace
}  // namespace vt
