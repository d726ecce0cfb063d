#pragma once
// A file written whole or not at all: the content goes to a temporary file beside the target,
// which takes the target's name only when everything was written. A target that exists is never
// replaced unless the caller says so, and an interruption leaves no half-written file under the
// target's name.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vt {

// Thrown when a target exists and may not be replaced.
class TargetExists : public std::runtime_error {
 public:
  explicit TargetExists(const std::filesystem::path& path);
};

class ExportFile {
 public:
  // Opens a temporary file in the target's folder. Throws std::runtime_error naming the folder
  // and the reason when it cannot be created there (missing, not writable).
  explicit ExportFile(std::filesystem::path target);
  ~ExportFile();  // removes the temporary file unless committed
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  std::ostream& Stream() { return stream_; }
  const std::filesystem::path& TemporaryPath() const { return temp_; }
  const std::filesystem::path& Target() const { return target_; }

  // Flushes and closes the stream, then gives the file the target's name. Throws
  // std::runtime_error when writing failed, TargetExists when the target exists and `replace`
  // is false; the temporary file is removed in both cases.
  void Commit(bool replace);
  // Gives an already closed temporary file (written by another program) the target's name.
  void CommitWritten(bool replace);

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::vector<char> buffer_;
  std::ofstream stream_;
  bool done_ = false;
};

// Moves `from` (a file or a folder) to `to` in one step; TargetExists when `to` exists and
// `replace` is false (a folder is never replaced). Both must be on the same file system.
void MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                   bool replace);

}  // namespace vt
