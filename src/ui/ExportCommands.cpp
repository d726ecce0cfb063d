/*
 * Each command reads the filter entry selected in the session, or a snippet node, and copies it
 * before a dialog opens. It then asks for a file through AskFile, which also saves the chosen
 * folder. The work runs inside Run, which shows the hourglass and turns an exception into a status
 * text and an error box. A command reports success in the status bar only when Run returns true.
 * AddFilterExportItems creates named menu items, and EnableFilterExportItems finds them by the
 * same names.
 */
#include "ui/ExportCommands.h"

#include <cctype>
#include <filesystem>

#include "platform/msgloop/message_loop.h"
#include "platform/widgets/commondialogs.h"
#include "platform/widgets/cursor.h"
#include "publishing/DocumentExport.h"
#include "publishing/EntryExport.h"
#include "publishing/ExportFile.h"
#include "publishing/ExportSettings.h"
#include "publishing/ImageSaver.h"
#include "publishing/MailClipboard.h"
#include "publishing/PageTemplate.h"
#include "ui/ExportDialog.h"

namespace vt {

namespace {

constexpr const char* kExportCaption = "Export";

const Tnode* SelectedEntry(TmyDOM& session) {
  // A SelectedIndex of -1 or less means no entry. Otherwise the entry table is read one place
  // further on, so index 0 reads Entry(1).
  return session.SelectedIndex >= 0 ? session.Entry(session.SelectedIndex + 1) : nullptr;
}

void ShowError(const std::string& text) {
  widgets::MessageBox(text, "Vellumtrace Error", widgets::MessageIcon::Error,
                      widgets::MessageButtons::Ok);
}

// A file name made of letters, digits, blanks, '-', '_' and '.' from `text`; `fallback` when
// nothing is left.
std::string CleanFileName(const std::string& text, const std::string& fallback) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are kept as well, so UTF-8 letters stay. Any other character becomes
    // one blank, and none at the start. Kept blanks are not merged, so "Notes: a/b?" gives "Notes
    // a b" after trimming.
    if (std::isalnum(u) || c == '-' || c == '_' || c == ' ' || c == '.' || u >= 0x80) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
    // The loop stops once 60 bytes are collected.
    if (out.size() >= 60) break;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(0, 1);
  return out.empty() ? fallback : out;
}

// Asks for the file; false when the user cancelled. The folder is remembered for next time.
bool AskFile(TfrmExport& dialog, TmyRegistry& registry, const std::string& name) {
  // The suggested path is the remembered export folder joined with the proposed name.
  dialog.SetPath(ExportFolderFromSettings(registry) + name);
  if (!dialog.Execute()) return false;
  try {
    // A failure to store the folder is ignored, and the export goes on.
    registry.WriteString(settings::ExportFolder,
                         std::filesystem::path(dialog.Path()).parent_path().string());
  } catch (const std::exception&) {
    // Only the proposal of the next export is lost.
  }
  return true;
}

// Runs an export, showing its failure; answers whether it succeeded.
template <class Work>
bool Run(TmyDOM& session, Work work) {
  // The busy cursor lasts only while the work runs. Any std::exception becomes an "Export failed"
  // status text and a message box with its text.
  try {
    widgets::HourGlass busy;
    work();
    return true;
  } catch (const std::exception& e) {
    session.SetStatusText("Export failed");
    ShowError(e.what());
    return false;
  }
}

}  // namespace

EntryExports ExportsOfSelection(TmyDOM& session) {
  EntryExports out;
  if (const Tnode* entry = SelectedEntry(session)) {
    // A table needs a positive Table number; links and images need non-zero fields.
    out.table = entry->Table > 0;
    out.links = entry->Link != 0;
    out.images = entry->Image != 0;
  }
  return out;
}

void ExportTableCommand(TmyDOM& session, TmyRegistry& registry) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry || entry->Table <= 0) return;
  // The entry as it is now: a parse while the dialog is open refills the element table.
  const Tnode descriptor = *entry;
  TfrmExport dialog("Export Table as CSV");
  dialog.SetKinds({{"CSV (comma-separated)", "csv"}, {"Tab-separated text", "tsv"}});
  dialog.SetOption("Repeat the text of cells spanning several columns or rows",
                   ReadFlag(registry, settings::ExportSpanRepeat));
  // The file name is proposed from the table number: Table 3 suggests "table-3.csv".
  if (!AskFile(dialog, registry, "table-" + std::to_string(descriptor.Table) + ".csv")) return;
  TableExportOptions options;
  // Kind index 1 is tab-separated; any other index gives commas. The span choice is saved as soon
  // as the file is picked, whether or not the export then succeeds.
  options.separator = dialog.KindIndex() == 1 ? '\t' : ',';
  options.span = dialog.OptionChecked() ? SpanFill::kRepeat : SpanFill::kEmpty;
  registry.WriteBoolean(settings::ExportSpanRepeat, dialog.OptionChecked());
  std::size_t rows = 0;
  if (Run(session, [&] {
        rows = ExportEntryTable(session, descriptor, dialog.Path(), options, dialog.Replace());
      })) {
    // The row count is set inside the work and reported only when Run succeeded.
    session.SetStatusText("Exported " + std::to_string(rows) + " rows to " + dialog.Path());
  }
}

void CopyTableCommand(TmyDOM& session) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry || entry->Table <= 0) return;
  ElementRef table = TableOfEntry(session, *entry);
  if (!table) return;
  TableExportOptions options;
  options.separator = '\t';
  const std::string text = TableAsText(*table, options);
  // The descriptor copies only Frame and Table from the entry and leaves the other fields zero, so
  // GetObjectHTML is given the whole table.
  Tnode whole{};
  whole.Frame = entry->Frame;
  whole.Table = entry->Table;
  const std::string html = session.GetObjectHTML(DocumentOfEntry(session, whole), &whole);
  // The base address comes from WorkDocument and the title from Document; each is empty when its
  // document is missing.
  const std::string base = session.WorkDocument ? session.WorkDocument->URL() : std::string();
  const std::string title = session.Document ? session.Document->title() : std::string();
  CopyHtmlToClipboard(text, WrapInPageTemplate(&session, html, title, base));
  session.SetStatusText("Table copied to clipboard");
}

void ExportLinksCommand(TmyDOM& session, TmyRegistry& registry) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry || entry->Link == 0) return;
  const Tnode descriptor = *entry;
  TfrmExport dialog("Export Links");
  dialog.SetKinds({{"CSV (text and address)", "csv"}, {"Plain list of addresses", "txt"}});
  if (!AskFile(dialog, registry, "links.csv")) return;
  std::size_t count = 0;
  if (Run(session, [&] {
        // Kind index 1 passes true, which writes the plain list of addresses.
        count = ExportEntryLinks(session, descriptor, dialog.Path(), dialog.KindIndex() == 1,
                                 dialog.Replace());
      })) {
    session.SetStatusText("Exported " + std::to_string(count) + " links to " + dialog.Path());
  }
}

void SaveImagesCommand(TmyDOM& session, TmyRegistry& registry) {
  const Tnode* entry = SelectedEntry(session);
  if (!entry || entry->Image == 0) return;
  // The image addresses are collected before the folder dialog opens.
  const std::vector<std::string> urls = ImageAddresses(ImagesOfEntry(session, *entry));
  widgets::FolderDialog dialog("FolderDialog1");
  dialog.SetTitle("Save Images into");
  dialog.SetFolder(ExportFolderFromSettings(registry));
  if (!dialog.Execute()) return;
  const std::filesystem::path folder = dialog.Folder();
  try {
    registry.WriteString(settings::ExportFolder, folder.string());
  } catch (const std::exception&) {
    // Only the proposal of the next export is lost.
  }
  ImageSaveReport report;
  if (!Run(session, [&] {
        report = SaveImages(urls, folder, [&](std::size_t done, std::size_t total) {
          session.SetStatusText("Saving images... (" + std::to_string(done) + " of " +
                                std::to_string(total) + ")");
          // Messages run after each image, so the progress text is painted.
          msgloop::ProcessMessages();
        });
      })) {
    // When the save fails, Run has already shown the error, and no summary follows.
    return;
  }
  const std::string summary = ImageSaveSummary(report, folder);
  session.SetStatusText(summary);
  std::string text = summary + ".";
  // At most 10 failures are listed, with "..." after them when there are more: 12 failures give 10
  // lines and "...".
  for (std::size_t i = 0; i < report.failures.size() && i < 10; ++i) {
    text += (i == 0 ? "\n\nFailed:\n" : "\n") + report.failures[i];
  }
  if (report.failures.size() > 10) text += "\n...";
  widgets::MessageBox(
      text, "Save Images",
      report.Failed() ? widgets::MessageIcon::Warning : widgets::MessageIcon::Information,
      widgets::MessageButtons::Ok);
}

void ExportSnippetsCommand(TmyDOM& session, TmyRegistry& registry, widgets::TreeList& tree,
                           std::int32_t snippet_id) {
  // The node is found by its hidden ID column, column 1, whose text is the snippet id.
  widgets::TreeNode node = tree.FindByText(1, std::to_string(snippet_id));
  if (!node) return;
  TfrmExport dialog("Export Snippets");
  dialog.SetKinds({{"Web page, self-contained (.html)", "html"},
                   {"Markdown (.md)", "md"},
                   {"Word document (.docx)", "docx"},
                   {"EPUB e-book (.epub)", "epub"}});
  dialog.SetOption("Table of contents (also in Compile to Article)",
                   ReadFlag(registry, settings::ArticleTOC));
  // The name is proposed from the node's Name column, cleaned, with "snippets" as the fallback.
  if (!AskFile(dialog, registry, CleanFileName(node.Text(0), "snippets") + ".html")) return;
  registry.WriteBoolean(settings::ArticleTOC, dialog.OptionChecked());
  // This order matches the order of the kinds set above. KindIndex() & 3 keeps the index inside
  // these four formats.
  static const DocumentFormat kFormats[] = {DocumentFormat::kHtml, DocumentFormat::kMarkdown,
                                            DocumentFormat::kDocx, DocumentFormat::kEpub};
  DocumentExportOptions options;
  options.table_of_contents = dialog.OptionChecked();
  options.replace = dialog.Replace();
  DocumentExportReport report;
  if (Run(session, [&] {
        report = ExportArticle(session, tree, snippet_id, kFormats[dialog.KindIndex() & 3],
                               dialog.Path(), options);
      })) {
    std::string status = "Exported to " + dialog.Path();
    if (report.missing > 0) {
      // The count of pictures that could not be fetched is added to the status text.
      status += " (" + std::to_string(report.missing) + " pictures could not be had)";
    }
    session.SetStatusText(status);
  }
}

void AddFilterExportItems(widgets::MenuItem& menu, TmyDOM& session, TmyRegistry& registry) {
  // The handlers hold these pointers after this call returns, so session and registry must live as
  // long as the menu does.
  TmyDOM* s = &session;
  TmyRegistry* r = &registry;
  menu.Add("Copy Table", 0, "CopyTable")->OnClick = [s](widgets::Control&) {
    CopyTableCommand(*s);
  };
  widgets::MenuItem* exports = menu.Add(kExportCaption, 0, "ExportMenu");
  exports->Add("Table as CSV…", 0, "ExportTableCsv")->OnClick = [s, r](widgets::Control&) {
    ExportTableCommand(*s, *r);
  };
  exports->Add("Links…", 0, "ExportLinks")->OnClick = [s, r](widgets::Control&) {
    ExportLinksCommand(*s, *r);
  };
  menu.Add("Save Images…", 0, "SaveImages")->OnClick = [s, r](widgets::Control&) {
    SaveImagesCommand(*s, *r);
  };
}

void EnableFilterExportItems(widgets::MenuItem& menu, TmyDOM& session) {
  // These names must match the ones given in AddFilterExportItems; a name that is not found is
  // skipped.
  const EntryExports can = ExportsOfSelection(session);
  auto enable = [&menu](const char* name, bool on) {
    if (widgets::MenuItem* item = menu.FindByName(name)) item->SetEnabled(on);
  };
  enable("CopyTable", can.table);
  enable("ExportTableCsv", can.table);
  enable("ExportLinks", can.links);
  // The Export submenu is enabled when either of its two items can act.
  enable("ExportMenu", can.table || can.links);
  enable("SaveImages", can.images);
}

}  // namespace vt
