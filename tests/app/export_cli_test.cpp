// vellumtrace export and export-snippets, run as a user runs them: files read back, existing
// files refused without --force, and a missing pandoc told without leaving anything behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The outcome of one shell command.
struct Result {
  int exit_code;
  std::string out;  // stdout and stderr together
};

// Runs `command` through the shell with stderr merged into stdout. The code is -1 when the command
// did not exit normally.
Result Shell(const std::string& command) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Reads the whole file as bytes, so the CRLF line ends survive the comparison.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-export-cli-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // The table holds a cell with a comma, one with double quotes and a <br>, and a relative link,
    // each of which the CSV and link exports must encode.
    std::ofstream(dir_ / "page.html") << "<html><body><table><tr><th>k</th><th>v</th></tr>"
                                         "<tr><td>a, b</td><td>say \"x\"<br>again</td></tr></table>"
                                         "<a href='sub/one.html'>One</a></body></html>";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each command runs from the fixture folder, so "page.html" and the --out names resolve inside
  // it.
  std::string Exe(const std::string& args) const {
    return "cd '" + dir_.string() + "' && " + std::string(VT_EXE) + " " + args;
  }
  std::filesystem::path dir_;
};

TEST_F(ExportCli, TableEntryBecomesCsvAndAnExistingFileNeedsForce) {
  // As `dissect` numbers the entries: 1 Tables, 2 the table, 3 and 6 its rows, 4-5 and 7-8 their
  // cells, 9 Links.
  Result r = Shell(Exe("export page.html 2 --format csv --out t.csv"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Rows end in CRLF. Fields holding a comma, a quote or a line break are quoted, inner quotes are
  // doubled, and the <br> becomes "\n" inside the field.
  EXPECT_EQ(ReadAll(dir_ / "t.csv"), "k,v\r\n\"a, b\",\"say \"\"x\"\"\nagain\"\r\n");

  r = Shell(Exe("export page.html 2 --format tsv --out t.csv"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("\"t.csv\" exists already; give --force to replace it"), std::string::npos)
      << r.out;
  // A refused export leaves the earlier CSV untouched.
  EXPECT_EQ(ReadAll(dir_ / "t.csv").substr(0, 5), "k,v\r\n");
  r = Shell(Exe("export page.html 2 --format tsv --out t.csv --force"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadAll(dir_ / "t.csv").substr(0, 5), "k\tv\r\n");

  r = Shell(Exe("export page.html 9 --format links"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("file://" + dir_.string() + "/sub/one.html\n"), std::string::npos) << r.out;

  r = Shell(Exe("export page.html 9 --format docx"));
  // docx has no stdout form, so omitting --out is a usage error with exit 2, as is the unknown
  // format xls.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("--format docx needs --out FILE"), std::string::npos) << r.out;
  r = Shell(Exe("export page.html 9 --format xls --out x"));
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(ExportCli, SnippetBranchFromTheDatabaseAndAMissingPandoc) {
  // The trailing "/" lets the database path below be formed as app + "vellumtrace.mdb".
  const std::string app = (dir_ / "app").string() + "/";
  ASSERT_EQ(Shell(Exe("install --app-dir " + app + " --cache-dir " + (dir_ / "cache").string()))
                .exit_code,
            0);
  // Snippet 9 is a child of 5, while 7 is a separate root that the branch export of 5 must leave
  // out.
  const std::string sql =
      "INSERT INTO SNIPPETS (ID, Parent_ID, Name, Snippet) VALUES "
      "(5, NULL, 'Root note', '<p>root text</p>'), (9, 5, 'Child note', '<p>child text</p>'), "
      "(7, NULL, 'Other', '<p>other text</p>');";
  ASSERT_EQ(Shell("sqlite3 '" + app + "vellumtrace.mdb' \"" + sql + "\"").exit_code, 0);

  Result r = Shell(Exe("export-snippets 5 --format html --out a.html"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string html = ReadAll(dir_ / "a.html");
  // The root's text comes before its child's, and the title is the root's name.
  EXPECT_LT(html.find("root text"), html.find("child text"));
  EXPECT_EQ(html.find("other text"), std::string::npos);
  EXPECT_NE(html.find("<title>Root note</title>"), std::string::npos);

  r = Shell(Exe("export-snippets 42 --format html"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("There is no snippet with the ID 42"), std::string::npos) << r.out;

  // VELLUMTRACE_PANDOC points at a program that does not exist, so the epub export fails with
  // install advice and must not leave a.epub behind.
  r = Shell("cd '" + dir_.string() + "' && VELLUMTRACE_PANDOC=/nonexistent/pandoc " +
            std::string(VT_EXE) + " export-snippets 5 --format epub --out a.epub");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Install the Debian package pandoc"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.epub"));
}

}  // namespace
