#pragma once
// The settings of the export commands, kept under the settings key beside the others.
#include <string>
#include <string_view>

#include "config/myRegistry.h"
#include "publishing/ArticleCompiler.h"

namespace vt {

namespace settings {
// "-1" when compiled articles carry a table of contents (off when missing).
inline constexpr std::string_view ArticleTOC = "ArticleTOC";
// "-1" when the cells a spanning table cell covers repeat its text (off: they stay empty).
inline constexpr std::string_view ExportSpanRepeat = "ExportSpanRepeat";
// The folder the last export was written to.
inline constexpr std::string_view ExportFolder = "ExportFolder";
}  // namespace settings

// A boolean setting, false when missing or unreadable.
bool ReadFlag(TmyRegistry& registry, std::string_view name);

// How Compile to Article builds its article, from the settings.
ArticleOptions ArticleOptionsFromSettings(TmyRegistry& registry);

// The folder new exports are proposed in: the last one used when it still exists, else the
// user's home folder (else "/"); ends with "/".
std::string ExportFolderFromSettings(TmyRegistry& registry);

}  // namespace vt
