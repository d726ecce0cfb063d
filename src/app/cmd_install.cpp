// vellumtrace install [--app-dir DIR] [--cache-dir DIR]: creates or repairs the program folder.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "storage/install.h"

namespace {

// Flags that are not given stay empty and are passed to InstallAndWriteSettings as they are. When
// a flag is repeated, the last value wins.
int RunInstall(const std::vector<std::string>& args) {
  std::string app_dir, cache_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Accepts both "--app-dir DIR", which consumes the next argument by advancing i, and
    // "--app-dir=DIR". A flag given last with no value fails both tests, so it is reported as an
    // unexpected argument.
    auto value = [&](const char* flag, std::string& out) {
      std::string f = flag;
      if (a == f && i + 1 < args.size()) {
        out = args[++i];
        return true;
      }
      if (a.rfind(f + "=", 0) == 0) {
        out = a.substr(f.size() + 1);
        return true;
      }
      return false;
    };
    if (value("--app-dir", app_dir) || value("--cache-dir", cache_dir)) continue;
    std::fprintf(stderr,
                 "vellumtrace install: unexpected argument '%s'.\n"
                 "Usage: vellumtrace install [--app-dir DIR] [--cache-dir DIR]\n",
                 a.c_str());
    return vt::app::kExitUsage;
  }
  vt::storage::InstallResult r = vt::storage::InstallAndWriteSettings(app_dir, cache_dir);
  for (const auto& line : r.actions) std::printf("%s\n", line.c_str());
  // The confirmation is printed only when nothing was created or repaired and no problem arose.
  if (r.actions.empty() && r.problems.empty())
    std::printf("Everything was in place: program folder %s, image cache %s\n", r.app_dir.c_str(),
                r.cache_dir.c_str());
  // Flushes stdout before writing to stderr, so the actions appear above the notices and problems
  // when both streams share a terminal.
  std::fflush(stdout);
  for (const auto& line : r.notices)
    std::fprintf(stderr, "vellumtrace install: %s\n", line.c_str());
  for (const auto& line : r.problems)
    std::fprintf(stderr, "vellumtrace install: %s\n", line.c_str());
  // Notices never affect the exit status; only problems make it a failure.
  return r.problems.empty() ? vt::app::kExitOk : vt::app::kExitFailure;
}

}  // namespace

VT_REGISTER_COMMAND({"install", "install [--app-dir DIR] [--cache-dir DIR]",
                     "create or repair the program folder, its database and settings", 20,
                     RunInstall});
