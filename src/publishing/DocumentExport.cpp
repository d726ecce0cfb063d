/*
 * Writes a parsed page, a snippet article or an element view to a file as HTML, Markdown, Word or
 * EPUB. HTML is written directly after InlineResources turns pictures into data addresses,
 * stylesheets into style elements and relative links into absolute ones. The other formats go
 * through pandoc: ExportDocument strips scripts and styles, copies pictures into a private work
 * folder with TakePicturesAlong, runs pandoc there with RunPandoc, and only then moves the result
 * and, for Markdown, its picture folder next to the target. ExportArticle and ExportEntryDocument
 * build the page that ExportDocument receives.
 */
#include "publishing/DocumentExport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "core/myDOM.h"
#include "platform/browser/url.h"
#include "platform/dom/collection.h"
#include "platform/text/utf8.h"
#include "publishing/ExportFile.h"
#include "publishing/PageTemplate.h"
#include "publishing/ResourceFetch.h"

namespace vt {

namespace {

// Past this, RunPandoc kills the child and throws; the message text there repeats the five
// minutes, so both must change together.
constexpr auto kPandocTimeout = std::chrono::minutes(5);

void RemoveElement(const dom::ElementPtr& element) {
  if (dom::Node* parent = element->parent()) parent->RemoveChild(element.get());
}

std::vector<dom::ElementPtr> ElementsNamed(dom::Document& document, std::string_view name) {
  // A vector rather than the collection itself, so callers can remove elements while looping over
  // it.
  return document.tags(name).ToVector();
}

// A folder made for one export and removed with everything in it when the export ends.
class WorkFolder {
 public:
  // The folder is hidden and named after the target, e.g. target "out/notes.md" gives
  // "out/.notes.md.work-" plus six generated characters; making it beside the target keeps the
  // final moves within one file system.
  explicit WorkFolder(const std::filesystem::path& beside) {
    std::filesystem::path folder = beside.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + beside.filename().string() + ".work-XXXXXX")).string();
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer rather than
    // the string's own storage.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
      throw std::runtime_error("Cannot write into the folder \"" + folder.string() +
                               "\": " + std::strerror(errno));
    }
    path_ = name.data();
  }
  // Errors are swallowed so the destructor does not throw, also while an exception from the export
  // is unwinding.
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs pandoc in `folder` with `args`; its messages go to folder/pandoc.log.
void RunPandoc(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  // argv points into the strings of `all`, so `all` must outlive the execvp call below.
  const std::string program = PandocProgram();
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = (folder / "pandoc.log").string();

  // The close-on-exec pipe tells the parent whether pandoc started: a successful exec closes the
  // child's write end and the parent reads nothing, while a failing chdir or exec writes the errno
  // before the child exits.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error(std::string("Cannot start pandoc: ") + std::strerror(errno));
  }
  // Everything in this branch runs in the child; _exit ends it without running the parent's
  // destructors or exit handlers.
  if (pid == 0) {
    int error = 0;
    if (::chdir(folder.c_str()) != 0) error = errno;
    // The log is opened only after a successful chdir; standard input comes from /dev/null, so
    // pandoc cannot wait on a terminal.
    const int out = error ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    if (!error) {
      ::execvp(argv[0], argv.data());
      error = errno;
    }
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  // This read blocks until the child has either exec'd or exited; only a full int counts as a
  // reported error.
  const bool exec_failed =
      ::read(report[0], &exec_error, sizeof exec_error) == static_cast<ssize_t>(sizeof exec_error);
  ::close(report[0]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPandocTimeout;
  // Polled every 10 ms instead of a blocking wait so the deadline can be checked; a killed child
  // is still reaped before the exception.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      throw std::runtime_error("pandoc did not finish within 5 minutes");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checked after the child is reaped, so no zombie remains when the missing-program message is
  // thrown.
  if (exec_failed) throw std::runtime_error(PandocMissingMessage(program));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string message;
  std::ifstream in(log);
  // Non-empty log lines are joined with spaces until the message reaches 400 characters; the check
  // comes before appending, so the last line can carry it past that, e.g. 390 characters plus a
  // 50-character line give 441.
  for (std::string line; std::getline(in, line) && message.size() < 400;) {
    if (!line.empty()) message += (message.empty() ? "" : " ") + line;
  }
  if (message.empty()) {
    // An empty log falls back to the exit status or the ending signal, e.g. "exit status 64".
    message = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "it was ended by signal " + std::to_string(WTERMSIG(status));
  }
  throw std::runtime_error("pandoc failed: " + message);
}

// The pictures of `document` written into folder/media_dir as img-N.ext and pointed at there;
// pictures that cannot be had give way to their alternative text.
DocumentExportReport TakePicturesAlong(dom::Document& document, const std::filesystem::path& folder,
                                       const std::string& media_dir) {
  DocumentExportReport report;
  // Shared per address: an image used twice is fetched once and both elements point at one file; a
  // failed address maps to "" and is not fetched again.
  std::map<std::string, std::string> file_of;  // address -> file
  for (const dom::ElementPtr& img : document.images().ToVector()) {
    const std::string url = img->href();
    auto known = file_of.find(url);
    if (known == file_of.end()) {
      FetchedResource picture = FetchResource(url);
      std::string file;
      // A picture counts only when its bytes are recognised as an image type; a fetched page that
      // is not a picture is treated as missing.
      const std::string type = picture.ok ? SniffImageType(picture.bytes) : std::string();
      if (!type.empty()) {
        // The number comes from the count of addresses seen so far, failed ones included, so after
        // one failed picture the first saved one is img-2.
        file = media_dir + "/img-" + std::to_string(file_of.size() + 1) + "." +
               ExtensionOfMediaType(type);
        std::filesystem::create_directories(folder / media_dir);
        std::ofstream out(folder / file, std::ios::binary);
        out.write(picture.bytes.data(), static_cast<std::streamsize>(picture.bytes.size()));
        if (!out.flush()) throw std::runtime_error("Cannot write " + (folder / file).string());
      }
      known = file_of.emplace(url, file).first;
    }
    if (known->second.empty()) {
      ++report.missing;
      const std::string alt = img->getAttribute("alt");
      // A missing picture is replaced by its alt text, or just dropped when it has none.
      if (dom::Node* parent = img->parent()) {
        if (!alt.empty()) parent->InsertBefore(dom::Node::MakeText(alt), img.get());
        parent->RemoveChild(img.get());
      }
      continue;
    }
    ++report.pictures;
    const std::string alt = img->getAttribute("alt");
    const std::string title = img->getAttribute("title");
    while (!img->attributes().empty()) img->removeAttribute(img->attributes().front().name);
    img->setAttribute("src", known->second);
    if (!alt.empty()) img->setAttribute("alt", alt);
    if (!title.empty()) img->setAttribute("title", title);
  }
  return report;
}

// Whether `folder` holds only what an export puts into a picture folder: files img-N.ext.
bool IsPictureFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // symlink_status means a symbolic link named like the folder is not taken for one.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return false;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // A name passes when it starts with "img-" and its first non-digit after that prefix is its
    // first dot, e.g. "img-12.png" passes while "img-a.png" and "notes.txt" fail; any entry that
    // is not a regular file fails.
    if (!entry.is_regular_file(ec) || name.rfind("img-", 0) != 0 ||
        name.find_first_not_of("0123456789", 4) != name.find('.')) {
      return false;
    }
  }
  // An empty folder passes; an error while listing makes it fail.
  return !ec;
}

void CheckTargetFree(const std::filesystem::path& target, bool replace) {
  std::error_code ec;
  // symlink_status makes even a dangling link count as taken; with replace set nothing is checked.
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    throw TargetExists(target);
  }
}

}  // namespace

std::optional<DocumentFormat> DocumentFormatNamed(std::string_view name) {
  // Compared in lower case against the extensions, so "MD" gives kMarkdown while "markdown" gives
  // none.
  const std::string n = text::AsciiLower(name);
  for (DocumentFormat format : {DocumentFormat::kHtml, DocumentFormat::kMarkdown,
                                DocumentFormat::kDocx, DocumentFormat::kEpub}) {
    if (n == DocumentFormatExtension(format)) return format;
  }
  return std::nullopt;
}

std::string DocumentFormatExtension(DocumentFormat format) {
  switch (format) {
    case DocumentFormat::kHtml:
      return "html";
    case DocumentFormat::kMarkdown:
      return "md";
    case DocumentFormat::kDocx:
      return "docx";
    case DocumentFormat::kEpub:
      return "epub";
  }
  // Reached only for a value outside the four enumerators.
  return "html";
}

std::string PandocProgram() {
  const char* chosen = std::getenv("VELLUMTRACE_PANDOC");
  // An unset or empty VELLUMTRACE_PANDOC gives "pandoc", which execvp then looks up on PATH.
  return chosen && *chosen ? chosen : "pandoc";
}

std::string PandocMissingMessage(const std::string& program) {
  return "Markdown, Word and EPUB exports need pandoc, which could not be run (" + program +
         "). Install the Debian package pandoc (sudo apt-get install pandoc).";
}

std::shared_ptr<dom::Document> ParsePage(std::string_view html, const std::string& url) {
  auto document = dom::Document::Create(url);
  document->LoadSource(html);
  return document;
}

DocumentExportReport InlineResources(dom::Document& document) {
  DocumentExportReport report;
  std::map<std::string, std::string> inlined;  // address -> data: address ("" when failed)
  for (const dom::ElementPtr& img : document.images().ToVector()) {
    // srcset goes so that only the rewritten src decides which picture is shown.
    img->removeAttribute("srcset");
    const std::string url = img->href();
    // Pictures already held in data addresses are counted without a fetch.
    if (browser::SchemeOf(url) == "data") {
      ++report.pictures;
      continue;
    }
    auto known = inlined.find(url);
    if (known == inlined.end()) {
      FetchedResource picture = FetchResource(url);
      const std::string type = picture.ok ? SniffImageType(picture.bytes) : std::string();
      known =
          inlined.emplace(url, type.empty() ? std::string() : DataUrl(type, picture.bytes)).first;
    }
    if (known->second.empty()) {
      ++report.missing;
      // A picture that cannot be had loses its src rather than keep pointing at its outside
      // address.
      img->removeAttribute("src");
    } else {
      ++report.pictures;
      img->setAttribute("src", known->second);
    }
  }
  for (const dom::ElementPtr& source : ElementsNamed(document, "source")) RemoveElement(source);
  // Links stand absolute, so that they lead where they led once the base is gone.
  for (const dom::ElementPtr& link : document.links().ToVector()) {
    const std::string raw = link->getAttribute("href");
    // Empty, fragment-only and javascript: links keep their text as written.
    if (raw.empty() || raw[0] == '#' || browser::SchemeOf(raw) == "javascript") continue;
    link->setHref(link->href());
  }
  for (const dom::ElementPtr& link : ElementsNamed(document, "link")) {
    const std::string rel = text::AsciiLower(link->getAttribute("rel"));
    if (rel.find("stylesheet") == std::string::npos) {
      // Link elements that are not stylesheets are dropped when they point somewhere; those
      // without an href stay.
      if (!link->getAttribute("href").empty()) RemoveElement(link);
      continue;
    }
    FetchedResource sheet = FetchResource(link->href());
    // A stylesheet that cannot be fetched is dropped with its link and not replaced.
    if (sheet.ok && link->parent()) {
      dom::ElementPtr style = dom::Element::Create("style");
      style->AppendChild(dom::Node::MakeText(sheet.bytes));
      link->parent()->InsertBefore(style, link.get());
    }
    RemoveElement(link);
  }
  for (const dom::ElementPtr& script : ElementsNamed(document, "script")) {
    // Inline scripts stay; only those loading a file are removed.
    if (script->hasAttribute("src")) RemoveElement(script);
  }
  // Base elements go only after the links and pictures above have been rewritten from their
  // resolved addresses.
  for (const dom::ElementPtr& base : ElementsNamed(document, "base")) RemoveElement(base);
  return report;
}

DocumentExportReport ExportDocument(dom::Document& document, DocumentFormat format,
                                    const std::filesystem::path& target,
                                    const DocumentExportOptions& options) {
  // Checked first, before the document is changed or anything is written.
  CheckTargetFree(target, options.replace);
  if (!options.title.empty()) document.setTitle(options.title);
  if (format == DocumentFormat::kHtml) {
    DocumentExportReport report = InlineResources(document);
    ExportFile file(target);
    file.Stream() << document.Save(false);
    file.Commit(options.replace);
    return report;
  }
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string stem = target.stem().string();
  const bool markdown = format == DocumentFormat::kMarkdown;
  // Markdown keeps its pictures in a folder beside the file, e.g. "notes.md" gets "notes_files";
  // Word and EPUB embed them, so "media" exists only inside the work folder.
  const std::string media_dir = markdown ? stem + "_files" : "media";
  // The picture folder of an earlier export of the same name may go with the file it served;
  // any other folder of that name stays.
  const bool replace_pictures = markdown && options.replace && IsPictureFolder(folder / media_dir);
  // Without replace, or when the existing folder holds anything but exported pictures, a folder of
  // that name stops the export.
  if (markdown && !replace_pictures) CheckTargetFree(folder / media_dir, false);

  WorkFolder work(target);
  // Removed from the caller's document itself, so the document stays changed even if the export
  // fails later.
  for (const char* name : {"script", "style", "link", "base", "meta", "source"}) {
    for (const dom::ElementPtr& e : ElementsNamed(document, name)) RemoveElement(e);
  }
  DocumentExportReport report = TakePicturesAlong(document, work.Path(), media_dir);
  {
    std::ofstream page(work.Path() / "page.html", std::ios::binary);
    page << document.Save(false);
    if (!page.flush()) throw std::runtime_error("Cannot write into " + work.Path().string());
  }
  const std::string out_name = "out." + DocumentFormatExtension(format);
  // --resource-path=. lets pandoc find the picture folder from the work folder it runs in; every
  // path is relative to it.
  std::vector<std::string> args = {
      "--from=html",
      std::string("--to=") + (markdown                          ? "gfm"
                              : format == DocumentFormat::kDocx ? "docx"
                                                                : "epub3"),
      "--standalone", "--resource-path=.", "--output=" + out_name};
  if (options.table_of_contents) args.push_back("--toc");
  const std::string title = document.title();
  if (!title.empty()) args.push_back("--metadata=title:" + title);
  args.push_back("page.html");
  RunPandoc(work.Path(), args);

  // The old picture folder goes only after pandoc succeeded, and also when the new export has no
  // pictures.
  if (replace_pictures) std::filesystem::remove_all(folder / media_dir);
  // With no pictures no folder was made, so nothing is moved.
  if (markdown && report.pictures > 0) {
    MoveIntoPlace(work.Path() / media_dir, folder / media_dir, false);
  }
  // If the document cannot be moved into place, the pictures just moved are removed again; the
  // work folder goes in any case when `work` is destroyed.
  try {
    MoveIntoPlace(work.Path() / out_name, target, options.replace);
  } catch (...) {
    if (markdown && report.pictures > 0) {
      std::error_code ec;
      std::filesystem::remove_all(folder / media_dir, ec);
    }
    throw;
  }
  return report;
}

std::string ArticleDocumentHtml(const std::vector<ArticleSection>& sections,
                                const std::string& title) {
  std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                    EscapeHtmlText(title) + "</title></head><body>";
  for (const ArticleSection& s : sections) {
    // Depth picks the heading level, capped at h6: depth 0 gives h1, depth 2 gives h3, depth 7
    // gives h6.
    const std::string level = std::to_string(std::min(s.depth + 1, 6));
    out += "<section id=\"snippet-" + std::to_string(s.id) + "\"><h" + level + ">" +
           EscapeHtmlText(s.name) + "</h" + level + ">";
    if (!s.source_url.empty()) {
      out += "<p><a href=\"" + browser::HtmlEscape(s.source_url) + "\">" +
             EscapeHtmlText(s.source_url) + "</a></p>";
    }
    // The snippet's page, its addresses made absolute against the page it came from.
    auto page = ParsePage(s.markup, s.source_url.empty() ? "about:blank" : s.source_url);
    for (const dom::ElementPtr& img : page->images().ToVector()) {
      // Pictures without a src are left alone; the others get their address resolved against the
      // snippet's page.
      if (!img->getAttribute("src").empty()) img->setAttribute("src", img->href());
    }
    for (const dom::ElementPtr& link : page->links().ToVector()) {
      const std::string raw = link->getAttribute("href");
      if (!raw.empty() && raw[0] != '#') link->setHref(link->href());
    }
    // Only the body's content is kept, so each snippet's own head does not enter the article.
    if (dom::ElementPtr body = page->body()) out += body->innerHTML();
    out += "</section>";
  }
  out += "</body></html>";
  return out;
}

DocumentExportReport ExportArticle(TmyDOM& session, widgets::TreeList& tree,
                                   std::int32_t snippet_id, DocumentFormat format,
                                   const std::filesystem::path& target,
                                   DocumentExportOptions options) {
  const std::vector<ArticleSection> sections = ArticleSections(session, tree, snippet_id);
  // Unlike CompileSnippets, an unknown ID is an error here rather than an empty result.
  if (sections.empty()) {
    throw std::runtime_error("There is no snippet with the ID " + std::to_string(snippet_id));
  }
  // The default title is the start snippet's name, the first section.
  if (options.title.empty()) options.title = sections.front().name;
  std::string page;
  if (format == DocumentFormat::kHtml) {
    ArticleOptions article;
    article.table_of_contents = options.table_of_contents;
    // HTML reuses CompileSnippets, which reads the sections again and sets the status text; the
    // other formats get plain sections with headings.
    page = WrapInPageTemplate(&session, CompileSnippets(session, tree, snippet_id, article),
                              options.title, "");
  } else {
    page = ArticleDocumentHtml(sections, options.title);
  }
  auto document = ParsePage(page, "about:blank");
  session.GrabImage(document);
  return ExportDocument(*document, format, target, options);
}

DocumentExportReport ExportEntryDocument(TmyDOM& session, const Tnode& entry, DocumentFormat format,
                                         const std::filesystem::path& target,
                                         const DocumentExportOptions& options) {
  // A Frame below 1 means the top document; otherwise frames count from 1, so Frame 2 takes the
  // frame at index 1.
  DocumentRef source =
      entry.Frame < 1
          ? session.Document
          : TmyDOM::DocumentOfBrowser(TmyDOM::GetFrameBrowser(session.Document, entry.Frame - 1));
  const std::string base = source ? source->URL() : std::string();
  const TmyDOM::ElementPage view = session.BuildElementPage(entry);
  auto document = ParsePage(WrapInPageTemplate(&session, view.html, view.title, base),
                            base.empty() ? "about:blank" : base);
  return ExportDocument(*document, format, target, options);
}

}  // namespace vt
