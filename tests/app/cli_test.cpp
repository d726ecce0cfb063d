// The executable's command line, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The outcome of one run of the executable.
struct Result {
  int exit_code;
  std::string out;  // stdout and stderr together
};

// Runs the executable through the shell with stderr merged into stdout. A run ended by a signal
// rather than an exit reports -1.
Result RunExe(const std::string& args) {
  std::string cmd = std::string(VT_EXE) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Cli, HelpListsTheCommandsAndExitsZero) {
  Result r = RunExe("--help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: vellumtrace <command>"), std::string::npos);
  EXPECT_NE(r.out.find("--version"), std::string::npos);
}

TEST(Cli, VersionPrintsTheVersion) {
  Result r = RunExe("--version");
  EXPECT_EQ(r.exit_code, 0);
  // rfind at position 0 tests only whether the output starts with "vellumtrace ".
  EXPECT_EQ(r.out.rfind("vellumtrace ", 0), 0u);
}

TEST(Cli, UnknownCommandExitsTwoWithAMessage) {
  Result r = RunExe("frobnicate");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("unknown command 'frobnicate'"), std::string::npos);
  EXPECT_NE(r.out.find("vellumtrace --help"), std::string::npos);
}

TEST(Cli, NoCommandPrintsUsageAndExitsTwo) {
  // An empty argument string runs the executable with no command at all.
  Result r = RunExe("");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

// The search command on a program folder of its own: a snippet stored behind the program's back is
// indexed from its queue and found; a query that cannot run is explained.
TEST(Cli, SearchFindsASnippetByItsWordsAndExplainsAQueryThatCannotRun) {
  char tmpl[] = "/tmp/vt-cli-search-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  // install creates the database under dir/app. The searches below pass no folder, so they rely on
  // install having made this the program folder.
  ASSERT_EQ(RunExe("install --app-dir " + dir + "/app --cache-dir " + dir + "/cache").exit_code, 0);
  const std::string insert = "sqlite3 " + dir +
                             "/app/vellumtrace.mdb \"INSERT INTO SNIPPETS (ID, Name, Snippet) "
                             "VALUES (3, 'Recipe', '<p>Bake the Scones slowly</p>')\"";
  ASSERT_EQ(std::system(insert.c_str()), 0);

  Result r = RunExe("search scones --json");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\"kind\": \"snippet\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"title\": \"Recipe\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"text\": \"Bake the Scones slowly\""), std::string::npos) << r.out;
  // "slow*" is a prefix term. The output numbers each hit, gives its kind and title, prints an
  // empty second line, and brackets the matched words in the text.
  r = RunExe("search 'bake slow*' --limit 5");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1. [snippet] Recipe\n   \n   [Bake] the Scones [slowly]\n");
  // A query of exclusions only exits 1 with an explanation, while --limit 0 below is a usage error
  // and exits 2.
  r = RunExe("search '-scones'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "vellumtrace search: Add a word to search for: a query cannot only exclude words.\n");
  EXPECT_EQ(RunExe("search scones --limit 0").exit_code, 2);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
