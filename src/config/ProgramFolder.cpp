/*
 * Checks a candidate program folder in a fixed order and returns the first failing reason as a
 * sentence, or "" when every check passes.
 */
#include "config/ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vt {

std::string ProgramFolderProblem(const std::string& folder) {
  const std::string named = "The program folder \"" + folder + "\" ";
  const std::filesystem::path path(folder);
  if (folder.empty() || !path.is_absolute())
    return named + "is not an absolute path: it must begin with \"/\".";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return named + (errno == ENOTDIR ? "is not a folder." : "does not exist.");
  if (!S_ISDIR(st.st_mode)) return named + "is not a folder.";
  std::error_code ec;
  // canonical resolves links, so a link to "/" is refused as well. If resolving fails, this check
  // is skipped.
  if (std::filesystem::canonical(path, ec) == "/" && !ec)
    return named + "is the root of the file system.";
  if (st.st_uid != ::geteuid()) return named + "belongs to another user.";
  // The folder needs both write and search permission for the effective user.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return named + "cannot be written.";
  return {};
}

}  // namespace vt
