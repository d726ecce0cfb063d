// vellumtrace: the research band's executable. It dispatches to one subcommand.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"

#ifndef VT_VERSION
// The fallback when the build does not define a version.
#define VT_VERSION "0.0.0"
#endif

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Vellumtrace %s: a research band for the web.\n"
               "It dissects the pages you browse, keeps snippets of them and finds every page you "
               "visited again.\n\n"
               "Usage: vellumtrace <command> [options]\n\nCommands:\n",
               VT_VERSION);
  for (const auto& c : vt::app::Commands()) {
    // Precision arguments print the string_view fields, which are not null-terminated, and pad the
    // usage to 44 columns.
    std::fprintf(out, "  %-44.*s %.*s\n", static_cast<int>(c.usage.size()), c.usage.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
  std::fprintf(out,
               "  %-44s %s\n  %-44s %s\n\n"
               "Settings live in $VELLUMTRACE_HOME (default ~/.config/vellumtrace/).\n",
               "--help", "show this help", "--version", "show the version");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // With no arguments, help goes to stderr and the exit status means a usage error.
  if (args.empty()) {
    PrintHelp(stderr);
    return vt::app::kExitUsage;
  }
  const std::string& name = args.front();
  // Help and version are recognised only as the first argument, so "search --help" is passed to
  // the search command.
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return vt::app::kExitOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("vellumtrace %s\n", VT_VERSION);
    return vt::app::kExitOk;
  }
  // The first command whose name matches runs and receives the arguments after its name.
  for (const auto& c : vt::app::Commands()) {
    if (c.name == name) {
      try {
        return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vellumtrace %s: %s\n", name.c_str(), e.what());
        return vt::app::kExitFailure;
      }
    }
  }
  std::fprintf(
      stderr, "vellumtrace: unknown command '%s'.\nRun 'vellumtrace --help' to see the commands.\n",
      name.c_str());
  // An unknown command is a usage error, exit status 2.
  return vt::app::kExitUsage;
}
