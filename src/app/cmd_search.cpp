// vellumtrace search QUERY [--json] [--limit N]: answers a full-text query over the pages and
// snippets of the program folder's database, best first, each with its line of text in which the
// matches are marked. A query that cannot run is told on stderr with exit status 1.
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "config/myRegistry.h"
#include "platform/ado/ado.h"
#include "search/FullText.h"
#include "storage/FullTextSchema.h"
#include "storage/datamodule.h"
#include "storage/install.h"
#include "storage/schema.h"

namespace vt::app {
namespace {

constexpr const char* kUsage = "Usage: vellumtrace search QUERY [--json] [--limit N]\n";
// The upper bound for --limit, which ParseCount enforces.
constexpr int kMaxLimit = 10000;

// The line with its marks turned into `open` and `close`.
std::string Marked(const std::string& line, const std::string& open, const std::string& close) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    // Both marks are compared as three-byte sequences. compare clamps at the end of the string, so
    // a tail shorter than three bytes never matches a mark.
    if (line.compare(i, 3, kMatchStart) == 0) {
      out += open;
      i += 3;
    } else if (line.compare(i, 3, kMatchEnd) == 0) {
      out += close;
      i += 3;
    } else {
      // Every other byte is copied one at a time, so multi-byte UTF-8 passes through unchanged.
      // For example, "a<start>b<end>c" with "[" and "]" gives "a[b]c".
      out += line[i++];
    }
  }
  return out;
}

// The line without marks, and the marked passages as [start, end) in Unicode characters.
nlohmann::json LineJson(const std::string& line) {
  std::string plain;
  nlohmann::json spans = nlohmann::json::array();
  std::size_t chars = 0, start = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line.compare(i, 3, kMatchStart) == 0) {
      start = chars;
      i += 3;
    } else if (line.compare(i, 3, kMatchEnd) == 0) {
      // An end mark pairs with the most recent start mark, or with 0 when none came before it.
      spans.push_back({start, chars});
      i += 3;
    } else {
      // Counts only the bytes that are not UTF-8 continuation bytes (10xxxxxx), so offsets are in
      // code points. In "héllo" the "é" takes two bytes but counts once, so marks around "llo"
      // give [2, 5).
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++chars;
      plain += line[i++];
    }
  }
  return {{"text", plain}, {"marks", spans}};
}

int Search(const std::vector<std::string>& args) {
  std::string query;
  bool json = false, have_query = false;
  int limit = 20;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--limit") {
      // A --limit given last, or any value ParseCount rejects, yields 0 and a usage error.
      limit = i + 1 < args.size() ? ParseCount(args[++i], kMaxLimit) : 0;
      if (limit == 0) {
        std::fprintf(stderr, "vellumtrace search: --limit wants a whole number from 1 to %d.\n%s",
                     kMaxLimit, kUsage);
        return kExitUsage;
      }
    } else if (!have_query) {
      query = a;
      have_query = true;
    } else {
      std::fprintf(stderr, "vellumtrace search: unexpected argument '%s'.\n%s", a.c_str(), kUsage);
      return kExitUsage;
    }
  }
  if (!have_query) {
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
  }
  TmyRegistry registry;
  std::string app_dir = registry.ReadString(settings::AppDir);
  // When the setting is empty, the default program folder is used, normalised.
  if (app_dir.empty()) app_dir = storage::NormalizeFolder(DefaultAppDir());
  const std::string path = app_dir + storage::kDatabaseFileName;
  ado::Connection db;
  db.SetConnectionString(DatabaseConnectionString(app_dir));
  try {
    db.Open();
    // When the full-text tables are missing, the connection is closed while RepairDatabase works
    // on the file by its path, then opened again. The repair result is not printed.
    if (!storage::HasFullTextSchema(db)) {
      db.Close();
      storage::InstallResult repaired;
      storage::RepairDatabase(path, repaired);
      db.Open();
    }
    const bool tty = ::isatty(2) != 0;
    // A budget of 1 << 30 lets every pending item be indexed before the search runs. Progress is
    // shown only when stderr is a terminal and there are at least 50 items; \r rewrites one line
    // and a newline ends it.
    IndexPendingFullText(db, 1 << 30, [tty](std::int64_t done, std::int64_t total) {
      if (tty && total >= 50)
        std::fprintf(stderr, "\rBuilding the full-text index: %lld of %lld",
                     static_cast<long long>(done), static_cast<long long>(total));
      if (tty && total >= 50 && done >= total) std::fprintf(stderr, "\n");
    });
    const std::vector<FullTextHit> hits = SearchFullText(db, query, limit);
    if (json) {
      nlohmann::json out = {{"query", query}, {"results", nlohmann::json::array()}};
      for (const auto& h : hits) {
        out["results"].push_back({{"kind", h.snippet ? "snippet" : "page"},
                                  {"title", h.title},
                                  {"url", h.url},
                                  {"date", h.date},
                                  {"urlId", h.url_id},
                                  {"snippetId", h.snippet_id},
                                  {"line", LineJson(h.line)}});
      }
      // The replace error handler substitutes invalid UTF-8 in titles or lines instead of throwing
      // from dump.
      const std::string text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
      std::printf("%s\n", text.c_str());
    } else {
      // Colour is used only when stdout is a terminal; piped output gets plain brackets around the
      // matches.
      const bool colour = ::isatty(1) != 0;
      const std::string open = colour ? "\x1b[1;33m" : "[", close = colour ? "\x1b[0m" : "]";
      int n = 0;
      for (const auto& h : hits) {
        std::printf("%d. %s%s\n   %s%s%s\n   %s\n", ++n, h.snippet ? "[snippet] " : "",
                    h.title.c_str(), h.url.c_str(), h.date.empty() ? "" : "  ", h.date.c_str(),
                    Marked(h.line, open, close).c_str());
      }
      if (hits.empty()) std::printf("Nothing found.\n");
    }
    // The command succeeds even when nothing is found.
    return kExitOk;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumtrace search: %s\n", e.what());
    return kExitFailure;
  }
}

}  // namespace

VT_REGISTER_COMMAND({"search", "search QUERY [--json] [--limit N]",
                     "finds visited pages and snippets by their words, best first", 45, Search});

}  // namespace vt::app
