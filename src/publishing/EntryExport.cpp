/*
 * Finds an entry of the session's element table again in the session's current documents by its
 * position numbers, then writes that entry's table or links to a file. Each lookup first picks the
 * entry's document with DocumentOfEntry, then counts into it: the nth TABLE, then its nth row and
 * cell, or the nth image or link, all numbered from 1 with 0 meaning none. Both export functions
 * gather their content, refuse an existing target unless `replace` is set, and commit an
 * ExportFile only after everything was written, so an error thrown midway leaves the target
 * untouched.
 */
#include "publishing/EntryExport.h"

#include "platform/dom/collection.h"
#include "platform/dom/document.h"
#include "publishing/ExportFile.h"

namespace vt {

namespace {

// A frame entry has a frame number and no other position, and stands for that frame's whole
// document, so its links and pictures are all of the document's.
bool IsFrameEntry(const Tnode& e) {
  return e.Frame >= 1 && e.Table == 0 && e.Row == 0 && e.Col == 0 && e.Image == 0 && e.Link == 0;
}

// With `links` true, A and AREA elements that carry an href are wanted, else IMG elements; the
// element itself is tested before its descendants, and a null element gives an empty list.
std::vector<ElementRef> Below(const ElementRef& element, bool links) {
  std::vector<ElementRef> out;
  if (!element) return out;
  auto wanted = [links](const dom::Element& e) {
    return links ? (e.Is("a") || e.Is("area")) && e.hasAttribute("href") : e.Is("img");
  };
  if (wanted(*element)) out.push_back(element);
  for (const ElementRef& e : element->all().ToVector()) {
    if (wanted(*e)) out.push_back(e);
  }
  return out;
}

}  // namespace

DocumentRef DocumentOfEntry(TmyDOM& session, const Tnode& entry) {
  // Frame numbers start at 1 while browser indexes start at 0, so Frame 2 is frame browser 1 of
  // the top document.
  if (entry.Frame < 1) return session.Document;
  return TmyDOM::DocumentOfBrowser(TmyDOM::GetFrameBrowser(session.Document, entry.Frame - 1));
}

ElementRef ElementOfEntry(TmyDOM& session, const Tnode& entry) {
  DocumentRef document = DocumentOfEntry(session, entry);
  if (!document) return nullptr;
  // Table wins over Image and Link. Example: Table 2, Row 3, Col 0 gives row 3 of the document's
  // second TABLE, and Col 0 stops there.
  if (entry.Table > 0) {
    ElementRef table = document->tags("TABLE").item(entry.Table - 1);
    if (!table || entry.Row == 0) return table;
    ElementRef row = table->rows().item(entry.Row - 1);
    if (!row || entry.Col == 0) return row;
    return row->cells().item(entry.Col - 1);
  }
  if (entry.Image > 0) return document->images().item(entry.Image - 1);
  if (entry.Link > 0) return document->links().item(entry.Link - 1);
  // Groups (Image or Link of -1), frame entries and anything else without a position name no
  // single element.
  return nullptr;
}

ElementRef TableOfEntry(TmyDOM& session, const Tnode& entry) {
  if (entry.Table <= 0) return nullptr;
  DocumentRef document = DocumentOfEntry(session, entry);
  return document ? document->tags("TABLE").item(entry.Table - 1) : nullptr;
}

std::vector<ElementRef> LinksOfEntry(TmyDOM& session, const Tnode& entry) {
  DocumentRef document = DocumentOfEntry(session, entry);
  if (!document) return {};
  // A Link of -1 marks the Links group.
  if (entry.Link == -1 || IsFrameEntry(entry)) return document->links().ToVector();
  return Below(ElementOfEntry(session, entry), true);
}

std::vector<ElementRef> ImagesOfEntry(TmyDOM& session, const Tnode& entry) {
  DocumentRef document = DocumentOfEntry(session, entry);
  if (!document) return {};
  if (entry.Image == -1 || IsFrameEntry(entry)) return document->images().ToVector();
  return Below(ElementOfEntry(session, entry), false);
}

std::size_t ExportEntryTable(TmyDOM& session, const Tnode& entry,
                             const std::filesystem::path& target, const TableExportOptions& options,
                             bool replace) {
  ElementRef table = TableOfEntry(session, entry);
  if (!table) throw std::runtime_error("The entry is not a table, a row or a cell");
  std::error_code ec;
  // symlink_status makes a dangling link at the target count as taken; the check comes before the
  // table is written so a refused target costs no work.
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    throw TargetExists(target);
  }
  ExportFile file(target);
  const std::size_t rows = WriteTable(*table, file.Stream(), options);
  file.Commit(replace);
  return rows;
}

std::size_t ExportEntryLinks(TmyDOM& session, const Tnode& entry,
                             const std::filesystem::path& target, bool plain_list, bool replace) {
  // Links are gathered before the target check, so a lookup of a gone entry still yields an empty
  // file rather than an error.
  const std::vector<ElementRef> links = LinksOfEntry(session, entry);
  std::error_code ec;
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    throw TargetExists(target);
  }
  ExportFile file(target);
  const std::size_t count =
      plain_list ? WriteLinksList(links, file.Stream()) : WriteLinksCsv(links, file.Stream());
  file.Commit(replace);
  return count;
}

}  // namespace vt
