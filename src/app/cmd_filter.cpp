// vellumtrace filter PAGE ID [--out FILE]: dissects a page as `dissect` does and prints the filter
// view the private host serves for entry position ID of that page: the element (or the group of
// all images, tables or links) alone in a complete page, its images pointed at local copies.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "dissected_page.h"
#include "host/OurNSHandler.h"

namespace vt::app {
namespace {

constexpr const char* kUsage =
    "Usage: vellumtrace filter PAGE ID [--out FILE]\n"
    "       vellumtrace filter PAGE --every DIR   (one file DIR/ID.html per entry)\n";

int Filter(const std::vector<std::string>& args) {
  std::string page, id_text, out, every;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (a == "--every" && i + 1 < args.size()) {
      every = args[++i];
    } else if (!a.empty() && a[0] == '-' && !(id_text.empty() && !page.empty())) {
      std::fprintf(stderr, "vellumtrace filter: unexpected argument '%s'.\n%s", a.c_str(), kUsage);
      return kExitUsage;
    } else if (page.empty()) {
      page = a;
    } else if (id_text.empty()) {
      id_text = a;
    } else {
      std::fprintf(stderr, "vellumtrace filter: unexpected argument '%s'.\n%s", a.c_str(), kUsage);
      return kExitUsage;
    }
  }
  if (page.empty() || (id_text.empty() == every.empty()) || (!every.empty() && !out.empty())) {
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
  }
  int id = 0;
  if (every.empty() && !IsEntryPosition(id_text, id)) {
    std::fprintf(stderr,
                 "vellumtrace filter: ID must be an entry position, a whole number from 1 to "
                 "1999 ('%s' is not); `vellumtrace dissect PAGE --json` lists the positions.\n",
                 id_text.c_str());
    return kExitUsage;
  }

  std::unique_ptr<DissectedPage> loaded = DissectedPage::Load("filter", page);
  if (!loaded) return kExitFailure;
  TmyDOM* session = &loaded->Session();

  if (!every.empty()) {
    // Every entry of the page, each into its own file; the entry count goes to stdout.
    std::error_code ec;
    std::filesystem::create_directories(every, ec);
    const int count = session->EntryCount;
    int written = 0;
    for (int p = 1; p <= count; ++p) {
      const std::string answer = FetchPrivatePage(FilterAddress(session->WindowNumber, p));
      std::ofstream file(std::filesystem::path(every) / (std::to_string(p) + ".html"),
                         std::ios::binary | std::ios::trunc);
      file.write(answer.data(), static_cast<std::streamsize>(answer.size()));
      if (file.flush()) ++written;
    }
    std::printf("%d entries, %d pages written to %s\n", count, written, every.c_str());
    return written == count ? kExitOk : kExitFailure;
  }
  const std::string answer = FetchPrivatePage(FilterAddress(session->WindowNumber, id));
  const std::string status = loaded->Status();
  if (answer.empty()) {
    std::fprintf(stderr, "vellumtrace filter: no page was served (%s)\n", status.c_str());
    return kExitFailure;
  }
  if (out.empty()) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
  } else {
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "vellumtrace filter: cannot write '%s'\n", out.c_str());
      return kExitFailure;
    }
  }
  return kExitOk;
}

}  // namespace

VT_REGISTER_COMMAND({"filter", "filter PAGE ID [--out FILE]",
                     "prints the filter view of entry ID of a page (positions as dissect lists)",
                     45, Filter});

}  // namespace vt::app
