#pragma once
// Pages and articles as documents to take away: a self-contained HTML file (pictures and style
// sheets inside it as data: addresses, so that it opens offline), or Markdown, Word (.docx) and
// EPUB written by pandoc. Pictures go with every format: inside the HTML, Word and EPUB files,
// and in a folder "<name>_files" beside a Markdown file.
//
// Every output is written to a temporary name and renamed when complete, so a failure leaves no
// half-written file; an existing file is replaced only when the options allow it. UI thread:
// fetching pictures lets the message loop run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dom/document.h"
#include "publishing/ArticleCompiler.h"

namespace vt {

class TmyDOM;
struct Tnode;

enum class DocumentFormat { kHtml, kMarkdown, kDocx, kEpub };

// "html", "md", "docx", "epub" (any case); nullopt for anything else.
std::optional<DocumentFormat> DocumentFormatNamed(std::string_view name);
// The file extension without the dot: "html", "md", "docx", "epub".
std::string DocumentFormatExtension(DocumentFormat format);

struct DocumentExportOptions {
  std::string title;               // the document's title ("" keeps the page's own)
  bool table_of_contents = false;  // pandoc formats: a contents list at the start
  bool replace = false;            // an existing target may be replaced
};

struct DocumentExportReport {
  int pictures = 0;  // pictures taken along
  int missing = 0;   // pictures that could not be had (their alternative text stands instead)
};

// The program that converts documents: $VELLUMTRACE_PANDOC, else "pandoc" on the PATH.
std::string PandocProgram();
// The message shown when pandoc cannot be run.
std::string PandocMissingMessage(const std::string& program);

// Makes `document` self-contained in place: each picture becomes a data: address, each style
// sheet link a STYLE element with the sheet, scripts that load from an address, BASE, srcset
// and picture sources are removed, and links are made absolute (fragment links stay).
DocumentExportReport InlineResources(dom::Document& document);

// Writes `document` to `target` in `format`. Throws TargetExists (publishing/ExportFile.h) when
// the target (or, for Markdown, its picture folder) exists and may not be replaced, and
// std::runtime_error when pandoc is missing or fails (PandocMissingMessage, or pandoc's own
// message) or a file cannot be written.
DocumentExportReport ExportDocument(dom::Document& document, DocumentFormat format,
                                    const std::filesystem::path& target,
                                    const DocumentExportOptions& options);

// The page of an article for the pandoc formats: each snippet's name as a heading of its depth
// (level 1 for the first snippet), its source address beneath, then the body of its page.
std::string ArticleDocumentHtml(const std::vector<ArticleSection>& sections,
                                const std::string& title);

// The snippet `snippet_id` with its branch of `tree`, as Compile to Article orders it, written
// to `target`: HTML as the compiled article in the page template (with its table of contents
// when asked), the other formats from ArticleDocumentHtml. Pictures of the snippets are pointed
// at the current cache folder first, as when a snippet is shown. Throws as ExportDocument, and
// std::runtime_error when no snippet has that ID.
DocumentExportReport ExportArticle(TmyDOM& session, widgets::TreeList& tree,
                                   std::int32_t snippet_id, DocumentFormat format,
                                   const std::filesystem::path& target,
                                   DocumentExportOptions options);

// The filter view of an entry of the session's page (the element, or all images, tables or
// links of a frame) in the page template, based at the page's address, written to `target`.
DocumentExportReport ExportEntryDocument(TmyDOM& session, const Tnode& entry, DocumentFormat format,
                                         const std::filesystem::path& target,
                                         const DocumentExportOptions& options);

// A page parsed into a document of its own at `url` (UTF-8 text).
std::shared_ptr<dom::Document> ParsePage(std::string_view html, const std::string& url);

}  // namespace vt
