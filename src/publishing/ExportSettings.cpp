/*
 * Reads the export settings from the registry, treating a missing or unreadable value as unset and
 * falling back to defaults.
 */
#include "publishing/ExportSettings.h"

#include <cstdlib>
#include <filesystem>

namespace vt {

bool ReadFlag(TmyRegistry& registry, std::string_view name) {
  try {
    // A missing value comes back as nullopt and a read error as an exception; both give false.
    return registry.ReadBoolean(name).value_or(false);
  } catch (const std::exception&) {
    return false;
  }
}

ArticleOptions ArticleOptionsFromSettings(TmyRegistry& registry) {
  ArticleOptions options;
  options.table_of_contents = ReadFlag(registry, settings::ArticleTOC);
  return options;
}

std::string ExportFolderFromSettings(TmyRegistry& registry) {
  std::string folder;
  try {
    folder = registry.ReadString(settings::ExportFolder);
  } catch (const std::exception&) {
    folder.clear();
  }
  std::error_code ec;
  // The stored folder is used only when it still is a folder; otherwise HOME, or "/" when HOME is
  // unset or empty.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    const char* home = std::getenv("HOME");
    folder = home && *home ? home : "/";
  }
  return WithTrailingSlash(folder);
}

}  // namespace vt
