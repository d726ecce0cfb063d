#pragma once
// The wire of the browser bridge: the extension's native-messaging host (`vellumtrace bridge`) and
// the running process speak the same framing on the host's standard streams and on the local
// socket between them: each message is a 4-byte little-endian length followed by that many bytes
// of UTF-8 JSON. Every reader holds messages to kMaxMessage; a longer one cannot be skipped safely
// and ends the stream. Towards the browser the host writes nothing above kMaxToBrowser: it cuts
// longer messages into parts (bridge_protocol.h).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::shell::bridge {

// The name browsers know the host by, and the extension they let start it.
inline constexpr std::string_view kHostName = "org.vellumtrace.bridge";
inline constexpr std::string_view kChromiumExtensionId = "ecnfnjhdhkajhhekdljjaaifnghngabp";
inline constexpr std::string_view kGeckoExtensionId = "bridge@vellumtrace.org";

// Largest message either side reads or writes (the extension's page trees are the largest).
inline constexpr std::size_t kMaxMessage = 32u << 20;
// Largest message a browser takes from its native-messaging host.
inline constexpr std::size_t kMaxToBrowser = 1u << 20;

// `json` with its length in front.
std::string Frame(std::string_view json);

// Cuts a byte stream into messages.
class FrameReader {
 public:
  enum class Result { kNeedMore, kMessage, kTooLarge };
  explicit FrameReader(std::size_t max_message = kMaxMessage) : max_(max_message) {}
  void Append(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole message into `message`; kTooLarge once a length above the limit is announced
  // (and from then on: the stream cannot be resynchronised).
  Result Next(std::string& message);
  // The announced length of the refused message (valid after kTooLarge).
  std::uint32_t RefusedLength() const { return refused_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t max_;
  std::uint32_t refused_ = 0;
};

// Writes all of `bytes` to a blocking descriptor; false on an error or a closed peer.
bool WriteAll(int fd, std::string_view bytes);

// Where the running process listens: $XDG_RUNTIME_DIR/vellumtrace/bridge.sock, else
// /tmp/vellumtrace-UID/bridge.sock.
std::filesystem::path DefaultSocketPath();

// Makes `dir` a folder only this user can enter (0700), creating it when missing. Throws
// std::runtime_error when it is not a real folder of this user (a symbolic link, another owner).
void SecureFolder(const std::filesystem::path& dir);

// A blocking connection to the socket at `path`, or -1 when nothing of this user listens there.
// The folder is checked as SecureFolder checks it and the peer must run as this user.
int ConnectToSocket(const std::filesystem::path& path);

}  // namespace vt::shell::bridge
