#pragma once
// The extension's end of the bridge for the shell's tests: a connection to the process's socket,
// read while the test's UI loop runs. Messages passed over by one look stay for the next.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/myRegistry.h"
#include "platform/msgloop/message_loop.h"
#include "shell/bridge_wire.h"
#include "storage/Privacy.h"

namespace vt::shell {

class BridgeClient {
 public:
  BridgeClient(msgloop::MessageLoop& loop, const std::filesystem::path& socket)
      : loop_(loop), fd_(bridge::ConnectToSocket(socket)) {}
  ~BridgeClient() { Close(); }
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Send(const nlohmann::json& message) {
    return bridge::WriteAll(fd_, bridge::Frame(message.dump()));
  }
  // The oldest message `wanted` accepts; nullopt when none comes within 10 s.
  std::optional<nlohmann::json> Next(const std::function<bool(const nlohmann::json&)>& wanted) {
    std::optional<nlohmann::json> found;
    loop_.PumpUntil(
        [&] {
          pollfd p{fd_, POLLIN, 0};
          while (fd_ >= 0 && ::poll(&p, 1, 0) == 1) {
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reader_.Append(buffer, static_cast<std::size_t>(n));
          }
          std::string text;
          while (reader_.Next(text) == bridge::FrameReader::Result::kMessage)
            kept_.push_back(nlohmann::json::parse(text));
          for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (!wanted(*it)) continue;
            found = std::move(*it);
            kept_.erase(it);
            return true;
          }
          return false;
        },
        std::chrono::seconds(10));
    return found;
  }
  std::optional<nlohmann::json> Next(const std::string& type) {
    return Next([&](const nlohmann::json& m) { return m.value("type", "") == type; });
  }

 private:
  msgloop::MessageLoop& loop_;
  int fd_;
  bridge::FrameReader reader_;
  std::deque<nlohmann::json> kept_;
};

// The settings of a test's home outlive the test: each run starts from recording everything.
inline void RecordEverything() {
  TmyRegistry settings;
  SetNeverRecordPatterns({});
  SetRecordingPaused(false);
  SavePrivacySettings(settings);
}

}  // namespace vt::shell
