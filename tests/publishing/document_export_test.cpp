/*
 * Tests article export to HTML and to pandoc formats, and the saving of page pictures. The fixture
 * gives a program session a snippets table and a snippet tree, writes a one-pixel picture that the
 * first snippet links by file URL, and exports the branch starting at Alpha into an output folder.
 * Output is checked by parsing it back: HTML with the program's page parser, other formats through
 * pandoc's JSON reading, whose element tree Collect and Stringify walk. Tests that need pandoc
 * skip when it is absent, and TearDown resets the variable that chooses the pandoc binary.
 */
#include "publishing/DocumentExport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "../search/test_program.h"
#include "config/myRegistry.h"
#include "platform/ado/table.h"
#include "platform/browser/url.h"
#include "platform/browser/url_cache.h"
#include "platform/widgets/treelist.h"
#include "publishing/ExportFile.h"
#include "publishing/ImageSaver.h"
#include "publishing/ResourceFetch.h"

namespace vt {
namespace {

// A 1 x 1 PNG.
const std::string kPng = [] {
  const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80, 0x84, 0xa9,
      0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The length comes from sizeof, so the zero bytes inside stay part of the string.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}();

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HavePandoc() {
  // Asks the shell for pandoc's version with all output discarded; exit status 0 means it can run.
  return std::system("pandoc --version > /dev/null 2>&1") == 0;
}

// Pandoc's reading of a file, as its JSON document.
nlohmann::json PandocRead(const std::filesystem::path& file, const std::string& from) {
  // Runs pandoc inside the file's folder so the file is named relatively. The single quotes keep
  // spaces in paths intact.
  const std::string command = "cd '" + file.parent_path().string() + "' && pandoc -f " + from +
                              " -t json '" + file.filename().string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  // No output, as when pandoc fails, gives a null JSON value, which callers test with is_null.
  return out.empty() ? nlohmann::json() : nlohmann::json::parse(out);
}

// Every element of type `type` anywhere in a pandoc JSON tree.
void Collect(const nlohmann::json& node, const std::string& type,
             std::vector<nlohmann::json>& found) {
  if (node.is_object()) {
    // A match is recorded and then searched further, so matches nested inside matches are found
    // too.
    if (node.contains("t") && node["t"] == type) found.push_back(node);
    for (const auto& [key, value] : node.items()) Collect(value, type, found);
  } else if (node.is_array()) {
    for (const auto& value : node) Collect(value, type, found);
  }
}

// The plain text of pandoc inlines.
std::string Stringify(const nlohmann::json& node) {
  std::string out;
  if (node.is_object() && node.contains("t")) {
    // Str carries text, Space and SoftBreak count as one space, and any other typed node gives the
    // text of its contents. For example, [Str "Hello", Space, Str "world"] gives "Hello world".
    if (node["t"] == "Str") return node["c"].get<std::string>();
    if (node["t"] == "Space" || node["t"] == "SoftBreak") return " ";
    if (node.contains("c")) return Stringify(node["c"]);
    return "";
  }
  if (node.is_array()) {
    for (const auto& value : node) out += Stringify(value);
  }
  return out;
}

// Alpha (with a picture and a heading of its own) > Bravo; Charlie after them.
class DocumentExportTest : public ::testing::Test {
 protected:
  // The picture is written before the snippet that links it, and the tree is attached to the
  // session so that export can read the branch.
  void SetUp() override {
    out_ = program_.Folder() / "out";
    std::filesystem::create_directories(out_);
    picture_ = program_.Folder() / "pictures" / "dot.png";
    std::filesystem::create_directories(picture_.parent_path());
    std::ofstream(picture_, std::ios::binary) << kPng;
    // The session points at this fixture's tree; TearDown clears the pointer before the tree is
    // destroyed.
    program_.Session().SnippetTree = &tree_;
    alpha_ = AddSnippet("Alpha notes",
                        "<html><head><title>t</title></head><body><h2>Inner heading</h2>"
                        "<p>Alpha body text</p><img alt=dot src=\"" +
                            browser::FileUrlFromPath(picture_.string()) + "\"></body></html>");
    bravo_ = AddSnippet("Bravo part", "<p>Bravo body text</p>");
    charlie_ = AddSnippet("Charlie", "<p>Charlie body text</p>");
    // Alpha is a root with Bravo as its child, and Charlie is a second root. Each node's value is
    // its snippet's ID.
    widgets::TreeNode alpha = tree_.Add("Alpha notes");
    alpha.SetValue(alpha_);
    alpha.AddChild("Bravo part").SetValue(bravo_);
    tree_.Add("Charlie").SetValue(charlie_);
  }
  void TearDown() override {
    program_.Session().SnippetTree = nullptr;
    ::unsetenv("VELLUMTRACE_PANDOC");
  }
  // Appends a snippets row and returns the ID the table holds for it after Post.
  int AddSnippet(const std::string& name, const std::string& markup) {
    ado::Table& snippets = *program_.Session().SNIPPETS;
    snippets.Insert();
    snippets.FieldByName("Name").SetValue(name);
    snippets.FieldByName("Snippet").SetValue(markup);
    snippets.Post();
    return snippets.FieldByName("ID").AsInteger();
  }
  DocumentExportReport Export(DocumentFormat format, const std::string& name,
                              DocumentExportOptions options = {}) {
    // Every export starts from Alpha, so Bravo is included and Charlie, outside the branch, is
    // not.
    return ExportArticle(program_.Session(), tree_, alpha_, format, out_ / name, options);
  }
  // Names in the output folder (temporary files included).
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TestProgram program_;
  widgets::TreeList tree_{"DBTL1"};
  std::filesystem::path out_, picture_;
  // The snippet IDs of the three rows, filled in by SetUp.
  int alpha_ = 0, bravo_ = 0, charlie_ = 0;
};

// With a stylesheet in the app folder, HTML export inlines it as one style element and embeds the
// picture as a data URL. It also leaves out link and base tags and writes no other file.
TEST_F(DocumentExportTest, SelfContainedHtmlCarriesItsPicturesAndStyleSheet) {
  std::ofstream(program_.AppDir() + "Vellumtrace.css") << "td.chead { color: white }";
  const std::string app_dir = AppDir();
  // AppDir is process-wide, so the old value is saved here and restored at the end.
  SetAppDir(program_.AppDir());
  DocumentExportOptions options;
  options.table_of_contents = true;
  const DocumentExportReport report = Export(DocumentFormat::kHtml, "article.html", options);
  EXPECT_EQ(report.pictures, 1);
  EXPECT_EQ(report.missing, 0);
  auto page = ParsePage(ReadAll(out_ / "article.html"), "about:blank");
  EXPECT_EQ(page->title(), "Alpha notes");
  auto images = page->images().ToVector();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->getAttribute("src"), DataUrl("image/png", kPng));
  EXPECT_EQ(page->tags("link").length(), 0);
  EXPECT_EQ(page->tags("base").length(), 0);
  ASSERT_EQ(page->tags("style").length(), 1);
  EXPECT_EQ(page->tags("style").item(0)->TextContent(), "td.chead { color: white }");
  const std::string text = page->body()->innerText();
  // The contents list, then the snippets of the branch in tree order, nothing after it.
  EXPECT_NE(text.find("Contents"), std::string::npos);
  EXPECT_LT(text.find("Alpha body text"), text.find("Bravo body text"));
  EXPECT_EQ(text.find("Charlie"), std::string::npos);
  // Each snippet gets an anchor whose id is "snippet-" followed by its ID.
  ASSERT_TRUE(page->getElementById("snippet-" + std::to_string(bravo_)));
  EXPECT_EQ(Listing(), std::vector<std::string>{"article.html"});
  SetAppDir(app_dir);
}

// Exports to each pandoc-backed format in turn and reads the file back with pandoc's matching
// reader.
TEST_F(DocumentExportTest, PandocFormatsKeepHeadingsTextAndPictures) {
  if (!HavePandoc())
    GTEST_SKIP() << "pandoc is not installed (scripts/install-deps.sh installs it)";
  struct Case {
    DocumentFormat format;
    std::string file, reader;
  };
  for (const Case& c : {Case{DocumentFormat::kMarkdown, "article.md", "gfm"},
                        Case{DocumentFormat::kDocx, "article.docx", "docx"},
                        Case{DocumentFormat::kEpub, "article.epub", "epub"}}) {
    SCOPED_TRACE(c.file);
    const DocumentExportReport report = Export(c.format, c.file);
    EXPECT_EQ(report.pictures, 1);
    const nlohmann::json doc = PandocRead(out_ / c.file, c.reader);
    ASSERT_FALSE(doc.is_null());
    std::vector<nlohmann::json> headers, images;
    Collect(doc["blocks"], "Header", headers);
    Collect(doc["blocks"], "Image", images);
    std::vector<std::string> titles;
    // In pandoc's JSON a Header's "c" is [level, attributes, inlines], so element 2 holds the
    // heading text.
    for (const auto& h : headers) titles.push_back(Stringify(h["c"][2]));
    // The branch's snippets as headings of their depth, the snippet's own heading kept.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Alpha notes"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Bravo part"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Inner heading"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Charlie"), titles.end());
    const std::string all = Stringify(doc["blocks"]);
    EXPECT_NE(all.find("Alpha body text"), std::string::npos);
    EXPECT_NE(all.find("Bravo body text"), std::string::npos);
    ASSERT_EQ(images.size(), 1u);
  }
  // Markdown's picture lies beside it, the same bytes.
  EXPECT_EQ(ReadAll(out_ / "article_files" / "img-1.png"), kPng);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"article.docx", "article.epub", "article.md",
                                                 "article_files"}));
}

// An existing target makes export throw TargetExists and stays untouched unless replace is set.
// For Markdown the picture folder is checked as well.
TEST_F(DocumentExportTest, ExistingFilesAreNeverReplacedUnlessAllowed) {
  std::ofstream(out_ / "article.html") << "mine";
  EXPECT_THROW(Export(DocumentFormat::kHtml, "article.html"), TargetExists);
  EXPECT_EQ(ReadAll(out_ / "article.html"), "mine");
  DocumentExportOptions replace;
  replace.replace = true;
  Export(DocumentFormat::kHtml, "article.html", replace);
  EXPECT_NE(ReadAll(out_ / "article.html").find("Alpha body text"), std::string::npos);
  EXPECT_EQ(Listing(), std::vector<std::string>{"article.html"});
  // Markdown's picture folder counts as well: one of an earlier export goes with its file when
  // that is replaced, any other folder stays.
  std::filesystem::create_directories(out_ / "notes_files");
  std::ofstream(out_ / "notes_files" / "mine.txt") << "mine";
  // notes_files holds a file of its own, so even replace refuses, and notes.md is not created.
  EXPECT_THROW(Export(DocumentFormat::kMarkdown, "notes.md", replace), TargetExists);
  EXPECT_FALSE(std::filesystem::exists(out_ / "notes.md"));
  if (!HavePandoc()) return;
  std::filesystem::remove_all(out_ / "notes_files");
  // The first export creates notes.md with its folder. A second one without replace is refused,
  // and one with replace rewrites both.
  Export(DocumentFormat::kMarkdown, "notes.md");
  EXPECT_THROW(Export(DocumentFormat::kMarkdown, "notes.md"), TargetExists);
  Export(DocumentFormat::kMarkdown, "notes.md", replace);
  EXPECT_EQ(ReadAll(out_ / "notes_files" / "img-1.png"), kPng);
}

// A pandoc path that does not exist gives the install message. A pandoc that exits nonzero gives
// "pandoc failed: " followed by what it wrote to stderr. Neither case leaves anything in the
// output folder.
TEST_F(DocumentExportTest, MissingOrFailingPandocLeavesNoFileAndSaysWhatToInstall) {
  ::setenv("VELLUMTRACE_PANDOC", "/nonexistent/pandoc", 1);
  try {
    Export(DocumentFormat::kDocx, "a.docx");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), PandocMissingMessage("/nonexistent/pandoc"));
    EXPECT_NE(std::string(e.what()).find("apt-get install pandoc"), std::string::npos);
  }
  // A pandoc that writes half a file and fails.
  const std::filesystem::path fake = program_.Folder() / "fake-pandoc";
  // The script writes to stderr, writes partial output to out.epub and exits with status 3.
  std::ofstream(fake) << "#!/bin/sh\necho 'bad input' >&2\necho partial > out.epub\nexit 3\n";
  // owner_all makes the script executable by its owner.
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ::setenv("VELLUMTRACE_PANDOC", fake.c_str(), 1);
  try {
    Export(DocumentFormat::kEpub, "a.epub");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "pandoc failed: bad input");
  }
  EXPECT_TRUE(Listing().empty());
}

// A path that climbs out of the test folder into a missing folder makes export fail with a message
// naming the folder problem.
TEST_F(DocumentExportTest, AFolderThatCannotBeWrittenIsNamed) {
  try {
    Export(DocumentFormat::kHtml, "../../../nonexistent-folder/x/a.html");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write into the folder"), std::string::npos);
  }
}

class ImageSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters with a unique suffix and creates the folder, so no two
    // runs share it.
    char tmpl[] = "/tmp/vt-images-XXXXXX";
    folder_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// Pictures are saved from the URL cache. Two addresses that differ only by fragment count once, an
// existing file keeps its name and content, and a name collision gets a numeric suffix.
TEST_F(ImageSaverTest, PicturesComeFromTheCacheOnceEachUnderFreeNames) {
  // Nothing answers on port 1: these addresses can only come from the cache.
  browser::UrlCache& cache = browser::UrlCache::Process();
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n";
  cache.Store("http://127.0.0.1:1/img/logo.php?id=1", header, kPng);
  cache.Store("http://127.0.0.1:1/other/logo.png", header, kPng);
  cache.Store("http://127.0.0.1:1/text.png", "HTTP/1.1 200 OK\r\n\r\n", "not a picture");
  std::ofstream(folder_ / "logo.png") << "the user's own";

  auto page = ParsePage(
      "<img src='img/logo.php?id=1'><img src='other/logo.png'><img src='img/logo.php?id=1#x'>"
      "<img src='text.png'><img src='missing.png'>",
      "http://127.0.0.1:1/");
  const std::vector<std::string> urls = ImageAddresses(page->images().ToVector());
  // Five img tags give four addresses, because the copy with "#x" matches the first.
  ASSERT_EQ(urls.size(), 4u);
  std::vector<std::string> progress;
  const ImageSaveReport report = SaveImages(urls, folder_, [&](size_t done, size_t total) {
    progress.push_back(std::to_string(done) + "/" + std::to_string(total));
  });
  // The PHP address keeps its name and gains the extension of its image/png type. logo.png already
  // exists, so the second picture becomes logo-2.png.
  EXPECT_EQ(report.files, (std::vector<std::string>{"logo.php.png", "logo-2.png"}));
  ASSERT_EQ(report.Failed(), 2u);
  EXPECT_EQ(report.failures[0], "http://127.0.0.1:1/text.png: not a picture");
  // Progress is reported once before the first picture and once after each of the four.
  EXPECT_EQ(progress, (std::vector<std::string>{"0/4", "1/4", "2/4", "3/4", "4/4"}));
  EXPECT_EQ(ReadAll(folder_ / "logo.png"), "the user's own");
  EXPECT_EQ(ReadAll(folder_ / "logo-2.png"), kPng);
  EXPECT_EQ(ImageSaveSummary(report, "/x"), "Saved 2 pictures to /x; 2 failed");
  // A target folder that does not exist makes SaveImages throw.
  EXPECT_THROW(SaveImages(urls, folder_ / "nope"), std::runtime_error);
}

}  // namespace
}  // namespace vt
