// Times the word indexer the way the band's timer drives it, against a large word index: the
// ticks of the whole text of the largest corpus page (new words, then known ones), and the ticks
// a 2,600-word article takes, with the time budget of a tick and with two words a tick.
//
//   bench_indexer [--words N] [--pairs N] [--page FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "build_tables.h"
#include "config/myRegistry.h"
#include "core/myDOM.h"
#include "platform/ado/connection.h"
#include "platform/browser/url.h"
#include "platform/browser/web_browser.h"
#include "platform/msgloop/msgloop.h"
#include "platform/widgets/indicators.h"
#include "search/Indexer.h"
#include "storage/datamodule.h"
#include "storage/install.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
  double median = 0, p99 = 0, max = 0, total = 0;
  std::size_t ticks = 0;
};

Figures Summarise(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  f.ticks = ms.size();
  for (double m : ms) f.total += m;
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  f.max = ms.back();
  return f;
}

// One line of figures; `words` is the number of words the ticks handled (0 leaves out the rate).
void Print(const char* what, const Figures& f, int words = 0) {
  std::printf("%-44s ticks %6zu  median %7.3f ms  p99 %7.3f ms  max %7.3f ms  total %8.1f ms", what,
              f.ticks, f.median, f.p99, f.max, f.total);
  if (words > 0 && f.total > 0) std::printf("  %8.0f words/s", words / (f.total / 1000));
  std::printf("\n");
}

// An article of `count` words drawn from a vocabulary of `vocabulary` words that the index does
// not hold yet (the generated words from `first` on), a line break every twelve words.
std::string Article(std::int64_t first, int count, int vocabulary) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += vt::bench::GeneratedWord(first + (i * 7919L) % vocabulary);
    text += i % 12 == 11 ? "\r\n" : " ";
  }
  return text;
}

fs::path LargestCorpusPage() {
  fs::path best;
  std::uintmax_t best_size = 0;
  for (const auto& entry : fs::directory_iterator(VT_CORPUS_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
    if (entry.file_size() > best_size) {
      best_size = entry.file_size();
      best = entry.path();
    }
  }
  return best;
}

// The largest page smaller than `page`; empty when there is none.
fs::path NextLargestCorpusPage(const fs::path& page) {
  fs::path best;
  std::uintmax_t best_size = 0, limit = fs::file_size(page);
  for (const auto& entry : fs::directory_iterator(VT_CORPUS_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
    if (entry.file_size() < limit && entry.file_size() > best_size) {
      best_size = entry.file_size();
      best = entry.path();
    }
  }
  return best;
}

// Runs ticks until the text is done; answers the time of each tick that handled words.
std::vector<double> IndexAll(vt::TmyIndexer& indexer, const std::string& text,
                             std::vector<double>* finishing = nullptr) {
  std::vector<double> ms;
  indexer.IndexText(text, false);
  while (indexer.Indexing()) {
    auto t0 = Clock::now();
    bool handled = indexer.IndexStep();
    double t = Ms(Clock::now() - t0);
    if (handled)
      ms.push_back(t);
    else if (finishing != nullptr)
      finishing->push_back(t);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t words = 100000, pairs = 1000000;
  fs::path page = LargestCorpusPage();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--words") words = std::atoll(argv[i + 1]);
    if (arg == "--pairs") pairs = std::atoll(argv[i + 1]);
    if (arg == "--page") page = argv[i + 1];
  }
  fs::path folder = fs::temp_directory_path() / ("vt-bench-indexer-" + std::to_string(::getpid()));
  fs::remove_all(folder);

  auto t0 = Clock::now();
  vt::storage::InstallResult installed =
      vt::storage::InstallProgramFolder((folder / "app/").string(), (folder / "cache/").string());
  {
    vt::ado::Connection connection;
    connection.SetConnectionString("Data Source=" + installed.app_dir + "vellumtrace.mdb;");
    connection.Open();
    vt::bench::FillWordIndex(connection, words, pairs, pairs / 100);
  }
  std::printf("build: %lld WORDS rows and %lld DICTIONARY rows in %.1f s\n",
              static_cast<long long>(words), static_cast<long long>(pairs),
              Ms(Clock::now() - t0) / 1000);

  // The band's objects: data module, page session with a status bar, a browser showing the page.
  vt::TDataModule1 data_module;
  vt::widgets::StatusBar status_bar("sb1");
  auto* session = new vt::TmyDOM(vt::browser::WebBrowser::Create());
  vt::AttachDataModule(*session, data_module);
  session->StatusBar = &status_bar;
  vt::SetAppDir(installed.app_dir);
  vt::OpenDatabase(*session, installed.app_dir);
  session->Browser->Navigate(vt::browser::FileUrlFromPath(page.string()));
  vt::msgloop::PumpUntil([&] { return !session->Browser->Busy(); }, 60000);
  auto document = session->Browser->Document();
  std::string text = document && document->body() ? document->body()->innerText() : "";
  std::printf("page: %s, %ju bytes, body text %zu bytes (innerText of the loaded document)\n",
              page.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(page)),
              text.size());

  vt::TmyIndexer indexer(session);
  // First pass: every word of the page is new to the index (lookups miss, rows are inserted).
  std::vector<double> finishing;
  auto wall0 = Clock::now();
  Figures first = Summarise(IndexAll(indexer, text, &finishing));
  double wall_first = Ms(Clock::now() - wall0);
  const int words_added = indexer.WordsAdded();
  const int words_first = indexer.WordsScanned();
  // Second pass over the same text: every word and pair is found (lookups only).
  Figures second = Summarise(IndexAll(indexer, text));
  const int words_second = indexer.WordsScanned();

  // A 2,600-word article of 900 new words, in ticks of the default budget, then another one of
  // other new words at two words a tick.
  constexpr int kArticleWords = 2600;
  Figures article = Summarise(IndexAll(indexer, Article(words, kArticleWords, 900)));
  const int article_words = indexer.WordsScanned();
  indexer.SetStepBudget(std::chrono::microseconds(0));
  Figures pairwise = Summarise(IndexAll(indexer, Article(words + 1000, kArticleWords, 900)));
  indexer.SetStepBudget(vt::TmyIndexer::kDefaultStepBudget);

  // The same work without waiting for the disk at each commit, to show what the wait costs. A
  // second page gives new words again.
  Figures no_sync;
  int words_no_sync = 0;
  std::string second_page_name;
  if (auto other = NextLargestCorpusPage(page); !other.empty()) {
    second_page_name = other.filename().string();
    session->Connection->Execute("PRAGMA synchronous=OFF");
    session->Browser->Navigate(vt::browser::FileUrlFromPath(other.string()));
    vt::msgloop::PumpUntil([&] { return !session->Browser->Busy(); }, 60000);
    auto other_document = session->Browser->Document();
    if (other_document && other_document->body()) {
      no_sync = Summarise(IndexAll(indexer, other_document->body()->innerText()));
      words_no_sync = indexer.WordsScanned();
    }
    session->Connection->Execute("PRAGMA synchronous=FULL");
  }

  const double budget_ms = vt::TmyIndexer::kDefaultStepBudget.count() / 1000.0;
  std::printf("tick budget %.1f ms; a tick that handled words:\n", budget_ms);
  Print("page, new words (insert)", first, words_first);
  Print("page, known words (lookup only)", second, words_second);
  Print("finishing tick (mark indexed)", Summarise(finishing));
  if (no_sync.ticks > 0)
    Print(("page, new words, no disk wait (" + second_page_name + ")").c_str(), no_sync,
          words_no_sync);
  Print("2,600-word article, budgeted ticks", article, article_words);
  Print("2,600-word article, two words a tick", pairwise);
  std::printf(
      "whole page: %.1f ms of indexer work (%.1f ms wall), %zu ticks = %.2f s at 250 ms a "
      "tick; words added %d\n",
      first.total, wall_first, first.ticks, first.ticks * 0.25, words_added);
  std::printf(
      "2,600-word article: %zu ticks + 1 to mark it = %.2f s at 250 ms a tick, longest tick "
      "%.1f ms (two words a tick: %zu ticks = %.0f s)\n",
      article.ticks, (article.ticks + 1) * 0.25, article.max, pairwise.ticks,
      (pairwise.ticks + 1) * 0.25);

  session->ReleaseSession();
  fs::remove_all(folder);
  return 0;
}
