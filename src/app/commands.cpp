/*
 * Keeps every subcommand registered by VT_REGISTER_COMMAND in one table sorted by its order field.
 * The table is filled during static initialisation, and ParseCount checks the numeric arguments
 * that commands take.
 */
#include "commands.h"

#include <algorithm>

namespace vt::app {
namespace {

std::vector<Command>& Table() {
  // A function-local static is built on first use, so it exists before any registrar in another
  // file inserts into it, whatever order the files are initialised in.
  static std::vector<Command> table;
  return table;
}

}  // namespace

CommandRegistrar::CommandRegistrar(Command command) {
  auto& t = Table();
  // upper_bound places a command after every command of equal order, so ties keep their
  // registration order.
  auto at = std::upper_bound(t.begin(), t.end(), command.order,
                             [](int order, const Command& c) { return order < c.order; });
  t.insert(at, std::move(command));
}

const std::vector<Command>& Commands() {
  return Table();
}

int ParseCount(const std::string& text, int max) {
  if (text.empty() || text.size() > 9) return 0;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= max ? static_cast<int>(value) : 0;
}

}  // namespace vt::app
