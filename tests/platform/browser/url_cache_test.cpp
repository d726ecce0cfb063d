/*
 * Checks the URL cache against a fresh temporary folder per test: responses are stored and looked
 * up by address, each body goes into one named file inside the folder, and records under the
 * folder's index subfolder tie addresses to those files. Fixture tests build their own UrlCache on
 * folder_. The process-wide cache and the URL helper functions are tested without the fixture.
 * Several tests work on the disk directly: they read bodies back, rewrite index records, delete
 * files and add up file sizes.
 */
#include "platform/browser/url_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/browser/url.h"

namespace vt::browser {
namespace {
namespace fs = std::filesystem;

// Binary mode returns the body bytes unchanged, and a file that cannot be opened gives an empty
// string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class UrlCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place and creates the folder, so the template must be a writable
    // array and not a literal.
    char templ[] = "/tmp/vt-urlcache-XXXXXX";
    folder_ = mkdtemp(templ);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Both paths are made canonical as far as they exist, which resolves '..' and symlinks, before
  // the relative path is taken. /tmp/vt-urlcache-ab/x/../../etc gives ../etc and counts as
  // outside. The folder itself gives '.' and counts as inside. An empty result, as for paths with
  // different roots, counts as outside.
  bool Inside(const std::string& file) const {
    auto rel = fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(folder_));
    return !rel.empty() && *rel.begin() != "..";
  }
  fs::path folder_;
};

constexpr const char* kPngHeaders =
    "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n\r\n";

TEST_F(UrlCacheTest, StoredResponseIsFoundWithItsFileAndHeaderText) {
  UrlCache cache(folder_);
  cache.Store("http://example.test/img/logo.png", kPngHeaders, "\x89PNG");
  auto e = cache.Lookup("http://example.test/img/logo.png");
  ASSERT_TRUE(e);
  // The file keeps the last path segment of the address, and file_extension is given without its
  // dot.
  EXPECT_EQ(fs::path(e->local_file).filename(), "logo.png");
  EXPECT_EQ(e->file_extension, "png");
  EXPECT_EQ(e->header_text, kPngHeaders);
  EXPECT_EQ(ReadAll(e->local_file), "\x89PNG");
  EXPECT_EQ(e->size, 4u);
  EXPECT_TRUE(Inside(e->local_file));
  // The fragment does not name another resource.
  EXPECT_TRUE(cache.Lookup("http://example.test/img/logo.png#top"));
  EXPECT_FALSE(cache.Lookup("http://example.test/img/other.png"));
}

TEST_F(UrlCacheTest, StoringAgainReplacesTheBodyInTheSameFile) {
  UrlCache cache(folder_);
  auto first = cache.Store("http://h.test/a.gif", "HTTP/1.1 200 OK\r\n\r\n", "one");
  auto second = cache.Store("http://h.test/a.gif", "HTTP/1.1 200 OK\r\nX: 2\r\n\r\n", "two");
  // A second store of the same address reuses its file instead of making a tagged one, and
  // replaces both the body and the header text.
  EXPECT_EQ(first.local_file, second.local_file);
  auto e = cache.Lookup("http://h.test/a.gif");
  ASSERT_TRUE(e);
  EXPECT_EQ(ReadAll(e->local_file), "two");
  EXPECT_EQ(e->header_text, "HTTP/1.1 200 OK\r\nX: 2\r\n\r\n");
}

TEST_F(UrlCacheTest, SameNameFromTwoAddressesGetsTwoFiles) {
  UrlCache cache(folder_);
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) {
    files.push_back(cache
                        .Store("http://h" + std::to_string(i) + ".test/logo.png", kPngHeaders,
                               std::to_string(i))
                        .local_file);
  }
  // Names are unique over the whole cache: a copy under the file name alone never mixes two.
  // The first keeps the plain name, the others are told apart by their own address.
  EXPECT_EQ(fs::path(files[0]).filename(), "logo.png");
  // The tag is sixteen lowercase hex digits in brackets before the extension, as in
  // logo[0123456789abcdef].png, and only that form is checked here.
  const std::regex tagged(R"(logo\[[0-9a-f]{16}\]\.png)");
  for (int i = 1; i < 16; ++i)
    EXPECT_TRUE(std::regex_match(fs::path(files[i]).filename().string(), tagged)) << files[i];
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(fs::path(f).filename().string());
  // Sorting puts equal names next to each other, so std::unique returns end only when all sixteen
  // names differ.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  for (int i = 0; i < 16; ++i) {
    auto e = cache.Lookup("http://h" + std::to_string(i) + ".test/logo.png");
    ASSERT_TRUE(e);
    EXPECT_EQ(ReadAll(e->local_file), std::to_string(i));
  }
}

TEST_F(UrlCacheTest, ACacheOverItsLimitDropsTheLeastRecentlyUsedFirst) {
  // Three of these bodies come to 12288 bytes, which is over the 10000-byte limit. Two of them,
  // with their index records, fit under it.
  const std::string kb4(4096, 'x');
  {
    UrlCache cache(folder_, 10000);
    cache.Store("http://h.test/a.png", kPngHeaders, kb4);
    auto b = cache.Store("http://h.test/b.png", kPngHeaders, kb4);
    ASSERT_TRUE(cache.Lookup("http://h.test/a.png"));  // a is used again: b is now the oldest
    // Storing c goes over the limit, so the least recently used entry, b, is removed together with
    // its file.
    cache.Store("http://h.test/c.png", kPngHeaders, kb4);
    EXPECT_FALSE(cache.Lookup("http://h.test/b.png"));
    EXPECT_FALSE(fs::exists(b.local_file));
    EXPECT_TRUE(cache.Lookup("http://h.test/a.png"));
    EXPECT_TRUE(cache.Lookup("http://h.test/c.png"));
    EXPECT_LE(cache.SizeBytes(), 10000u);
    // Every file of the folder is counted, index records included.
    std::uintmax_t on_disk = 0;
    // The cache's count must equal the sum of every regular file in the folder, bodies and index
    // records alike.
    for (auto& f : fs::recursive_directory_iterator(folder_))
      if (f.is_regular_file()) on_disk += f.file_size();
    EXPECT_EQ(cache.SizeBytes(), on_disk);
  }
  // The next run finds what the folder holds and trims it in the same order: a was last used
  // before c.
  UrlCache cache(folder_, 10000);
  cache.Store("http://h.test/d.png", kPngHeaders, kb4);
  EXPECT_FALSE(cache.Lookup("http://h.test/a.png"));
  EXPECT_TRUE(cache.Lookup("http://h.test/c.png"));
  EXPECT_TRUE(cache.Lookup("http://h.test/d.png"));
  // An entry larger than the whole limit is kept until the next store.
  cache.SetMaxBytes(100);
  // big alone is over 100 bytes, yet the store keeps it and drops d to make room.
  cache.Store("http://h.test/big.png", kPngHeaders, kb4);
  EXPECT_TRUE(cache.Lookup("http://h.test/big.png"));
  EXPECT_FALSE(cache.Lookup("http://h.test/d.png"));
}

TEST_F(UrlCacheTest, FileNamesNeverLeaveTheCacheFolder) {
  UrlCache cache(folder_);
  // The paths climb with '..', encoded slashes or backslashes, start with a dot, have an empty
  // name, contain an encoded NUL byte, or use the file scheme.
  for (const char* url :
       {"http://h.test/../../../../etc/passwd", "http://h.test/%2e%2e%2f%2e%2e%2fescape",
        "http://h.test/a/..%5c..%5cwin.ini", "http://h.test/.hidden", "http://h.test/",
        "http://h.test/x%00y.html", "file:///etc/passwd"}) {
    auto e = cache.Store(url, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "x");
    EXPECT_TRUE(Inside(e.local_file)) << url << " -> " << e.local_file;
    EXPECT_NE(fs::path(e.local_file).filename().string()[0], '.') << url;
  }
  // An empty name with text/html becomes index.htm. %20 becomes an underscore and the query is
  // dropped. A name without an extension takes jpg from image/jpeg.
  EXPECT_EQ(CacheFileStem("http://h.test/", "text/html"), "index.htm");
  EXPECT_EQ(CacheFileStem("http://h.test/a%20b.png?x=1", ""), "a_b.png");
  EXPECT_EQ(CacheFileStem("http://h.test/pic", "image/jpeg"), "pic.jpg");
}

TEST_F(UrlCacheTest, DamagedOrTamperedIndexIsNotTrusted) {
  UrlCache cache(folder_);
  auto e = cache.Store("http://h.test/a.png", kPngHeaders, "x");
  // Point the index at a file outside the folder: the lookup refuses it.
  for (auto& f : fs::recursive_directory_iterator(folder_ / "index")) {
    std::ofstream(f.path()) << R"({"url":"http://h.test/a.png","file":"../../etc/passwd",)"
                            << R"("headers":""})";
  }
  EXPECT_FALSE(cache.Lookup("http://h.test/a.png"));
  // Records that are not JSON at all also give a miss, without an exception reaching the test.
  for (auto& f : fs::recursive_directory_iterator(folder_ / "index")) {
    std::ofstream(f.path()) << "{not json";
  }
  EXPECT_FALSE(cache.Lookup("http://h.test/a.png"));
}

TEST_F(UrlCacheTest, RemovedOrDeletedEntriesAreNotFound) {
  UrlCache cache(folder_);
  auto e = cache.Store("http://h.test/a.png", kPngHeaders, "x");
  // The body file is deleted behind the cache's back while its index record is left in place, and
  // the lookup must still miss.
  fs::remove(e.local_file);
  EXPECT_FALSE(cache.Lookup("http://h.test/a.png"));
  cache.Store("http://h.test/b.png", kPngHeaders, "y");
  EXPECT_TRUE(cache.Remove("http://h.test/b.png"));
  EXPECT_FALSE(cache.Lookup("http://h.test/b.png"));
  EXPECT_FALSE(cache.Remove("http://h.test/b.png"));
}

TEST(UrlCacheProcess, LivesInTheUsersCacheFolderAndAnswersWin32Codes) {
  // The folder is checked against XDG_CACHE_HOME, so the test stops at once if that variable is
  // not set.
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(cache_home, nullptr);
  EXPECT_EQ(UrlCache::DefaultFolder(), fs::path(cache_home) / "vellumtrace" / "urlcache");
  UrlCacheEntry out;
  out.local_file = "unchanged";
  EXPECT_EQ(GetUrlCacheEntryInfo("http://never.test/stored", out), kCacheEntryNotFound);
  EXPECT_EQ(out.local_file, "unchanged");
  // The process-wide cache outlives this test, so the entry is removed at the end.
  UrlCache::Process().Store("http://stored.test/p.gif", "HTTP/1.1 200 OK\r\n\r\n", "GIF");
  EXPECT_EQ(GetUrlCacheEntryInfo("http://stored.test/p.gif", out), kCacheEntryFound);
  EXPECT_EQ(fs::path(out.local_file).filename(), "p.gif");
  UrlCache::Process().Remove("http://stored.test/p.gif");
}

TEST(UrlHelpers, FileUrlsAndTypedAddresses) {
  EXPECT_EQ(FilePathFromUrl("file:///tmp/a%20b.html"), "/tmp/a b.html");
  EXPECT_EQ(FilePathFromUrl("file://localhost/tmp/x"), "/tmp/x");
  EXPECT_EQ(FilePathFromUrl("FILE:/tmp/x"), "/tmp/x");
  EXPECT_EQ(FilePathFromUrl("file://otherhost/tmp/x"), std::nullopt);
  EXPECT_EQ(FilePathFromUrl("file:///tmp/a%00b"), std::nullopt);
  EXPECT_EQ(FilePathFromUrl("http://h/x"), std::nullopt);
  EXPECT_EQ(FileUrlFromPath("/tmp/a b#c.html"), "file:///tmp/a%20b%23c.html");
  EXPECT_EQ(FilePathFromUrl(FileUrlFromPath("/tmp/50% off?.html")), "/tmp/50% off?.html");

  EXPECT_EQ(NormalizeTypedUrl("  example.com "), "http://example.com/");
  EXPECT_EQ(NormalizeTypedUrl("localhost:8080/x?y"), "http://localhost:8080/x?y");
  EXPECT_EQ(NormalizeTypedUrl("/tmp/page.html"), "file:///tmp/page.html");
  EXPECT_EQ(NormalizeTypedUrl("about:blank"), "about:blank");
  EXPECT_EQ(NormalizeTypedUrl("HTTP://Host/P"), "HTTP://Host/P");

  // Escapes without two hex digits stay as written. The second argument turns + into a space,
  // while %2B still decodes to +.
  EXPECT_EQ(PercentDecode("a%41%zz%4"), "aA%zz%4");
  EXPECT_EQ(PercentDecode("a+b%2B", true), "a b+");
  EXPECT_EQ(SchemeOf("HtTp://x"), "http");
  EXPECT_EQ(SchemeOf("c:/x"), "");
  EXPECT_EQ(SchemeOf("no scheme:x"), "");
}

}  // namespace
}  // namespace vt::browser
