/*
 * Turns TABLE elements and lists of links into delimited text written to a stream. WriteTable
 * walks the table's rows collection and places each cell at the next grid column that no
 * row-spanning cell from above still covers. A vector of Carry, indexed by grid column, remembers
 * how many more rows each position stays covered and what text it repeats. Record writes the
 * separators and the CR LF between fields and records, and passes each field to
 * WriteDelimitedField for quoting. TableAsText runs WriteTable into a string, and both link
 * writers skip links whose href is empty.
 */
#include "publishing/TableExport.h"

#include <algorithm>
#include <sstream>

#include "platform/dom/collection.h"

namespace vt {

namespace {

// Used both to trim and to collapse. It includes \v, which SpanOf's own skip set does not.
constexpr std::string_view kBlanks = " \t\r\n\f\v";

// Answers a view into `text`, so the caller must keep that string alive while using it. An
// all-blank or empty text gives an empty view; "  ab \n" gives "ab".
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A span attribute as a browser reads it: leading digits, anything else gives `fallback`.
int SpanOf(const dom::Element& cell, std::string_view name, int fallback, int max) {
  // Examples: " 3x" gives 3, "x3" and "" give `fallback`, and "0" gives 0 rather than the fallback
  // (WriteTable reads a rowspan of 0 as reaching to the table's end).
  const std::string value = cell.getAttribute(name);
  std::size_t i = value.find_first_not_of(" \t\r\n\f");
  if (i == std::string::npos || value[i] < '0' || value[i] > '9') return fallback;
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    // Clamping at each digit keeps a long run from overflowing: with max 1000, "99999999999" stops
    // at 1000.
    n = std::min<long long>(n * 10 + (value[i] - '0'), max);
  }
  return static_cast<int>(n);
}

// A position of the grid that a cell of an earlier row still covers.
struct Carry {
  // Rows below the current one that the position stays covered for; 0 means free.
  int rows_left = 0;
  std::string text;  // what the position shows (empty unless spanning cells repeat)
};

// Writes the fields of one record, each after a separator but the first.
class Record {
 public:
  // One Record is made per row and ended once; count_ decides whether a separator goes before a
  // field.
  Record(std::ostream& out, char separator) : out_(out), separator_(separator) {}
  void Field(std::string_view text) {
    if (count_++ > 0) out_.put(separator_);
    WriteDelimitedField(out_, text, separator_);
    last_empty_ = text.empty();
  }
  // A row with no cells at all writes only CR LF, since count_ is 0.
  void End() {
    // A record of one empty field is written "", or it would read back as a record of none.
    if (count_ == 1 && last_empty_) out_.write("\"\"", 2);
    out_.write("\r\n", 2);
  }

 private:
  std::ostream& out_;
  char separator_;
  std::size_t count_ = 0;
  bool last_empty_ = false;
};

// Trims first, so a run of blanks becomes one space only between words: " a \n\t b " gives "a b".
std::string CollapsedText(const dom::Element& element) {
  const std::string text = element.innerText();
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : Trimmed(text)) {
    if (kBlanks.find(c) != std::string_view::npos) {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

void WriteDelimitedField(std::ostream& out, std::string_view text, char separator) {
  // The trailing '\0' ends the set for find_first_of, so the set is the separator, the quote, CR
  // and LF.
  const char specials[] = {separator, '"', '\r', '\n', '\0'};
  if (text.find_first_of(specials) == std::string_view::npos) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return;
  }
  out.put('"');
  // Each pass writes up to and including the next quote and then doubles it, so a"b becomes "a""b"
  // once the outer quotes are added.
  for (std::size_t start = 0;;) {
    const std::size_t quote = text.find('"', start);
    const std::size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
    out.write(text.data() + start, static_cast<std::streamsize>(end - start));
    if (quote == std::string_view::npos) break;
    out.put('"');
    start = end;
  }
  out.put('"');
}

// A lone CR and a CR LF pair both become one LF: "a\r\nb\rc" gives "a\nb\nc".
std::string CellText(const dom::Element& cell) {
  const std::string text = cell.innerText();
  const std::string_view kept = Trimmed(text);
  std::string out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '\r') {
      out += '\n';
      if (i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
    } else {
      out += kept[i];
    }
  }
  return out;
}

std::size_t WriteTable(const dom::Element& table, std::ostream& out,
                       const TableExportOptions& options) {
  // Nothing is written and 0 is answered.
  if (!table.Is("table")) return 0;
  const bool repeat = options.span == SpanFill::kRepeat;
  // rows() is called through a const_cast because the table is taken by const reference.
  dom::ElementCollection rows = const_cast<dom::Element&>(table).rows();
  const long row_count = rows.length();
  // Grows only when a cell with rowspan above 1 reaches past its end, so it is never longer than
  // the widest covered position.
  std::vector<Carry> carries;  // by grid column
  for (long r = 0; r < row_count; ++r) {
    Record record(out, options.separator);
    std::size_t column = 0;
    // Emits the positions earlier rows still cover, from `column` on, while they last.
    auto emit_carries = [&](std::size_t until) {
      for (; column < until; ++column) {
        Carry* carry = column < carries.size() ? &carries[column] : nullptr;
        if (carry && carry->rows_left > 0) {
          record.Field(carry->text);
          if (--carry->rows_left == 0) carry->text.clear();
        } else {
          record.Field({});
        }
      }
    };
    auto covered = [&](std::size_t c) { return c < carries.size() && carries[c].rows_left > 0; };
    const dom::ElementPtr row = rows.item(r);
    dom::ElementCollection cells = row->cells();
    const long cell_count = cells.length();
    for (long i = 0; i < cell_count; ++i) {
      while (covered(column)) emit_carries(column + 1);
      const dom::ElementPtr cell = cells.item(i);
      const int colspan = std::max(1, SpanOf(*cell, "colspan", 1, kMaxColSpan));
      int rowspan = SpanOf(*cell, "rowspan", 1, kMaxRowSpan);
      // rowspan 0 covers this row and every row below it: at r = 2 of 5 rows this gives 3.
      if (rowspan == 0) rowspan = static_cast<int>(std::min<long>(row_count - r, kMaxRowSpan));
      std::string text = CellText(*cell);
      // Example: row 0 holds <td rowspan=2>A</td><td>B</td>, so carries grows to 1 and column 0
      // keeps one row left, and row 0 writes "A,B". Row 1 holds <td>C</td>: column 0 is covered,
      // so an empty field (or "A" under kRepeat) comes first, and row 1 writes ",C".
      if (rowspan > 1 && carries.size() < column + colspan) carries.resize(column + colspan);
      for (int k = 0; k < colspan; ++k, ++column) {
        record.Field(k == 0 || repeat ? std::string_view(text) : std::string_view());
        // Also runs for rowspan 1, where it sets rows_left to 0 and clears what an earlier row
        // carried there.
        if (column < carries.size()) {
          // A cell placed over a position an earlier row covers takes it over.
          carries[column].rows_left = rowspan - 1;
          carries[column].text = rowspan > 1 && repeat ? text : std::string();
        }
      }
    }
    // Positions right of the row's own cells that earlier rows still cover.
    std::size_t last = carries.size();
    while (last > column && !covered(last - 1)) --last;
    emit_carries(last);
    record.End();
  }
  // Counts every row, including rows that wrote only CR LF.
  return static_cast<std::size_t>(row_count);
}

std::string TableAsText(const dom::Element& table, const TableExportOptions& options) {
  std::ostringstream out;
  WriteTable(table, out, options);
  // The rvalue str() lets the stream hand over its buffer rather than copy it.
  return std::move(out).str();
}

std::size_t WriteLinksCsv(const std::vector<dom::ElementPtr>& links, std::ostream& out) {
  std::size_t count = 0;
  {
    // The header is written even when no link qualifies; the answer counts link records only.
    Record header(out, ',');
    header.Field("Text");
    header.Field("Address");
    header.End();
  }
  for (const dom::ElementPtr& link : links) {
    // Null entries and links with an empty href are skipped.
    const std::string address = link ? link->href() : std::string();
    if (address.empty()) continue;
    Record record(out, ',');
    record.Field(CollapsedText(*link));
    record.Field(address);
    record.End();
    ++count;
  }
  return count;
}

// Each address is written as it is, with no quoting and LF rather than CR LF.
std::size_t WriteLinksList(const std::vector<dom::ElementPtr>& links, std::ostream& out) {
  std::size_t count = 0;
  for (const dom::ElementPtr& link : links) {
    const std::string address = link ? link->href() : std::string();
    if (address.empty()) continue;
    out << address << '\n';
    ++count;
  }
  return count;
}

}  // namespace vt
