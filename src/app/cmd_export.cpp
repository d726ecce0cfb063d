// vellumtrace export PAGE ID --format ...: an entry of a page (numbered as `filter` numbers them)
// as CSV or tab-separated text (a table), a link list, or a document (HTML with everything inside,
// Markdown, Word, EPUB). vellumtrace export-snippets ID --format ...: a snippet with its branch,
// ordered as Compile to Article orders it, as a document.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "config/myRegistry.h"
#include "dissected_page.h"
#include "platform/widgets/dbtreelist.h"
#include "publishing/DocumentExport.h"
#include "publishing/EntryExport.h"
#include "publishing/ExportFile.h"
#include "storage/datamodule.h"

namespace vt::app {
namespace {

// Printed whenever the arguments cannot be used; the formats it names are the ones `Export` checks
// against `kFormats`.
constexpr const char* kExportUsage =
    "Usage: vellumtrace export PAGE ID --format csv|tsv|links|html|md|docx|epub [--out FILE]\n"
    "                          [--force] [--repeat-spans]\n";
constexpr const char* kSnippetsUsage =
    "Usage: vellumtrace export-snippets ID --format html|md|docx|epub [--out FILE] [--force]\n"
    "                                   [--toc]\n";

// Shared by both commands. `positional` takes every argument that does not start with '-', in
// order, so PAGE and ID (or the snippet ID) are told apart only by their position. `repeat_spans`
// is set only by `export` and `toc` only by `export-snippets`.
struct Arguments {
  std::vector<std::string> positional;
  std::string format, out;
  bool force = false, repeat_spans = false, toc = false;
};

// False (and the usage printed) when an argument is not understood.
bool ParseArguments(const std::string& command, const std::vector<std::string>& args,
                    const char* usage, Arguments& parsed) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A later `--format` or `--out` replaces an earlier one. Given as the last argument, with
    // nothing after it, either flag falls through to the dash branch below and is refused as
    // unexpected.
    if ((a == "--format" || a == "--out") && i + 1 < args.size()) {
      (a == "--format" ? parsed.format : parsed.out) = args[++i];
    } else if (a == "--force") {
      parsed.force = true;
    } else if (a == "--repeat-spans" && command == "export") {
      parsed.repeat_spans = true;
    } else if (a == "--toc" && command == "export-snippets") {
      parsed.toc = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "vellumtrace %s: unexpected argument '%s'.\n%s", command.c_str(),
                   a.c_str(), usage);
      return false;
    } else {
      parsed.positional.push_back(a);
    }
  }
  return true;
}

// Documents whose pictures go beside them or which are binary need a file to go to.
bool NeedsFile(DocumentFormat format) {
  // Only HTML may go to stdout; every other document format is sent to a file.
  return format != DocumentFormat::kHtml;
}

// Runs `write` into `target`, or into a temporary file copied to stdout when there is none.
int WriteOut(const std::string& command, const std::string& target, bool force,
             const std::function<void(const std::filesystem::path&, bool)>& write) {
  // With `--out`, `write` goes straight to the target and honours `force`. Without it, `write`
  // fills `out` in a fresh folder made by mkdtemp, which is then streamed to stdout.
  try {
    if (!target.empty()) {
      write(target, force);
      return kExitOk;
    }
    char folder_template[] = "/tmp/vellumtrace-export-XXXXXX";
    if (!::mkdtemp(folder_template)) throw std::runtime_error("cannot make a temporary folder");
    const std::filesystem::path folder = folder_template;
    // Removes the temporary folder on every way out, a throw included, together with anything
    // `write` put beside `out`. The error_code keeps the destructor from throwing.
    struct Cleanup {
      std::filesystem::path path;
      ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
    } cleanup{folder};
    // Replacing is never needed here because the folder was just made and is empty.
    write(folder / "out", false);
    std::ifstream in(folder / "out", std::ios::binary);
    std::cout << in.rdbuf();
    std::cout.flush();
    return kExitOk;
  } catch (const TargetExists& e) {
    std::fprintf(stderr, "vellumtrace %s: %s; give --force to replace it\n", command.c_str(),
                 e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumtrace %s: %s\n", command.c_str(), e.what());
  }
  return kExitFailure;
}

int Export(const std::vector<std::string>& args) {
  Arguments a;
  if (!ParseArguments("export", args, kExportUsage, a)) return kExitUsage;
  static const std::vector<std::string> kFormats = {"csv", "tsv",  "links", "html",
                                                    "md",  "docx", "epub"};
  // Exactly two positionals, PAGE then ID, and a format from the seven listed.
  if (a.positional.size() != 2 ||
      std::find(kFormats.begin(), kFormats.end(), a.format) == kFormats.end()) {
    std::fprintf(stderr, "%s", kExportUsage);
    return kExitUsage;
  }
  int id = 0;
  if (!IsEntryPosition(a.positional[1], id)) {
    std::fprintf(stderr,
                 "vellumtrace export: ID must be an entry position, a whole number from 1 to "
                 "1999 ('%s' is not); `vellumtrace dissect PAGE --json` lists the positions.\n",
                 a.positional[1].c_str());
    return kExitUsage;
  }
  // Has no value for names that are not document formats; those formats go to the link or table
  // branches inside the writer below.
  const std::optional<DocumentFormat> document = DocumentFormatNamed(a.format);
  if (document && NeedsFile(*document) && a.out.empty()) {
    std::fprintf(stderr, "vellumtrace export: --format %s needs --out FILE\n", a.format.c_str());
    return kExitUsage;
  }
  std::unique_ptr<DissectedPage> loaded = DissectedPage::Load("export", a.positional[0]);
  if (!loaded) return kExitFailure;
  TmyDOM& session = loaded->Session();
  // The bound is checked before `Entry` is called. For example, ID 12 on a page with 10 entries
  // prints "has 10 entries, not 12".
  const Tnode* entry = id <= session.EntryCount ? session.Entry(id) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "vellumtrace export: the page has %d entries, not %d\n",
                 session.EntryCount, id);
    return kExitFailure;
  }
  // When the entry has a `Link`, `csv` writes the entry's links instead of a table.
  const bool links_group = entry->Link != 0;
  // `tsv` always needs a table. `csv` needs a table unless the entry is a links group, so `tsv` on
  // a links group is refused here.
  if ((a.format == "csv" || a.format == "tsv") && !TableOfEntry(session, *entry) &&
      !(a.format == "csv" && links_group)) {
    std::fprintf(stderr,
                 "vellumtrace export: entry %d is not a table, row, cell or link; csv and tsv "
                 "export tables (csv also links)\n",
                 id);
    return kExitFailure;
  }
  return WriteOut("export", a.out, a.force, [&](const std::filesystem::path& to, bool replace) {
    if (document) {
      DocumentExportOptions options;
      options.replace = replace;
      DocumentExportReport report = ExportEntryDocument(session, *entry, *document, to, options);
      // Missing pictures only give a warning; the export still counts as done.
      if (report.missing > 0) {
        std::fprintf(stderr, "vellumtrace export: %d pictures could not be had\n", report.missing);
      }
    } else if (a.format == "links" || (a.format == "csv" && links_group)) {
      // The last-but-one argument is true only for `links`, which tells the plain link list apart
      // from the CSV of links.
      ExportEntryLinks(session, *entry, to, a.format == "links", replace);
    } else {
      TableExportOptions options;
      options.separator = a.format == "tsv" ? '\t' : ',';
      // Controls what fills the cells a spanning cell covers: its text repeated, or left empty.
      options.span = a.repeat_spans ? SpanFill::kRepeat : SpanFill::kEmpty;
      ExportEntryTable(session, *entry, to, options, replace);
    }
  });
}

int ExportSnippets(const std::vector<std::string>& args) {
  Arguments a;
  if (!ParseArguments("export-snippets", args, kSnippetsUsage, a)) return kExitUsage;
  const std::optional<DocumentFormat> format = DocumentFormatNamed(a.format);
  long long id = 0;
  // Only 1 to 9 digits are accepted. At most 999,999,999 fits `stoll` and also the `int32_t` cast
  // below. The empty check is needed because `find_first_not_of` on "" returns npos.
  if (a.positional.size() != 1 || !format ||
      a.positional[0].find_first_not_of("0123456789") != std::string::npos ||
      a.positional[0].empty() || a.positional[0].size() > 9) {
    std::fprintf(stderr, "%s", kSnippetsUsage);
    return kExitUsage;
  }
  id = std::stoll(a.positional[0]);
  if (NeedsFile(*format) && a.out.empty()) {
    std::fprintf(stderr, "vellumtrace export-snippets: --format %s needs --out FILE\n",
                 a.format.c_str());
    return kExitUsage;
  }
  UseSettingsFolders();
  // Storage messages go to stderr; the status bar holds the text read back when the database fails
  // to open.
  SetStorageMessageBox([](const std::string& text, const std::string&) {
    std::fprintf(stderr, "vellumtrace export-snippets: %s\n", text.c_str());
  });
  widgets::StatusBar status_bar("sb1");
  TmyDOM session;
  session.StatusBar = &status_bar;
  TDataModule1 data_module;
  AttachDataModule(session, data_module);
  OpenDatabase(session, AppDir());
  // A missing or inactive SNIPPETS dataset means the database did not open, and panel 0 of the
  // status bar gives the reason.
  if (!session.SNIPPETS || !session.SNIPPETS->Active()) {
    std::fprintf(stderr, "vellumtrace export-snippets: the database in %s cannot be opened (%s)\n",
                 AppDir().c_str(), status_bar.PanelText(0).c_str());
    return kExitFailure;
  }
  // The tree as the Snippets tab shows it, which orders the article.
  widgets::DBTreeList tree("DBTL1");
  tree.SetKeyField("ID");
  tree.SetParentField("Parent_ID");
  tree.SetDisplayField("Name");
  tree.SetDataSource(session.SnippetSource);
  session.SnippetTree = &tree;
  DocumentExportOptions options;
  options.table_of_contents = a.toc;
  options.replace = a.force;
  const int result =
      WriteOut("export-snippets", a.out, a.force, [&](const std::filesystem::path& to, bool) {
        DocumentExportReport report =
            ExportArticle(session, tree, static_cast<std::int32_t>(id), *format, to, options);
        if (report.missing > 0) {
          std::fprintf(stderr, "vellumtrace export-snippets: %d pictures could not be had\n",
                       report.missing);
        }
      });
  // `tree` is declared after `session`, so it is destroyed first. Unhooking it here keeps
  // `session` and the data source from pointing at a tree that no longer exists.
  session.SnippetTree = nullptr;
  tree.SetDataSource(nullptr);
  return result;
}

}  // namespace

VT_REGISTER_COMMAND({"export", "export PAGE ID --format FORMAT [--out FILE]",
                     "writes entry ID of a page as csv, tsv, links, html, md, docx or epub", 46,
                     Export});
// Here ID is the snippet's database key, matched against the tree's "ID" field, not an entry
// position.
VT_REGISTER_COMMAND({"export-snippets", "export-snippets ID --format FORMAT [--out FILE]",
                     "writes a snippet and its branch as html, md, docx or epub", 47,
                     ExportSnippets});

}  // namespace vt::app
