// vellumtrace bridge: the native-messaging host that the browser starts for the Vellumtrace
// extension. It relays the extension's messages (standard input) to the running process's socket
// and that process's messages back (standard output), in the same framing both ways, holding each
// to the size limit; a message for the browser above what it takes goes as parts it joins again.
// While no Vellumtrace listens it says so, tries again every second and says when it is connected;
// it ends when the browser closes its standard input.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_wire.h"

namespace vt::app {
namespace {

namespace bridge = shell::bridge;
using Clock = std::chrono::steady_clock;

constexpr auto kRetry = std::chrono::seconds(1);
constexpr const char* kNotRunning =
    "Vellumtrace is not running. Start it with ./scripts/run.sh (or vellumtrace run).";

// Reads what `fd` has into `reader`; false once the stream has ended or failed.
bool ReadMore(int fd, bridge::FrameReader& reader) {
  char buffer[65536];
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return true;
  if (n <= 0) return false;
  reader.Append(buffer, static_cast<std::size_t>(n));
  return true;
}

class Relay {
 public:
  explicit Relay(std::filesystem::path socket) : path_(std::move(socket)) {}
  ~Relay() { Disconnect(); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int Run() {
    Connect();
    for (;;) {
      pollfd fds[2] = {{0, POLLIN, 0}, {socket_, POLLIN, 0}};
      int timeout = -1;
      if (socket_ < 0) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(retry_at_ - Clock::now());
        timeout = static_cast<int>(std::max<long long>(0, wait.count()));
      }
      int ready = ::poll(fds, socket_ < 0 ? 1 : 2, timeout);
      if (ready < 0 && errno != EINTR) return kExitFailure;
      if (socket_ < 0 && Clock::now() >= retry_at_) Connect();
      if (ready <= 0) continue;
      if (fds[0].revents) {
        if (!FromBrowser()) return ended_ ? kExitOk : kExitFailure;
      }
      if (socket_ >= 0 && fds[1].fd == socket_ && fds[1].revents) {
        if (!FromVellumtrace()) return kExitOk;
      }
    }
  }

 private:
  // To the browser; false once it no longer reads.
  bool Say(const nlohmann::json& message) {
    return bridge::WriteAll(1, bridge::Frame(message.dump()));
  }
  bool SayNotRunning() {
    return Say({{"type", "status"}, {"running", false}, {"message", kNotRunning}});
  }

  void Connect() {
    socket_ = bridge::ConnectToSocket(path_);
    from_socket_ = bridge::FrameReader();
    if (socket_ >= 0) {
      Say({{"type", "status"}, {"running", true}});
    } else {
      retry_at_ = Clock::now() + kRetry;
      if (announced_ != 0) SayNotRunning();
    }
    announced_ = socket_ >= 0 ? 1 : 0;
  }

  void Disconnect() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    retry_at_ = Clock::now() + kRetry;
  }

  void Lost() {
    Disconnect();
    announced_ = 0;
    SayNotRunning();
  }

  // Reads the browser's side; false when the relay ends.
  bool FromBrowser() {
    if (!ReadMore(0, from_browser_)) {
      ended_ = true;
      return false;
    }
    std::string message;
    for (;;) {
      auto result = from_browser_.Next(message);
      if (result == bridge::FrameReader::Result::kNeedMore) return true;
      if (result == bridge::FrameReader::Result::kTooLarge) {
        Say(bridge::ErrorMessage(bridge::OversizedRefusal(from_browser_.RefusedLength())));
        return false;
      }
      if (socket_ < 0) {
        if (!SayNotRunning()) return false;
      } else if (!bridge::WriteAll(socket_, bridge::Frame(message))) {
        Lost();
      }
    }
  }

  // Reads Vellumtrace's side; false when the browser no longer reads.
  bool FromVellumtrace() {
    if (!ReadMore(socket_, from_socket_)) {
      Lost();
      return true;
    }
    std::string message;
    for (;;) {
      auto result = from_socket_.Next(message);
      if (result == bridge::FrameReader::Result::kNeedMore) return true;
      if (result == bridge::FrameReader::Result::kTooLarge) {
        Lost();  // the stream cannot go on; a new connection starts clean
        return true;
      }
      for (const std::string& frame :
           bridge::FramesForBrowser(message, ++parts_, bridge::kMaxToBrowser))
        if (!bridge::WriteAll(1, frame)) return false;
    }
  }

  std::filesystem::path path_;
  int socket_ = -1;
  int announced_ = -1;  // what the browser was last told: -1 nothing, 0 not running, 1 running
  bool ended_ = false;
  std::uint64_t parts_ = 0;  // numbers the messages to the browser (a cut one names its parts so)
  Clock::time_point retry_at_ = Clock::now();
  bridge::FrameReader from_browser_;
  bridge::FrameReader from_socket_;
};

// The browser passes the caller's origin (and more); the browser itself has already checked it
// against the manifest, so the arguments are not needed.
int Bridge(const std::vector<std::string>& args) {
  (void)args;
  signal(SIGPIPE, SIG_IGN);
  Relay relay(bridge::DefaultSocketPath());
  return relay.Run();
}

}  // namespace

VT_REGISTER_COMMAND(
    {"bridge", "bridge",
     "relays the browser extension to the running Vellumtrace (the browser starts it)", 60,
     Bridge});

}  // namespace vt::app
