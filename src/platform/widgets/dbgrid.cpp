/*
 * Implements a grid that copies the linked data set's rows into rows_ and keeps a separate order_
 * permutation for display, so sorting never moves the stored rows. Reload rebuilds the columns and
 * rows through the link's row walk, then Resort rebuilds order_, and focus is restored by key or
 * by cursor position. focused_ indexes order_, not rows_, so every reload or sort must remap it.
 * SetFocusedRow moves the data set's cursor to the focused row, and FollowCurrentRow moves focus
 * to match the cursor.
 */
#include "platform/widgets/dbgrid.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cctype>

namespace vt::widgets {

namespace {

bool IsNumber(const ado::Variant& v) {
  return v.Kind() == ado::VariantKind::Integer || v.Kind() == ado::VariantKind::Double ||
         v.Kind() == ado::VariantKind::Boolean;
}

// Nulls first, numbers by value, everything else as text ignoring case.
int Compare(const ado::Variant& a, const ado::Variant& b) {
  // Two nulls are equal, and a null sorts before any value; for example Compare(null, 5) is -1.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (IsNumber(a) && IsNumber(b)) {
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // A number compared with text also lands here, so both are compared by their lowercased string
  // forms.
  std::string x = text::AsciiLower(a.AsString()), y = text::AsciiLower(b.AsString());
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

}  // namespace

DBGrid::DBGrid(std::string name, Control* parent)
    : Control("grid", std::move(name), parent),
      link_({[this] { Reload(); }, [this] { FollowCurrentRow(); }, nullptr}) {}

DBGrid::~DBGrid() = default;

void DBGrid::SetDataSource(ado::DataSource* source) {
  link_.SetSource(source);
  Reload();
}

void DBGrid::SetColumns(std::vector<GridColumn> columns) {
  given_columns_ = std::move(columns);
  Reload();
}

void DBGrid::SetPreviewField(std::string field) {
  preview_field_ = std::move(field);
  Reload();
}

void DBGrid::Reload() {
  // Captured before clearing, because FocusedKey reads rows_ and order_.
  ado::Variant old_key = FocusedKey();
  int old_focus = focused_;
  rows_.clear();
  order_.clear();
  focused_ = -1;
  columns_.clear();
  // A row being written stays untouched: moving the cursor would post it.
  if (link_.Active() && !link_.Writing()) {
    ado::DataSet& ds = *link_.DataSet();
    columns_ = given_columns_;
    if (columns_.empty()) {
      // With no columns given, each field of the data set becomes a column, and its caption is
      // filled in below.
      for (int i = 0; i < ds.FieldCount(); ++i)
        columns_.push_back({ds.FieldDefAt(i).name, "", true, 0});
    }
    for (auto& c : columns_) {
      if (c.caption.empty()) c.caption = c.field;
    }
    std::vector<int> index;
    // A field that is not found gives -1, and that column's cells become null.
    for (const auto& c : columns_) index.push_back(ds.FindFieldIndex(c.field));
    int key_index = key_field_.empty() ? -1 : ds.FindFieldIndex(key_field_);
    int preview_index = preview_field_.empty() ? -1 : ds.FindFieldIndex(preview_field_);

    // The returned position is used below only when it is greater than zero.
    const int current_position = link_.ForEachRow([&](const DataLink::RowPlace& place) {
      Row row;
      row.place = place;
      for (int i : index) row.values.push_back(i >= 0 ? ds.FieldAt(i).Value() : ado::Variant());
      if (key_index >= 0) row.key = ds.FieldAt(key_index).Value();
      if (preview_index >= 0) row.preview = ds.FieldAt(preview_index).AsString();
      rows_.push_back(std::move(row));
    });
    Resort();
    // Focus: the row with the old key, else the data set's current row.
    int focus = -1;
    // Without a key field old_key is null, so this search is skipped and focus comes from the
    // cursor position.
    for (size_t i = 0; i < order_.size() && !old_key.IsNull(); ++i) {
      if (rows_[order_[i]].key == old_key) {
        focus = static_cast<int>(i);
        break;
      }
    }
    // This loop does not break, so a later row with the same position would replace an earlier
    // match.
    for (size_t i = 0; i < order_.size() && focus < 0 && current_position > 0; ++i) {
      if (rows_[order_[i]].place.position == current_position) focus = static_cast<int>(i);
    }
    focused_ = focus;
  }
  Changed();
  // No event when both the index and the key are unchanged, for example when the same row
  // reappears at the same place.
  if (focused_ != old_focus || !(FocusedKey() == old_key)) Raise(OnFocusedRowChanged, *this);
}

void DBGrid::Resort() {
  order_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) order_[i] = i;
  // Column -1, or a column that no longer exists after a reload, leaves the data set order.
  if (sort_column_ < 0 || static_cast<size_t>(sort_column_) >= columns_.size()) return;
  size_t col = static_cast<size_t>(sort_column_);
  // A stable sort keeps data set order among equal values in both directions, since descending
  // only reverses the comparison.
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    int c = Compare(rows_[a].values[col], rows_[b].values[col]);
    return sort_descending_ ? c > 0 : c < 0;
  });
}

ado::Variant DBGrid::Value(size_t row, size_t column) const {
  if (row >= order_.size() || column >= columns_.size()) return ado::Variant();
  return rows_[order_[row]].values[column];
}

ado::Variant DBGrid::FocusedValue(size_t column) const {
  return focused_ < 0 ? ado::Variant() : Value(static_cast<size_t>(focused_), column);
}

ado::Variant DBGrid::FocusedKey() const {
  if (focused_ < 0 || static_cast<size_t>(focused_) >= order_.size()) return ado::Variant();
  return rows_[order_[focused_]].key;
}

void DBGrid::MoveDataSetTo(const Row& row) {
  link_.MoveTo(row.place);
}

void DBGrid::SetFocusedRow(int row) {
  // Any out-of-range row becomes -1, which clears the focus without moving the cursor.
  if (row < -1 || row >= static_cast<int>(order_.size())) row = -1;
  if (row == focused_) return;
  focused_ = row;
  if (row >= 0) MoveDataSetTo(rows_[order_[row]]);
  Changed();
  Raise(OnFocusedRowChanged, *this);
}

void DBGrid::FollowCurrentRow() {
  ado::DataSet* ds = link_.DataSet();
  if (!ds || !ds->Active() || ds->Eof()) return;
  const DataLink::RowPlace current = link_.Current();
  for (size_t i = 0; i < order_.size(); ++i) {
    const Row& r = rows_[order_[i]];
    // A bookmark, when the current row has one, decides the match; otherwise the position does.
    const bool same = current.bookmark ? r.place.bookmark == current.bookmark
                                       : r.place.position == current.position;
    if (same) {
      if (static_cast<int>(i) != focused_) {
        focused_ = static_cast<int>(i);
        Changed();
        Raise(OnFocusedRowChanged, *this);
      }
      return;
    }
  }
}

void DBGrid::SortBy(int column, bool descending) {
  if (column < -1 || column >= static_cast<int>(columns_.size())) return;
  ado::Variant key = FocusedKey();
  // rows_.size() marks that no row was focused.
  size_t focused_index = focused_ >= 0 ? order_[focused_] : rows_.size();
  sort_column_ = column;
  sort_descending_ = descending;
  Resort();
  // The same row stays focused.
  if (focused_index < rows_.size()) {
    auto it = std::find(order_.begin(), order_.end(), focused_index);
    // find always succeeds, because order_ is a permutation of every row index.
    focused_ = static_cast<int>(it - order_.begin());
  }
  Changed();
}

bool DBGrid::IncrementalSearch(const std::string& text) {
  // When unsorted, the search uses column 0.
  size_t col = sort_column_ >= 0 ? static_cast<size_t>(sort_column_) : 0;
  std::string needle = text::AsciiLower(text);
  for (size_t i = 0; i < order_.size(); ++i) {
    if (col >= columns_.size()) break;
    std::string cell = text::AsciiLower(rows_[order_[i]].values[col].AsString());
    // A prefix match; an empty needle matches the first displayed row.
    if (cell.compare(0, needle.size(), needle) == 0) {
      SetFocusedRow(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

void DBGrid::FocusFromInput(const Json& input) {
  // A "row" that JsonInt cannot read falls back to -1, which clears the focus.
  if (input.contains("row")) SetFocusedRow(JsonInt(input, "row", -1));
}

void DBGrid::DoClick(const Json& input) {
  FocusFromInput(input);
  Raise(OnClick, *this);
}

void DBGrid::DoDblClick(const Json& input) {
  FocusFromInput(input);
  Raise(OnDblClick, *this);
}

void DBGrid::DoContextPopup(Point screen, const Json& input) {
  FocusFromInput(input);
  Control::DoContextPopup(screen, input);
}

bool DBGrid::HandleOwnInput(const std::string& type, const Json& input) {
  if (type == "select") {
    int row = JsonInt(input, "row", -2);
    // The default of -2 rejects a missing row, while an explicit -1 clears the focus.
    if (row < -1 || row >= static_cast<int>(order_.size())) return false;
    SetFocusedRow(row);
    return true;
  }
  if (type == "sort") {  // a header click
    int column = JsonInt(input, "column", -2);
    if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
    // Clicking the ascending column sorts it descending, and any other click sorts ascending:
    // three clicks on one column give ascending, descending, ascending.
    bool descending = column == sort_column_ && !sort_descending_;
    SortBy(column, descending);
    return true;
  }
  if (type == "search") {
    // Reported as handled even when no row matched.
    IncrementalSearch(JsonString(input, "text"));
    return true;
  }
  return false;
}

void DBGrid::DescribeState(Json& out) const {
  Json columns = Json::array();
  for (const auto& c : columns_) {
    columns.push_back(
        {{"field", c.field}, {"caption", c.caption}, {"visible", c.visible}, {"width", c.width}});
  }
  out["columns"] = std::move(columns);
  Json rows = Json::array();
  for (size_t i = 0; i < order_.size(); ++i) {
    const Row& r = rows_[order_[i]];
    Json cells = Json::array();
    // Cells go out as text in display order, and a preview is added only when a preview field is
    // set.
    for (const auto& v : r.values) cells.push_back(v.AsString());
    Json row = {{"cells", std::move(cells)}};
    if (!preview_field_.empty()) row["preview"] = r.preview;
    rows.push_back(std::move(row));
  }
  out["rows"] = std::move(rows);
  out["focusedRow"] = focused_;
  out["sortColumn"] = sort_column_;
  out["sortDescending"] = sort_descending_;
  out["keyField"] = key_field_;
  if (preview_marked_) out["previewMarked"] = true;
}

}  // namespace vt::widgets
