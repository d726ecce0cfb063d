// Times full-text search at years of browsing: 100,000 pages whose text is made of the corpus
// pages' sentences, mixed and varied, indexed through the band's own code into a fresh database;
// the same texts kept as files and searched with ripgrep (when it is installed); and, for one
// word, today's word search (WORDS and DICTIONARY, filled with the same pages' words).
//
//   bench_fulltext [--pages N] [--queries N] [--keep DIR] [--no-words] [--no-rg]
//
// Figures are wall-clock milliseconds on this machine. Building the databases and the files
// takes most of the run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ado/ado.h"
#include "platform/dom/document.h"
#include "search/FullText.h"
#include "search/SearchQueries.h"
#include "search/WordRules.h"
#include "storage/install.h"
#include "storage/schema.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock span to milliseconds as a double, so fractions of a millisecond are
// kept.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of this thread: on a machine shared with other work the wall clock mostly
// measures the wait for a free core. Both are printed.
double ThreadCpuMs() {
  // Worked example: tv_sec 2 and tv_nsec 500,000 give 2000 + 0.5 = 2000.5 ms.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Each Run call adds exactly one processor sample and one wall sample, so both vectors stay the
// same length and in the same order. Run returns the callable's result so a timed search can still
// feed a total, as the two-word loop does with `found`.
struct Timing {
  std::vector<double> cpu, wall;
  template <typename F>
  auto Run(F&& f) {
    const double c0 = ThreadCpuMs();
    const auto w0 = Clock::now();
    auto result = f();
    cpu.push_back(ThreadCpuMs() - c0);
    wall.push_back(Ms(Clock::now() - w0));
    return result;
  }
};

struct Stats {
  double p50 = 0, p95 = 0, max = 0;
};

// Takes the samples by value so sorting leaves the caller's vector untouched. With 200 samples p50
// is element 100 and p95 is element 190; with 10 samples 10 * 95 / 100 = 9, so p95 equals the max;
// an empty list gives all zeros.
Stats Summary(std::vector<double> ms) {
  Stats s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.p50 = ms[ms.size() / 2];
  s.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  s.max = ms.back();
  return s;
}

// An aim of zero or less prints no verdict; otherwise only p95 is judged, and it must be strictly
// below the aim.
void Print(const char* what, const Stats& s, double aim) {
  std::printf("  %-46s p50 %8.2f  p95 %8.2f  max %8.2f ms  %s\n", what, s.p50, s.p95, s.max,
              aim <= 0 ? "" : (s.p95 < aim ? "(within aim)" : "(OVER aim)"));
}

// Processor time against the aim, and the wall clock beside it.
void Print(const char* what, const Timing& t, double aim) {
  // The verdict is given on processor time only; the wall-clock line beneath carries none.
  Print(what, Summary(t.cpu), aim);
  const Stats w = Summary(t.wall);
  std::printf("  %-46s p50 %8.2f  p95 %8.2f  max %8.2f ms\n", "  (wall clock)", w.p50, w.p95,
              w.max);
}

// A sentence ends at '.', '!', '?' or a line break and keeps its end mark; tabs and line breaks
// inside become spaces. Pieces of 30 characters or fewer are dropped, the trailing piece included,
// so a short "Home." never becomes a sentence.
std::vector<std::string> Sentences(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    cur += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    if (c == '.' || c == '!' || c == '?' || c == '\n') {
      if (cur.size() > 30) out.push_back(cur);
      cur.clear();
    }
  }
  if (cur.size() > 30) out.push_back(cur);
  return out;
}

// Only runs of ASCII letters count, lowercased, and runs shorter than four letters are dropped.
// The injected "z123456q" tokens therefore yield nothing, so query words always come from corpus
// sentences.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (cur.size() >= 4) out.push_back(cur);
      cur.clear();
    }
  }
  if (cur.size() >= 4) out.push_back(cur);
  return out;
}

struct GeneratedPage {
  std::string url, title, text;
};

// Page n of the history: a few paragraphs of corpus sentences, one in forty words replaced by a
// word of its own (names, numbers, typos: the long tail of real pages).
GeneratedPage MakePage(std::int64_t n, const std::vector<std::string>& sentences,
                       std::size_t target_bytes) {
  // The seed depends only on n, so asking for page n again repeats the same sequence of choices;
  // the query loop relies on this.
  std::mt19937_64 rng(static_cast<std::uint64_t>(n) * 7919 + 17);
  GeneratedPage p;
  p.url = "https://site" + std::to_string(n % 2000) + ".example/page/" + std::to_string(n);
  std::size_t start = rng() % sentences.size();
  while (p.text.size() < target_bytes) {
    // One sentence in five jumps to a random place; otherwise the text runs on through consecutive
    // sentences, wrapping at the end of the list.
    if (rng() % 5 == 0) start = rng() % sentences.size();
    std::string s = sentences[start++ % sentences.size()];
    if (rng() % 3 == 0) {
      // The token goes after the first space at or past a random position; a sentence with no
      // space there is kept unchanged.
      const std::size_t at = s.find(' ', rng() % s.size());
      if (at != std::string::npos) s.insert(at + 1, "z" + std::to_string(rng() % 1000000) + "q ");
    }
    // One sentence in four ends its paragraph with a line break.
    p.text += s + ((rng() % 4 == 0) ? "\n" : " ");
  }
  // The title is the first six words of another random sentence, or "Page n" when that sentence
  // has no word of four letters.
  const auto words = Words(sentences[rng() % sentences.size()]);
  for (std::size_t i = 0; i < words.size() && i < 6; ++i) p.title += (i ? " " : "") + words[i];
  if (p.title.empty()) p.title = "Page " + std::to_string(n);
  return p;
}

// Answers 0 when the query returns no row.
std::int64_t Scalar(vt::ado::Connection& db, const std::string& sql) {
  auto st = db.PrepareOnce(sql);
  return st->Step() ? st->Column(0).AsInt64() : 0;
}

// RUSAGE_CHILDREN counts children that have ended and been waited for; std::system waits, so once
// it returns the command's user and system time are included.
double ChildrenCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Runs a shell command, adding its processor time (all its threads) and wall time to `t`.
void TimeCommand(const std::string& cmd, Timing& t) {
  const double c0 = ChildrenCpuMs();
  const auto w0 = Clock::now();
  // -1 means the command could not be started; no sample is added, which keeps the two vectors the
  // same length. A non-zero exit, such as rg finding nothing, still counts as a run.
  if (std::system(cmd.c_str()) == -1) return;
  t.cpu.push_back(ChildrenCpuMs() - c0);
  t.wall.push_back(Ms(Clock::now() - w0));
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t pages = 100000;
  int queries = 200;
  std::string keep;
  bool words_index = true, with_rg = true;
  // A flag that needs a value but comes last, or any unknown argument, falls through to the usage
  // message and exit code 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pages" && i + 1 < argc)
      pages = std::atoll(argv[++i]);
    else if (a == "--queries" && i + 1 < argc)
      queries = std::atoi(argv[++i]);
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (a == "--no-words")
      words_index = false;
    else if (a == "--no-rg")
      with_rg = false;
    else {
      std::fprintf(stderr,
                   "usage: bench_fulltext [--pages N] [--queries N] [--keep DIR] [--no-words] "
                   "[--no-rg]\n");
      return 2;
    }
  }
  const char* corpus_env = std::getenv("VT_CORPUS_PAGES");
  const fs::path corpus = corpus_env ? fs::path(corpus_env) : fs::path(VT_CORPUS_DIR);
  std::vector<std::string> sentences;
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (e.path().extension() != ".html") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = vt::dom::Document::Create();
    doc->Load(bytes, "file://" + e.path().string());
    if (auto body = doc->body()) {
      auto s = Sentences(body->innerText());
      sentences.insert(sentences.end(), s.begin(), s.end());
    }
  }
  // Page generation takes remainders by the sentence count, so it cannot run on an empty list.
  if (sentences.empty()) {
    std::fprintf(stderr, "no corpus pages in %s\n", corpus.c_str());
    return 1;
  }
  const fs::path folder =
      keep.empty() ? fs::temp_directory_path() / ("vt-bench-fulltext-" + std::to_string(getpid()))
                   : fs::path(keep);
  // Building is skipped only when --keep names a folder that already holds the database; without
  // --keep the folder is first removed.
  const bool reuse = !keep.empty() && fs::exists(folder / "app" / "vellumtrace.mdb");
  if (!reuse) fs::remove_all(folder);
  auto installed =
      vt::storage::InstallProgramFolder((folder / "app/").string(), (folder / "cache/").string());
  vt::ado::Connection db;
  db.SetConnectionString("Data Source=" + installed.app_dir + "vellumtrace.mdb;");
  db.Open();
  db.Execute("PRAGMA synchronous=NORMAL");  // building only; the timed part runs as shipped

  std::printf("full-text search over %lld pages made of %zu corpus sentences\n",
              static_cast<long long>(pages), sentences.size());
  std::int64_t text_bytes = 0;
  const fs::path files = folder / "files";
  if (!reuse) {
    const auto t0 = Clock::now();
    std::unordered_map<std::string, std::int64_t> word_ids;
    vt::ado::Statement* word_insert = nullptr;
    // The word index's own indexes are made once at the end: sorting once is far quicker than
    // keeping them ordered row by row.
    for (const auto& i : vt::storage::Indexes())
      if (std::string(i.table) == "WORDS" || std::string(i.table) == "DICTIONARY")
        db.Execute(std::string("DROP INDEX IF EXISTS [") + i.name + "]");
    db.Execute("BEGIN");
    for (std::int64_t n = 1; n <= pages; ++n) {
      // The size target is 1500 plus a spread of up to 4999 bytes: for n = 1, 2654435761 % 5000 =
      // 761, so 2261 bytes. The text can overshoot by one sentence.
      const GeneratedPage p = MakePage(n, sentences, 1500 + (n * 2654435761u) % 5000);
      text_bytes += static_cast<std::int64_t>(p.text.size());
      // The statement is stepped once per page and reset so that the same statement can be bound
      // again for the next page.
      auto& ins = db.Prepare(
          "INSERT INTO URL (ID, URL, Title, Domain, DateLastVisit) VALUES (?, ?, "
          "?, ?, '2024-01-01 00:00:00')");
      ins.Bind(1, vt::ado::Variant(n));
      ins.Bind(2, vt::ado::Variant(p.url));
      ins.Bind(3, vt::ado::Variant(p.title));
      ins.Bind(4, vt::ado::Variant("site" + std::to_string(n % 2000) + ".example"));
      ins.Step();
      ins.Reset();
      // The full-text entry gets the same ID as the URL row just inserted.
      vt::IndexFullTextPage(db, {static_cast<std::int32_t>(n), p.url, p.title, "", "", p.text});
      if (with_rg) {
        // A thousand files per folder: page 4123 is written as files/4/4123.txt, title line first,
        // so ripgrep searches the title as well.
        fs::create_directories(files / std::to_string(n / 1000));
        std::ofstream(files / std::to_string(n / 1000) / (std::to_string(n) + ".txt"))
            << p.title << "\n"
            << p.text;
      }
      if (words_index) {
        // `seen` keeps DICTIONARY to one row per word per page, while `word_ids` spans all pages
        // and hands out IDs in first-seen order.
        std::unordered_set<std::int64_t> seen;
        std::string piece;
        auto flush = [&] {
          std::string w = vt::NormalizeWord(piece);
          piece.clear();
          if (w.empty()) return;
          for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          // The ID is computed before the insertion, so the first word gets 1, the second 2, and
          // so on.
          auto [it, fresh] = word_ids.emplace(w, static_cast<std::int64_t>(word_ids.size() + 1));
          if (fresh) {
            word_insert = &db.Prepare("INSERT INTO WORDS (WordID, Word) VALUES (?, ?)");
            word_insert->Bind(1, vt::ado::Variant(it->second));
            word_insert->Bind(2, vt::ado::Variant(w));
            word_insert->Step();
            word_insert->Reset();
          }
          if (!seen.insert(it->second).second) return;
          auto& pair = db.Prepare("INSERT INTO DICTIONARY (WordID, UrlID) VALUES (?, ?)");
          pair.Bind(1, vt::ado::Variant(it->second));
          pair.Bind(2, vt::ado::Variant(n));
          pair.Step();
          pair.Reset();
        };
        for (char c : p.text) {
          if (c == ' ' || c == '\r' || c == '\n')
            flush();
          else
            piece += c;
        }
        flush();
      }
      // Committing every thousand pages keeps each transaction bounded; the carriage return makes
      // the progress line overwrite itself.
      if (n % 1000 == 0) {
        db.Execute("COMMIT; BEGIN");
        std::fprintf(stderr, "\r  built %lld pages", static_cast<long long>(n));
      }
    }
    db.Execute("COMMIT");
    // Recreates the word indexes dropped before the build, now that all rows are in.
    for (const auto& i : vt::storage::Indexes()) db.Execute(vt::storage::CreateIndexSql(i));
    // The full-text table's 'optimize' command merges its index segments, so the timed queries
    // read one merged index.
    db.Execute("INSERT INTO FT_INDEX (FT_INDEX) VALUES ('optimize')");
    std::fprintf(stderr, "\n");
    std::printf("  built in %.0f s\n", Ms(Clock::now() - t0) / 1000);
  }
  db.Execute("PRAGMA synchronous=FULL");
  // On a reused database the text size is not known from the build and is measured from the stored
  // bodies instead.
  if (text_bytes == 0) text_bytes = Scalar(db, "SELECT sum(length(vt_inflate(Body))) FROM FT_DOCS");
  const std::int64_t stored = Scalar(db, "SELECT sum(length(Body)) FROM FT_DOCS");
  // The index size is an estimate from its tables' contents: data blocks, 16 bytes per idx row,
  // and document sizes plus 8 bytes per row.
  const std::int64_t index =
      Scalar(db, "SELECT sum(length(block)) FROM FT_INDEX_data") +
      Scalar(db, "SELECT count(*) * 16 FROM FT_INDEX_idx") +
      Scalar(db, "SELECT sum(length(sz)) + count(*) * 8 FROM FT_INDEX_docsize");
  const double mb = 1024.0 * 1024.0;
  std::printf(
      "sizes: text %.1f MB; kept compressed %.1f MB (%.0f%%); full-text index %.1f MB "
      "(%.0f%% of the text); database file %.1f MB\n",
      text_bytes / mb, stored / mb, 100.0 * stored / text_bytes, index / mb,
      100.0 * index / text_bytes,
      static_cast<double>(fs::file_size(installed.app_dir + "vellumtrace.mdb")) / mb);
  // Scaled linearly: 500 MB of text over 100,000 pages prints 50 MB per 10,000.
  std::printf("  per 10,000 pages: text %.1f MB, kept %.1f MB, index %.1f MB\n",
              text_bytes / mb * 10000 / pages, stored / mb * 10000 / pages,
              index / mb * 10000 / pages);

  // Queries made of words of random pages, so that each finds something.
  std::mt19937_64 rng(42);
  std::vector<std::string> two_words, prefixes, one_word;
  // Page n rebuilt with a 1500-byte target repeats the opening of the page that was indexed,
  // because the seed and choices are the same, so its words are in the index. Pages with fewer
  // than 20 words are passed over; words have at least four letters, so the prefix always has
  // three.
  while (static_cast<int>(two_words.size()) < queries) {
    const auto w = Words(MakePage(1 + rng() % pages, sentences, 1500).text);
    if (w.size() < 20) continue;
    const std::string a = w[rng() % w.size()], b = w[rng() % w.size()];
    two_words.push_back(a + " " + b);
    one_word.push_back(a);
    prefixes.push_back(b.substr(0, 3));
  }

  std::printf("timings, processor ms (first 20 results, ranked, with their highlighted lines):\n");
  Timing t_two, t_prefix, t_typing, t_one, t_words, t_index;
  std::size_t found = 0;
  for (int i = 0; i < queries; ++i) {
    // Only the two-word queries add to `found`, and each search asks for at most 20 results.
    found += t_two.Run([&] { return vt::SearchFullText(db, two_words[i], 20).size(); });
    t_prefix.Run([&] { return vt::SearchFullText(db, prefixes[i] + "*", 20).size(); });
    t_typing.Run(
        [&] { return vt::SearchFullText(db, one_word[i] + " " + prefixes[i], 20, true).size(); });
    t_one.Run([&] { return vt::SearchFullText(db, one_word[i], 20).size(); });
  }
  Print("two words", t_two, 20);
  Print("prefix of 3 letters (abc*)", t_prefix, 10);
  Print("word + last word typed as prefix", t_typing, 10);
  Print("one word", t_one, 0);
  std::printf("  (%.1f results per two-word query on average)\n",
              static_cast<double>(found) / queries);

  // Runs only when the word index was wanted and holds rows.
  if (words_index && Scalar(db, "SELECT count(*) FROM WORDS") > 0) {
    for (int i = 0; i < queries; ++i) {
      t_words.Run([&] {
        auto& find = db.Prepare("SELECT WordID FROM WORDS WHERE Word = ?");
        find.Bind(1, vt::ado::Variant(one_word[i]));
        // A word not found gives ID 0, and the result query is still run with it.
        const std::int64_t id = find.Step() ? find.Column(0).AsInt64() : 0;
        find.Reset();
        auto st = db.PrepareOnce(vt::WordResultSql(static_cast<std::int32_t>(id)));
        std::size_t rows = 0;
        while (st->Step()) ++rows;
        return rows;
      });
    }
    Print("one word, today's word search (every page, unranked)", t_words, 0);
  }

  // Indexing one page of 20 KB into the full index, committed as the band commits it.
  for (int i = 0; i < 50; ++i) {
    // IDs past the built pages, so each timed call indexes a page the database does not hold yet.
    const GeneratedPage p = MakePage(pages + 1 + i, sentences, 20 * 1024);
    t_index.Run([&] {
      vt::IndexFullTextPage(
          db, {static_cast<std::int32_t>(pages + 1 + i), p.url, p.title, "", "", p.text});
      return 0;
    });
  }
  Print("indexing one 20 KB page (committed)", t_index, 5);

  // ripgrep runs only when it was wanted, is on the path and the text files exist; a reused folder
  // may lack them.
  if (with_rg && std::system("command -v rg >/dev/null 2>&1") == 0 && fs::exists(files)) {
    Timing t_rg_one, t_rg_two;
    // At most ten ripgrep queries, since each one reads every file.
    const int rg_queries = std::min(queries, 10);
    for (int i = 0; i < rg_queries; ++i) {
      // b is the second word of the two-word query. Query words are letters only, so they cannot
      // break the single quotes of the shell command.
      const std::string a = one_word[i], b = two_words[i].substr(two_words[i].find(' ') + 1);
      // -i ignores case, -l prints only file names and -F matches the word as plain text. For two
      // words, xargs -r runs the second search only on files holding the first and skips it when
      // there are none; the shell and xargs count among the children too.
      TimeCommand("rg -i -l -F -e '" + a + "' '" + files.string() + "' > /dev/null", t_rg_one);
      TimeCommand("rg -i -l -F -e '" + a + "' '" + files.string() +
                      "' | xargs -r rg -i -l -F -e '" + b + "' > /dev/null",
                  t_rg_two);
    }
    std::printf(
        "ripgrep over the same texts as %lld files (every matching file, no ranking, no "
        "lines; processor ms of all its threads):\n",
        static_cast<long long>(pages));
    Print("rg one word", t_rg_one, 0);
    Print("rg two words (files with the first, then the second)", t_rg_two, 0);
  } else if (with_rg) {
    std::printf("ripgrep is not installed (apt-get install ripgrep): its figures are skipped\n");
  }
  db.Close();
  // The folder is kept only when --keep named it.
  if (keep.empty()) fs::remove_all(folder);
  return 0;
}
