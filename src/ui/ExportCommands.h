#pragma once
// The export commands of the band: from the Filter tab, the selected entry's table as CSV or on
// the clipboard as tab-separated text, its links as CSV or a list, its pictures into a folder;
// from the Snippets tab, a snippet with its branch as a document. Each asks where to write
// (TfrmExport, or the folder dialog for pictures), never replaces a file without the user's yes,
// tells the outcome in the status bar and shows failures in an error message box. UI thread.
#include <cstdint>

#include "config/myRegistry.h"
#include "core/myDOM.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/treelist.h"

namespace vt {

// What the selected filter entry can give: a table (table, row or cell entries), links (the
// Links group or a link), pictures (the Images group or a picture).
struct EntryExports {
  bool table = false;
  bool links = false;
  bool images = false;
};
EntryExports ExportsOfSelection(TmyDOM& session);

void ExportTableCommand(TmyDOM& session, TmyRegistry& registry);
void CopyTableCommand(TmyDOM& session);
void ExportLinksCommand(TmyDOM& session, TmyRegistry& registry);
void SaveImagesCommand(TmyDOM& session, TmyRegistry& registry);
void ExportSnippetsCommand(TmyDOM& session, TmyRegistry& registry, widgets::TreeList& tree,
                           std::int32_t snippet_id);

// Adds "Copy Table", "Export" ▸ ("Table as CSV…", "Links…") and "Save Images…" to `menu`, and
// enables them for the selected entry.
void AddFilterExportItems(widgets::MenuItem& menu, TmyDOM& session, TmyRegistry& registry);
void EnableFilterExportItems(widgets::MenuItem& menu, TmyDOM& session);

}  // namespace vt
