/*
 * Writes a file whole or not at all: the content goes to a hidden temporary beside the target,
 * which MoveIntoPlace gives the target's name at the end. Calls go in order: construct, write to
 * Stream(), then Commit; CommitWritten stands in for Commit when another program wrote
 * TemporaryPath(). done_ tells the destructor the temporary is no longer its to remove.
 */
#include "publishing/ExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vt {

namespace {
std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}
}  // namespace

TargetExists::TargetExists(const std::filesystem::path& path)
    : std::runtime_error(Quoted(path) + " exists already") {}

ExportFile::ExportFile(std::filesystem::path target) : target_(std::move(target)) {
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  // Example: target "/tmp/out.csv" gives "/tmp/.out.csv.part-XXXXXX", whose Xs mkstemp replaces;
  // keeping it in the target's folder keeps the final rename on one file system.
  std::string pattern = (folder / ("." + target_.filename().string() + ".part-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    throw std::runtime_error("Cannot write into the folder " + Quoted(folder) + ": " +
                             std::strerror(errno));
  }
  // The file gets the permissions any new file of the user gets (mkstemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temp_ = name.data();
  // Large writes go out in large pieces.
  buffer_.resize(1 << 16);
  // The 64 KiB buffer is installed before the stream is opened, ahead of any writing.
  stream_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  stream_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!stream_) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    throw std::runtime_error("Cannot write into the folder " + Quoted(folder));
  }
}

ExportFile::~ExportFile() {
  if (done_) return;
  stream_.close();
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

void ExportFile::Commit(bool replace) {
  stream_.flush();
  // The stream's state is taken before close, and close's own failure is checked after it.
  const bool written = static_cast<bool>(stream_);
  stream_.close();
  if (!written || stream_.fail()) {
    const std::string why = errno ? std::strerror(errno) : "write error";
    done_ = true;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    throw std::runtime_error("Cannot write " + Quoted(target_) + ": " + why);
  }
  CommitWritten(replace);
}

void ExportFile::CommitWritten(bool replace) {
  if (stream_.is_open()) stream_.close();
  // done_ is set before the move because a failed move removes the temporary right here.
  done_ = true;
  try {
    MoveIntoPlace(temp_, target_, replace);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    throw;
  }
}

void MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                   bool replace) {
  std::error_code ec;
  // With `replace`, rename swaps the file in at once, replacing any target.
  if (replace && !std::filesystem::is_directory(from, ec)) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      throw std::runtime_error("Cannot write " + Quoted(to) + ": " + std::strerror(errno));
    }
    return;
  }
  // A link fails when the name is taken, so nothing that appeared meanwhile is replaced.
  if (!std::filesystem::is_directory(from, ec)) {
    // Linking then unlinking gives the file its new name without overwriting, since link refuses a
    // name that already exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) throw TargetExists(to);
      throw std::runtime_error("Cannot write " + Quoted(to) + ": " + std::strerror(errno));
    }
    ::unlink(from.c_str());
    return;
  }
  // A folder cannot be linked, so it is checked for and renamed; EEXIST and ENOTEMPTY from rename
  // are taken as a target that appeared meanwhile.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) throw TargetExists(to);
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY) throw TargetExists(to);
    throw std::runtime_error("Cannot write " + Quoted(to) + ": " + std::strerror(errno));
  }
}

}  // namespace vt
