// A table of 100,000 rows written as CSV, beside Python's csv module writing the rows that lxml
// reads from the same page, in the same run. Both sides: the page's parse (with, on our side, the
// numbering of its elements that the band's dissection does anyway) and the CSV's writing,
// processor time, median of the runs; and how much the export adds to the process's peak memory
// (the table's text is streamed, never held whole).
//   bench_export [--rows N] [--runs R] [--python PROGRAM]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dom/document.h"
#include "publishing/ExportFile.h"
#include "publishing/TableExport.h"

namespace {

double Cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Page(int rows) {
  std::ostringstream out;
  out << "<!DOCTYPE html><html><head><title>Big table</title></head><body><table>"
         "<thead><tr><th>Id</th><th>Name</th><th>City, Country</th><th>Note</th><th>Amount</th>"
         "<th>Link</th></tr></thead><tbody>\n";
  for (int i = 1; i <= rows; ++i) {
    out << "<tr><td>" << i << "</td><td>Name <b>" << i * 7 % 1000 << "</b></td><td>Town " << i % 97
        << ", Land</td><td>" << (i % 10 == 0 ? "said \"yes\"<br>then left" : "plain text")
        << "</td><td>" << i * 3 << "." << i % 100 << "</td><td><a href=\"/item/" << i
        << "\">item " << i << "</a></td></tr>\n";
  }
  out << "</tbody></table></body></html>\n";
  return out.str();
}

constexpr const char* kPeer = R"(
import csv, sys, time
import lxml.html
page, out = sys.argv[1], sys.argv[2]
t0 = time.process_time()
root = lxml.html.parse(page).getroot()
t1 = time.process_time()
table = root.find('.//table')
rows = 0
with open(out, 'w', newline='', encoding='utf-8') as f:
    w = csv.writer(f)
    for tr in table.iter('tr'):
        w.writerow([c.text_content().strip() for c in tr if c.tag in ('td', 'th')])
        rows += 1
t2 = time.process_time()
print(f"{t1 - t0:.4f} {t2 - t1:.4f} {rows}")
)";

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000, runs = 3;
  std::string python = "/usr/bin/python3";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--python")) python = argv[i + 1];
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vt-bench-export-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string page = Page(rows);
  std::ofstream(dir / "page.html", std::ios::binary) << page;
  std::ofstream(dir / "peer.py") << kPeer;

  std::vector<double> parse, write, peer_parse, peer_write;
  long added_kb = 0;
  std::size_t written_rows = 0, csv_bytes = 0;
  int peer_rows = 0;
  for (int run = 0; run < runs; ++run) {
    auto document = vt::dom::Document::Create("http://example.com/big.html");
    double t0 = Cpu();
    document->Load(page, "http://example.com/big.html", "text/html; charset=utf-8");
    // Finding the table numbers the document's elements, as the band's dissection has done
    // before any export: part of the document's build here.
    const vt::dom::ElementPtr table = document->tags("TABLE").item(0);
    double t1 = Cpu();
    const long before = PeakKb();
    {
      vt::ExportFile file(dir / "ours.csv");
      written_rows = vt::WriteTable(*table, file.Stream());
      file.Commit(true);
    }
    double t2 = Cpu();
    added_kb = std::max(added_kb, PeakKb() - before);
    parse.push_back(t1 - t0);
    write.push_back(t2 - t1);
    csv_bytes = std::filesystem::file_size(dir / "ours.csv");

    const std::string command =
        python + " " + (dir / "peer.py").string() + " " + (dir / "page.html").string() + " " +
        (dir / "peer.csv").string();
    FILE* pipe = popen(command.c_str(), "r");
    double pp = 0, pw = 0;
    if (!pipe || std::fscanf(pipe, "%lf %lf %d", &pp, &pw, &peer_rows) != 3) {
      std::fprintf(stderr, "the peer (%s with lxml) did not run\n", python.c_str());
      if (pipe) pclose(pipe);
      return 1;
    }
    pclose(pipe);
    peer_parse.push_back(pp);
    peer_write.push_back(pw);
  }
  std::filesystem::remove_all(dir);
  std::printf("table of %d rows (+1 header), page %.1f MB, CSV %.1f MB; median of %d runs, "
              "processor time\n",
              rows, page.size() / 1e6, csv_bytes / 1e6, runs);
  std::printf("%-28s %8s %8s %8s %s\n", "", "parse", "to CSV", "total", "rows");
  std::printf("%-28s %7.3fs %7.3fs %7.3fs %zu\n", "vellumtrace", Median(parse), Median(write),
              Median(parse) + Median(write), written_rows);
  std::printf("%-28s %7.3fs %7.3fs %7.3fs %d\n", "python lxml + csv module", Median(peer_parse),
              Median(peer_write), Median(peer_parse) + Median(peer_write), peer_rows);
  std::printf("to CSV: %.2fx the peer's time; peak memory grew by %.1f MB while writing "
              "(the CSV is %.1f MB)\n",
              Median(write) / std::max(1e-9, Median(peer_write)), added_kb / 1024.0,
              csv_bytes / 1e6);
  return 0;
}
