#pragma once
// Tables and link lists of a page as delimited text: CSV (RFC 4180, UTF-8, CR LF after every
// record) for files, tab-separated text for the clipboard.
//
// A table becomes one record per row of its rows collection (header rows included, nested
// tables' rows not), each cell one field holding the cell's rendered text (innerText, line
// breaks as LF, blanks trimmed at both ends). A cell spanning columns or rows fills every grid
// position it covers: the first with its text, the others with its text again or left empty, as
// the options say. A row ends at its last filled grid position, so ragged rows stay ragged.
//
// The writers stream: each cell's text is rendered, written and dropped before the next, so a
// table is never held twice in memory. UI thread (they read the document tree).
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dom/node.h"

namespace vt {

enum class SpanFill {
  kEmpty,   // positions a spanning cell covers beyond its first are empty fields
  kRepeat,  // they repeat the cell's text
};

struct TableExportOptions {
  char separator = ',';  // ',' for CSV, '\t' for tab-separated text
  SpanFill span = SpanFill::kEmpty;
};

// Largest span honoured, as browsers clamp them; rowspan=0 reaches to the end of the table.
inline constexpr int kMaxColSpan = 1000;
inline constexpr int kMaxRowSpan = 65534;

// Writes one field: as it is, or between double quotes (each quote doubled) when it holds the
// separator, a quote, CR or LF.
void WriteDelimitedField(std::ostream& out, std::string_view text, char separator);

// The text of a cell as a browser shows it: innerText with CR LF made LF, trimmed.
std::string CellText(const dom::Element& cell);

// Writes the rows of `table` (a TABLE element) as records; answers the number of records. An
// element that is not a table writes nothing. Stream errors are the caller's to check.
std::size_t WriteTable(const dom::Element& table, std::ostream& out,
                       const TableExportOptions& options = {});
// The same into a string (for the clipboard).
std::string TableAsText(const dom::Element& table, const TableExportOptions& options = {});

// A list of links: CSV with the header "Text,Address" and one record per link (its rendered text,
// blanks collapsed, and its absolute address); or a plain list, one address per line (LF).
// Links without an address are left out.
std::size_t WriteLinksCsv(const std::vector<dom::ElementPtr>& links, std::ostream& out);
std::size_t WriteLinksList(const std::vector<dom::ElementPtr>& links, std::ostream& out);

}  // namespace vt
