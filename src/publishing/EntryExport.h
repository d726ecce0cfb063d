#pragma once
// What the export commands take from an entry of the dissected page: the table of a table, row
// or cell entry; the links of a Links group, a link or an element; the pictures of an Images
// group, a picture or an element. Entries are those of the session's element table, found again
// in the session's current documents by position. UI thread.
#include <filesystem>
#include <vector>

#include "core/myDOM.h"
#include "publishing/TableExport.h"

namespace vt {

// The document an entry lives in: the top document for frame 0, else the frame's.
DocumentRef DocumentOfEntry(TmyDOM& session, const Tnode& entry);
// The element an entry names (null for groups and frames, or when it is gone).
ElementRef ElementOfEntry(TmyDOM& session, const Tnode& entry);
// The TABLE of a table, row or cell entry; null for other entries.
ElementRef TableOfEntry(TmyDOM& session, const Tnode& entry);
// Links with an address: all of the frame for a Links group, the link itself for a link entry,
// those inside the element for other elements, all of the frame's document for a frame entry.
std::vector<ElementRef> LinksOfEntry(TmyDOM& session, const Tnode& entry);
// Pictures, chosen the same way.
std::vector<ElementRef> ImagesOfEntry(TmyDOM& session, const Tnode& entry);

// Writes the table of `entry` to `target` (whole or not at all); answers the number of rows.
// Throws std::runtime_error when the entry has no table or the file cannot be written, and
// TargetExists when the target exists and `replace` is false.
std::size_t ExportEntryTable(TmyDOM& session, const Tnode& entry,
                             const std::filesystem::path& target, const TableExportOptions& options,
                             bool replace);

// Writes the links of `entry` as CSV (text and address) or as a plain list of addresses.
std::size_t ExportEntryLinks(TmyDOM& session, const Tnode& entry,
                             const std::filesystem::path& target, bool plain_list, bool replace);

}  // namespace vt
