/*
 * Frames JSON messages with a 4-byte little-endian length, cuts an incoming byte stream back into
 * them, writes whole buffers to a descriptor, and finds and connects to the per-user bridge
 * socket. FrameReader keeps one buffer plus a read offset, and each Next call takes at most one
 * message from it. ConnectToSocket checks the socket's folder with SecureFolder before it
 * connects, then checks which user the listener runs as.
 */
#include "shell/bridge_wire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vt::shell::bridge {
namespace fs = std::filesystem;

std::string Frame(std::string_view json) {
  const auto size = static_cast<std::uint32_t>(json.size());
  std::string out;
  out.reserve(4 + json.size());
  // The length is written low byte first, so a 258-byte message gets the header bytes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((size >> shift) & 0xff));
  out.append(json);
  return out;
}

FrameReader::Result FrameReader::Next(std::string& message) {
  if (refused_) return Result::kTooLarge;
  if (buffer_.size() - start_ < 4) return Result::kNeedMore;
  std::uint32_t size = 0;
  // Reads the four header bytes from last to first, shifting each one in, which undoes Frame's
  // low-byte-first order.
  for (int i = 3; i >= 0; --i)
    size = (size << 8) | static_cast<unsigned char>(buffer_[start_ + static_cast<std::size_t>(i)]);
  if (size > max_) {
    // refused_ also serves as the flag that Next checks first, so it is kept nonzero. The buffered
    // bytes are dropped because they can never be read in step again.
    refused_ = size ? size : 1;
    buffer_.clear();
    start_ = 0;
    return Result::kTooLarge;
  }
  // The header stays in the buffer until the whole body has arrived, so a later call reads it
  // again.
  if (buffer_.size() - start_ - 4 < size) return Result::kNeedMore;
  message.assign(buffer_, start_ + 4, size);
  start_ += 4 + size;
  // Drop what was read once it is most of the buffer, so a long stream does not grow it.
  if (start_ == buffer_.size() || start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return Result::kMessage;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // MSG_NOSIGNAL keeps a closed socket peer from raising SIGPIPE. A descriptor that is not a
    // socket, such as a standard stream, fails with ENOTSOCK and is written with write instead.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0, or any error other than EINTR, is a failure. A partial write loops to send
    // the rest.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

fs::path DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime folder is used. An unset, empty or relative value falls back to /tmp.
  if (runtime && *runtime == '/') return fs::path(runtime) / "vellumtrace" / "bridge.sock";
  return fs::path("/tmp") / ("vellumtrace-" + std::to_string(::getuid())) / "bridge.sock";
}

void SecureFolder(const fs::path& dir) {
  // EEXIST is accepted here, and the lstat checks below decide whether the existing entry may be
  // used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  struct stat st {};
  // lstat rather than stat, so a symbolic link is seen as a link and refused instead of being
  // followed.
  if (::lstat(dir.c_str(), &st) != 0)
    throw std::runtime_error("cannot read " + dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error(dir.string() + " is not a folder (a link or a file is refused)");
  if (st.st_uid != ::getuid()) throw std::runtime_error(dir.string() + " belongs to another user");
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make " + dir.string() + " private: " + std::strerror(errno));
}

int ConnectToSocket(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero that the zero-initialised addr supplies. A path
  // of sizeof sun_path bytes or more is therefore refused.
  if (path.native().size() >= sizeof addr.sun_path) return -1;
  try {
    SecureFolder(path.parent_path());
  } catch (const std::runtime_error&) {
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t len = sizeof peer;
  // SO_PEERCRED gives the user of the listening process. A listener of another user is treated as
  // if nothing listened.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vt::shell::bridge
