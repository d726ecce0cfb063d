// The element tree and the page: locating elements from descriptors, the selection mark and the
// small element operations of the band's commands.
#include <string>

#include "core/myDOM.h"
#include "platform/dom/document.h"
#include "platform/dom/style.h"

namespace vt {

// Resolves element-table descriptors to page elements and draws or removes the selection mark on
// them. MarkObject stores the element it finds in CurrentElement and returns its source index (0
// when none, or when an error was logged first). The select, unmark and body-HTML methods call it
// and then read CurrentElement. Descriptor fields are 1-based, so item(n - 1) is read, and callers
// turn a 0-based selection index into a position with Entry(index + 1). Before a border is drawn,
// the style attribute is snapshotted in OwnStyles, so RestoreOwnStyle can undo a mark or outline
// exactly.
std::int32_t TmyDOM::MarkObject(const DocumentRef& document, const std::string& border,
                                const Tnode* d) {
  if (!d || !document) return 0;
  std::int32_t result = 0;
  // Each match overwrites CurrentElement and the result, so an image or link match replaces an
  // earlier table, row or cell match of the same descriptor.
  auto locate = [&](const dom::ElementPtr& element, bool draw) {
    CurrentElement = element;
    result = element->sourceIndex();
    // Borders are drawn only in filter mode. An empty border skips the snapshot but still writes
    // the empty border, which clears the mark.
    if (!draw || !FilterMode) return;
    // The page's own style comes back exactly when the mark goes (its own borders included).
    if (!border.empty()) KeepOwnStyle(element);
    element->style().setBorder(border);
  };
  try {
    dom::ElementCollection tables = document->tags("TABLE");
    // A whole table: Table 2 with Row 0 reads tables.item(1), and only when at least two tables
    // exist.
    if (d->Table > 0 && d->Row == 0 && tables.length() >= d->Table) {
      locate(tables.item(d->Table - 1), true);
    }
    if (d->Table > 0 && d->Row > 0 && d->Col == 0) {
      if (dom::ElementPtr table = tables.item(d->Table - 1)) {
        // Rows are located but never drawn.
        if (dom::ElementPtr row = table->rows().item(d->Row - 1)) locate(row, false);
      }
    }
    if (d->Table > 0 && d->Row > 0 && d->Col > 0) {
      if (dom::ElementPtr table = tables.item(d->Table - 1)) {
        if (dom::ElementPtr row = table->rows().item(d->Row - 1)) {
          dom::ElementCollection cells = row->cells();
          // Example: Table 2, Row 3, Col 1 reads tables.item(1), its rows().item(2), then
          // cells.item(0) when that row has a cell.
          if (cells.length() >= d->Col) locate(cells.item(d->Col - 1), true);
        }
      }
    }
    if (d->Image > 0) {
      dom::ElementCollection images = document->images();
      if (images.length() >= d->Image) locate(images.item(d->Image - 1), true);
    }
    if (d->Link > 0) {
      dom::ElementCollection links = document->links();
      if (links.length() >= d->Link) locate(links.item(d->Link - 1), true);
    }
  } catch (const std::exception& e) {
    LogError(e, "Mark object");
  }
  return result;
}

ElementRef TmyDOM::MarkSelected(const DocumentRef& document, const Tnode* descriptor) {
  // Source index 0 means nothing was located, while CurrentElement may still hold an earlier
  // element, so nullptr is returned then.
  SelectedSourceIndex = MarkObject(document, SelectedBorder, descriptor);
  return SelectedSourceIndex > 0 ? CurrentElement : nullptr;
}

ElementRef TmyDOM::SelectElement(const DocumentRef& document, int index) {
  // The previous selection mark is undone first: its kept style is put back when there is one,
  // else it gets the neutral border.
  if (LastSelectedElement && FilterMode) {
    if (HasOwnStyle(LastSelectedElement)) {
      RestoreOwnStyle(LastSelectedElement);
    } else {
      dom::Style style = LastSelectedElement->style();
      style.setBorderWidth(NeutralBorderWidth);
      style.setBorderColor(NeutralBorderColor);
      style.setBorderStyle(NeutralBorderStyle);
    }
  }
  // A negative index only removes the old mark; LastSelectedElement keeps its value.
  if (index < 0) return nullptr;
  // An out-of-range position gives nullptr, which MarkObject turns into 0 and so a null result.
  Tnode* entry = Entry(index + 1);
  LastSelectedElement = MarkSelected(document, entry);
  LastSelectedEntry = entry;
  return LastSelectedElement;
}

void TmyDOM::SelectElementFromPage(const DocumentRef& document, TreeListRef tree,
                                   const ElementRef& element) {
  if (!FilterMode) return;
  // Stays -1 when no entry matches, and the old mark is then left in place.
  SelectedIndex = -1;
  if (!element) {
    SelectElement(document, -1);
    return;
  }
  const int source_index = element->sourceIndex();
  int index = -1;
  // Every position is scanned, not just up to EntryCount, for the first entry of the event's frame
  // that names this element. Group and frame entries carry source index 0 and fail NamesElement.
  for (int p = 1; p <= kMaxEntries; ++p) {
    const Tnode& entry = *Entries[p];
    if (entry.NamesElement() && entry.SourceIndex == source_index && entry.Frame == EventFrame) {
      index = p - 1;
      break;
    }
  }
  if (index >= 0) {
    Tnode& entry = *Entries[index + 1];
    if (tree && EntryCount >= 1 && index <= EntryCount) {
      // CollapseAll runs with SuppressTreeEvents raised, so tree handlers that check the flag can
      // ignore the collapse.
      SuppressTreeEvents = true;
      tree->CollapseAll();
      SuppressTreeEvents = false;
      if (tree->RootCount() >= 1 && entry.Node) tree->SetFocusedNode(entry.Node);
    }
    DocumentRef owner = document;
    // Frame numbers are 1-based: an entry of Frame 2 is selected in the document of frame index 1.
    if (entry.Frame != 0) owner = DocumentOfBrowser(GetFrameBrowser(document, entry.Frame - 1));
    SelectElement(owner, index);
  }
  SelectedIndex = index;
}

void TmyDOM::UnmarkBySourceIndex(const DocumentRef& document, std::int32_t source_index) {
  int found = 0;
  // The last matching position wins. With no match, found stays 0 and the descriptor at position
  // 0, never filled by a parse, is used.
  for (int p = 1; p <= EntryCount && p <= kMaxEntries; ++p) {
    if (Entries[p]->SourceIndex == source_index) found = p;
  }
  MarkObject(document, std::string(), Entries[found].get());
  // Without a kept style, the border width is set to zero instead.
  if (CurrentElement && HasOwnStyle(CurrentElement))
    RestoreOwnStyle(CurrentElement);
  else if (CurrentElement)
    CurrentElement->style().setBorderWidth("0");
}

void TmyDOM::ClearMarks(const DocumentRef& document) {
  UnmarkBySourceIndex(document, SelectedSourceIndex);
  // The hovered element gets its own style back rather than a cleared border.
  RestoreOwnStyles(true);
  SelectedIndex = -1;
}

void TmyDOM::KeepOwnStyle(const ElementRef& element) {
  if (!element) return;
  // Only the first snapshot is kept, so an element outlined again does not overwrite its original
  // style with the outline's.
  for (const OwnStyle& kept : OwnStyles)
    if (kept.element == element) return;
  OwnStyles.push_back({element, element->hasAttribute("style"), element->getAttribute("style")});
}

bool TmyDOM::HasOwnStyle(const ElementRef& element) const {
  for (const OwnStyle& kept : OwnStyles)
    if (kept.element == element) return true;
  return false;
}

void TmyDOM::RestoreOwnStyle(const ElementRef& element) {
  for (auto it = OwnStyles.begin(); it != OwnStyles.end(); ++it) {
    if (it->element != element) continue;
    // The attribute text is put back, or the attribute is removed when it had none, and the record
    // is dropped. An element with no record is left alone.
    if (it->present)
      element->setAttribute("style", it->text);
    else
      element->removeAttribute("style");
    OwnStyles.erase(it);
    return;
  }
}

void TmyDOM::RestoreOwnStyles(bool selected_too) {
  // Elements are collected first because RestoreOwnStyle erases from OwnStyles, which would
  // invalidate a loop over it.
  std::vector<ElementRef> elements;
  for (const OwnStyle& kept : OwnStyles) {
    if (selected_too || kept.element != LastSelectedElement) elements.push_back(kept.element);
  }
  for (const ElementRef& element : elements) RestoreOwnStyle(element);
}

std::string TmyDOM::GetPageBodyHtml() {
  DocumentRef document = WorkDocument ? WorkDocument : Document;
  if (!document) return {};
  if (SelectedIndex > 0) {
    // The page as it is without the mark: the marked element's own style, when it is kept.
    MarkObject(document, std::string(), Entry(SelectedIndex + 1));
    if (CurrentElement && HasOwnStyle(CurrentElement)) {
      const ElementRef marked = CurrentElement;
      // Restoring drops the record, so the style is kept again at once. The re-mark below then
      // finds the original snapshot still in place.
      RestoreOwnStyle(marked);
      KeepOwnStyle(marked);
    }
  }
  dom::ElementPtr body = document->body();
  std::string html = body ? body->innerHTML() : std::string();
  // The mark is drawn again after the HTML is read, so the page looks as before.
  if (SelectedIndex > 0) MarkObject(document, SelectedBorder, Entry(SelectedIndex + 1));
  return html;
}

std::string TmyDOM::GetLinkHref(const ElementRef& element) {
  dom::ElementPtr at = element;
  // Checks the element and at most five ancestors. For example, an img inside an a inside a span
  // returns the a's href at level 1.
  for (int level = 0; at && level < 6; ++level) {
    if (at->Is("a") || at->Is("area")) return at->href();
    at = at->parentElement();
  }
  return {};
}

}  // namespace vt
